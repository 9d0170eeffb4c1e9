// The segment table: intervals of frames that tile a record, each with its
// wall-clock start and one comment shared by all device rows. The
// acquisition appends segments during a run, the record files read and
// write them, the display draws their borders, the analysis edits them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "hardware_records.h"

inline constexpr int MaxSegments = 10000;

// One segment of one device row.
struct SegmentStr {
    std::int64_t seg_length;      // frames
    std::int32_t seg_start_time;  // seconds since 1970-01-01 UTC
    std::int64_t seg_first_frame; // derived by CheckSegments
    double seg_offset;
    std::int32_t seg_flag;        // 1: split off its predecessor
};

// Record of segment s for device row r at [s][r]; records are made per
// segment number for all rows at once.
extern std::unique_ptr<SegmentStr> SegmentsNew[MaxSegments][MaxDevices];
// Appended by the acquisition thread during a run, read by the
// user-interface thread.
extern std::atomic<std::int32_t> SegmentsN;
// Held by the acquisition thread while it closes and opens segments during a
// run, and by the user-interface thread while it takes the segments into a
// parameter file kept current: neither sees the other's half-made change.
// Held for work in memory only, never across a file write.
extern std::mutex SegmentsMutex;
extern char SegmentsComment[MaxSegments][256];
extern std::int32_t SegmentIndex;       // the current segment device
extern std::int32_t SegmentsColor;      // 0xRRGGBB
// Segment, pause and resume marks stand out on the default black graphs.
inline constexpr std::int32_t DefaultSegmentsColor = 0x00C0FF;
extern std::int32_t SegmentsShowBorders;
extern std::int32_t SegmentsShowText;

inline constexpr int AddSegmentOk = 0;
inline constexpr int AddSegmentFull = 1;
inline constexpr int AddSegmentNoMemory = 2;

// Appends segment number SegmentsN with zeroed records for every row.
int AddOneSegment();
// Frees every segment record and clears the comments.
void EraseSegments();
// Repairs the count, derives the first frames and chooses SegmentIndex.
void CheckSegments();
