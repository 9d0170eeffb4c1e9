// A record in data files for the tests of the commands that save and cut
// it: devices of two int16 channels whose samples are the frame index and
// its negative, so that every frame in a file can be told apart.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "shared/hardware.h"
#include "shared/var.h"
#include "analysis/block.h"
#include "analysis/segments.h"
#include "shared/language.h"
#include "display/graph.h"
#include "platform/os/files.h"
#include "platform/ui/ui_gtest.h"
#include "record_files/file_samples.h"
#include "tests/support/temp_dir.h"

namespace file_record {

// The bytes of frames [from, to) as a data file holds them.
inline std::string Frames(std::uint64_t from, std::uint64_t to)
{
    std::string s;
    for (std::uint64_t f = from; f < to; ++f) {
        const auto a = static_cast<std::int16_t>(f), b = static_cast<std::int16_t>(-static_cast<int>(f));
        s.append(reinterpret_cast<const char*>(&a), 2);
        s.append(reinterpret_cast<const char*>(&b), 2);
    }
    return s;
}

inline std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The next device row: `frames` frames at `rate_khz` in dir/rec<suffix>.dat,
// opened as a loaded record's file is; both channels drawn in window 1.
inline void AddDevice(const std::filesystem::path& dir, float rate_khz, std::uint64_t frames, const char* suffix)
{
    const int r = DevicesN++;
    DeviceTreeStr& d = DevicesTree[r];
    d.type_index = 1; // a board delivering codes
    d.used = 1;
    d.data_present = 1;
    d.nch = d.nch_max = 2;
    d.point_bytes = 2;
    d.data_format = FormatInt16;
    d.kadr_rate = rate_khz;
    d.kadr_period = 1000.0 / rate_khz;
    d.kadrs_inputed = frames;
    d.samples_inputed = 2 * frames;
    for (int c = 0; c < 2; ++c) {
        d.chan_on[c] = 1;
        d.chan_window[c] = 1;
        d.chan_scale[c] = 1.0;
        d.chan_kadr_offset[c] = c;
        std::snprintf(d.chan_name[c], sizeof d.chan_name[c], "%s%d", suffix, c);
    }
    std::strcpy(d.file_suffix, suffix);
    const std::filesystem::path dat = dir / (std::string("rec") + suffix + ".dat");
    std::ofstream(dat, std::ios::binary) << Frames(0, frames);
    std::strcpy(d.dat_file_name, (dir / (std::string("rec") + suffix)).c_str());
    ASSERT_EQ(OpenDatFile(r, dat.string(), 1), 0);
}

// Closes the devices' files and forgets their rows.
inline void ForgetDevices()
{
    for (int r = 0; r < DevicesN; ++r) {
        os::CloseFile(Memory[r].dat_file);
        Memory[r].display_ring.reset();
        Memory[r].display_ring_size = 0;
        FileCasheStartArray[r] = FileCasheEndArray[r] = 0;
        DevicesTree[r] = DeviceTreeStr{};
    }
    DevicesN = 0;
}

// A test over a record of such devices in a directory of its own, held as
// the program holds a record it has loaded: data present and on disk, no
// segments yet, the block dialog closed, the window at its first frame.
// OpenWindows brings up what the test shows before the record's tables are
// set; CloseWindows takes it down once they are cleared.
class RecordTest : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        OpenWindows();
        if (HasFatalFailure()) return;
        Language = 1;
        DevicesN = 0;
        for (auto& d : DevicesTree) d = DeviceTreeStr{};
        SegmentsN = MaxSegments;
        EraseSegments();
        DataOn = 1;
        DiskOn = 1;
        BlockPanel = 0;
        GraphSetting = GraphSettingStr{};
    }

    void TearDown() override
    {
        ForgetDevices();
        SegmentsN = MaxSegments;
        EraseSegments();
        DataOn = 0;
        DiskOn = 0;
        Language = 0;
        CloseWindows();
        UiHarnessTest::TearDown();
    }

    virtual void OpenWindows() {}
    virtual void CloseWindows() {}

    // A device at `rate_khz` with `frames` frames in dir/rec<suffix>.dat.
    void AddDevice(float rate_khz, std::uint64_t frames, const char* suffix)
    {
        file_record::AddDevice(dir, rate_khz, frames, suffix);
    }

private:
    testing_support::TempDir temp_;

protected:
    const std::filesystem::path dir = temp_.path();
};

} // namespace file_record
