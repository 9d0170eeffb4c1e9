// A loaded record of one device for the analysis tests: one channel of
// float64 samples at a given frame rate, listed as graph channel 0.
#pragma once

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "shared/hardware.h"
#include "shared/var.h"
#include "display/channels.h"
#include "display/graph.h"
#include "platform/os/files.h"
#include "platform/ui/ui_gtest.h"
#include "record_files/file_samples.h"

// Builds the state a loaded file would leave behind: device entry, open data file, read cache and
// graph channel. Tests call AddRecord once per device they need.
class RecordTest : public UiHarnessTest {
protected:
    // 1 << 20 is 1048576 bytes, room for 131072 samples of 8 bytes.
    static constexpr std::int64_t ReadCacheBytes = 1 << 20;
    std::filesystem::path dir;

    void SetUp() override
    {
        UiHarnessTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("analysis_test_" + std::to_string(::getpid()));
        // Files left by an earlier run that had the same process id are removed first.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        Language = 1;
        WindowSetting.x_units = 2; // seconds
        DataOn = 1;
        DiskOn = 1;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        UiHarnessTest::TearDown();
    }

    // One device of one channel holding `values`, listed as the next graph channel.
    void AddRecord(const std::vector<double>& values, float rate_khz)
    {
        const int r = DevicesN++;
        DeviceTreeStr& d = DevicesTree[r];
        d.data_present = 1;
        d.used = 1;
        d.nch = 1;
        d.chan_on[0] = 1;
        d.chan_color[0] = 0x00FF00;
        // The size and the format must match the bytes written below, where each value takes 8.
        d.point_bytes = 8;
        d.data_format = FormatDouble;
        d.kadr_rate = rate_khz;
        // With the rate in kHz this gives microseconds: 10 kHz makes 100. The rate must be above
        // zero.
        d.kadr_period = 1000.0 / rate_khz;
        // With one channel a frame is one sample, so both counts are equal.
        d.kadrs_inputed = values.size();
        d.samples_inputed = values.size();
        const auto dat = dir / ("rec" + std::to_string(r) + ".dat");
        // The unnamed stream closes at the end of the statement, so the data is written before the
        // file is opened for reading.
        std::ofstream(dat, std::ios::binary)
            .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 8));
        std::strcpy(Memory[r].dat_path, dat.c_str());
        // A failure leaves only AddRecord, with the device already counted but no graph channel
        // listed.
        ASSERT_EQ(os::OpenForRead(dat, Memory[r].dat_file), 0);
        // Equal start and end mark the cache as empty, so the first access has to read the file.
        FileCasheStartArray[r] = FileCasheEndArray[r] = 0;
        Memory[r].display_ring = std::make_unique<std::byte[]>(ReadCacheBytes);
        Memory[r].display_ring_size = ReadCacheBytes;
        const int g = GraphChannels.graph_chan_n++;
        GraphChannels.graph_chan_device[g] = r;
        GraphChannels.graph_chan_channel[g] = 0;
        std::snprintf(GraphChannels.graph_chan_name[g], sizeof GraphChannels.graph_chan_name[g], "ch%d", g);
    }

    static std::string ReadText(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};
