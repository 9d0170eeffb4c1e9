// The segment table.
#include "shared/segments_table.h"

#include <algorithm>
#include <new>

#include "shared/hardware.h"

// Keeps the segment records of each device row and the count of segments in use. AddOneSegment
// fills a whole row of records before it raises the count, CheckSegments derives the first frames
// from the lengths, and EraseSegments empties the table. None of the three locks SegmentsMutex;
// that is left to their callers.
std::unique_ptr<SegmentStr> SegmentsNew[MaxSegments][MaxDevices];
std::mutex SegmentsMutex;
std::atomic<std::int32_t> SegmentsN{0};
char SegmentsComment[MaxSegments][256] = {};
std::int32_t SegmentIndex = 0;
std::int32_t SegmentsColor = DefaultSegmentsColor;
std::int32_t SegmentsShowBorders = 1;
std::int32_t SegmentsShowText = 1;

int AddOneSegment()
{
    const std::int32_t n = SegmentsN.load();
    if (n >= MaxSegments || n < 0) return AddSegmentFull;
    for (auto& slot : SegmentsNew[n]) {
        // A record left behind by a delete or merge is reused, but never
        // with the contents of the segment it described.
        if (slot) {
            *slot = SegmentStr{};
            continue;
        }
        try {
            slot = std::make_unique<SegmentStr>();
        } catch (const std::bad_alloc&) {
            return AddSegmentNoMemory; // records made so far stay for the next try
        }
    }
    // Raised last, so a thread that sees the new count finds the records of the new segment
    // already made.
    SegmentsN.store(n + 1);
    return AddSegmentOk;
}

void EraseSegments()
{
    const std::int32_t n = std::min(SegmentsN.load(), MaxSegments);
    for (std::int32_t s = 0; s < n; ++s) {
        SegmentsComment[s][0] = '\0';
        for (auto& slot : SegmentsNew[s]) slot.reset();
    }
    SegmentsN.store(0);
}

void CheckSegments()
{
    if (SegmentsN.load() > MaxSegments) SegmentsN.store(1);
    const std::int32_t n = SegmentsN.load();
    for (int r = 0; r < DevicesN; ++r) {
        std::int64_t first = 0;
        for (std::int32_t k = 0; k < n; ++k) {
            SegmentStr* seg = SegmentsNew[k][r].get();
            if (!seg) continue;
            seg->seg_first_frame = first;
            seg->seg_offset = 0.0;
            // Lengths 100, 50 and 30 give first frames 0, 100 and 150; a missing record is skipped
            // and adds nothing.
            first += seg->seg_length;
        }
    }
    // Stays 0 when no row has data.
    SegmentIndex = 0;
    for (int r = 0; r < DevicesN; ++r) {
        if (DevicesTree[r].data_present) {
            SegmentIndex = r;
            break;
        }
    }
}
