// The spectrum and histogram settings and intervals that a test changes,
// put back as they were when the test ends.
#pragma once

#include "analysis/hystogram.h"
#include "analysis/spektr.h"

// Copies the global settings, intervals, block mode, step and precision when constructed and
// writes them back when destroyed, so a fixture that holds one as a member needs no restoring code
// of its own.
class KeptSideWindowSettings {
public:
    KeptSideWindowSettings()
        : spektr_(SpektrSetting), gist_(GistSetting), spektr_start_(SpektrStart), spektr_end_(SpektrEnd),
          gist_start_(GistStart), gist_end_(GistEnd), block_mode_(SpektrBlockMode), step_x_(SpektrStepX),
          precision_(HystPrecision)
    {
    }
    // A copy would write the same old values back a second time, at the end of its own lifetime,
    // and could undo changes made since.
    KeptSideWindowSettings(const KeptSideWindowSettings&) = delete;
    KeptSideWindowSettings& operator=(const KeptSideWindowSettings&) = delete;
    ~KeptSideWindowSettings()
    {
        SpektrSetting = spektr_;
        GistSetting = gist_;
        SpektrStart = spektr_start_;
        SpektrEnd = spektr_end_;
        GistStart = gist_start_;
        GistEnd = gist_end_;
        SpektrBlockMode = block_mode_;
        SpektrStepX = step_x_;
        HystPrecision = precision_;
    }

private:
    SpektrSettingStr spektr_;
    GistSettingStr gist_;
    std::int64_t spektr_start_, spektr_end_, gist_start_, gist_end_;
    std::int32_t block_mode_;
    double step_x_;
    std::int32_t precision_;
};
