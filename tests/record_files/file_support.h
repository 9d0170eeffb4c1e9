// Shared set-up of the record-file tests: a clean program state, a device
// row of a known shape and byte images built from the documented offsets.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "shared/segments_table.h"
#include "shell/gps.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "display/graph.h"
#include "record_files/file.h"

#include "record_files/matlab.h"
#include "tests/support/temp_dir.h"

namespace record_files_test {

// A little-endian byte image written at explicit offsets.
struct Image {
    std::vector<std::byte> bytes;
    explicit Image(std::size_t size) : bytes(size) {}
    template <class T>
    void put(std::size_t offset, T value)
    {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
    }
    void text(std::size_t offset, const char* s) { std::memcpy(bytes.data() + offset, s, std::strlen(s)); }
    template <class T>
    T get(std::size_t offset) const
    {
        T value{};
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }
};

inline std::vector<std::byte> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    if (!chars.empty()) std::memcpy(bytes.data(), chars.data(), chars.size()); // a missing file reads as empty
    return bytes;
}

inline void WriteAll(const std::filesystem::path& path, const std::vector<std::byte>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

constexpr int U70Row = 1; // catalogue row of a 32-channel int16 module

// Row `row` as a device that recorded channels 0 and 3 for 1000 frames at
// 1 ms a frame.
inline void MakeDeviceRow(int row, const char* serial)
{
    DevicesTree[row] = DeviceTreeStr{};
    DeviceTreeStr& d = DevicesTree[row];
    d.type_index = U70Row;
    std::snprintf(d.serial, sizeof d.serial, "%s", serial);
    SetHardwareDefault(row);
    d.used = 1;
    d.chan_on[0] = 1;
    d.chan_on[3] = 1;
    d.nch = 2;
    d.nch_max = 32;
    d.kadr_chan[0] = 0;
    d.kadr_chan[1] = 3;
    d.chan_kadr_offset[3] = 1;
    d.kadr_period = 1000.0;
    d.chan_period = 10.0;
    d.kadrs_inputed = 1000;
    d.data_format = FormatInt16;
    d.point_bytes = 2;
    d.kadr_rate = 1.0f;
    std::strcpy(d.start_time, "05-03-2024 14:07:09");
}

// The record files' tests: the program as start-up leaves it, the record
// files' calls into the display left out, and their messages kept.
class RecordFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordFileCalls = RecordFileHooks{};
        WindowSetting = WindowSettingStr{};
        Language = 1;
        RecordFileCalls.message = [this](const std::string& title, const std::string& text) {
            messages.push_back(title + ": " + text);
        };
    }

    // Writes the data file and the parameter file of `row` into the
    // temporary directory; returns the parameter file's path.
    std::string RecordRow(int row, const std::string& base)
    {
        const std::string dat = (dir / (base + ".dat")).string();
        WriteAll(dat, std::vector<std::byte>(DevicesTree[row].kadrs_inputed * 4));
        const std::string par = (dir / (base + ".par")).string();
        EXPECT_EQ(WriteParFile(par.c_str(), row), 0);
        return par;
    }

    testing_support::TempDir dir;
    std::vector<std::string> messages;
};

} // namespace record_files_test
