// The lowest and the highest sample of each frame position over a pixel
// column of a graph window, from the frames themselves or, for a record on
// file whose columns span many frames, from a summary of the file made once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "shared/hardware.h"

// The lowest and the highest sample of one frame position over some frames,
// with the frames they stand at.
struct ColumnExtremes {
    double low = 0.0, high = 0.0;
    std::uint64_t low_frame = 0, high_frame = 0;
    bool open = false;

    void Take(double v, std::uint64_t frame)
    {
        if (!open || v < low) low = v, low_frame = frame;
        if (!open || v > high) high = v, high_frame = frame;
        open = true;
    }
    void Take(const ColumnExtremes& e)
    {
        if (!e.open) return;
        Take(e.low, e.low_frame);
        Take(e.high, e.high_frame);
    }
};

// Takes frames [first, first + n) of `frames` (whole frames of `d` as the
// record stores them, the first being frame `first`) into `column`, one
// entry per frame position.
void TakeStoredFrames(const std::byte* frames, std::uint64_t first, std::uint64_t n, const DeviceTreeStr& d,
                      std::span<ColumnExtremes> column);

// Frames of `row` the summary gathers into one block; 0 when the row has no
// summary to offer (a record in memory, no data file).
std::uint64_t SummaryBlockFrames(int row);

// The summary of `row`'s data file, made when it is missing or the file or
// the record changed since; empty when it cannot be made. Block b holds the
// extremes of frames [b * SummaryBlockFrames, ...) per frame position, at
// index b * nch + position.
std::span<const ColumnExtremes> RowSummary(int row);
