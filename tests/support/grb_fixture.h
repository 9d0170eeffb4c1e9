// Byte fixtures of the settings file, built from its documented tables
// and independent of the program's own writers.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace grb_fixture {

// Little-endian fixture writer, independent of the program's serialisers.
struct Bytes {
    std::vector<std::byte> b;
    template <class T>
    void at(std::size_t offset, T value)
    {
        if (b.size() < offset + sizeof value) b.resize(offset + sizeof value);
        std::memcpy(b.data() + offset, &value, sizeof value);
    }
    void text(std::size_t offset, const char* s)
    {
        if (b.size() < offset + std::strlen(s) + 1) b.resize(offset + std::strlen(s) + 1);
        std::memcpy(b.data() + offset, s, std::strlen(s));
    }
    void pad_to(std::size_t n) { b.resize(n); }
};

// One first-section row of `row_bytes`, fields placed at their documented
// offsets; fields past the row's end are left out as older versions do.
inline std::vector<std::byte> FixtureRow(std::size_t row_bytes, std::int32_t type_index, const char* serial)
{
    Bytes r;
    r.at<std::int32_t>(0, type_index);
    r.at<std::int32_t>(4, 1);             // used
    r.text(16, serial);
    r.at<std::int32_t>(212, 4);           // nch
    r.at<std::uint8_t>(217, 1);           // chan_on[1]
    r.at<double>(312, 100.0);             // adc_rate
    r.at<std::int32_t>(472, 77);          // family_int[3]
    r.at<std::int32_t>(989 + 4, 9);       // family_mode[1], odd offset
    r.at<std::int32_t>(1389 + 8, 3);      // chan_window[2]
    r.at<std::int32_t>(1901, 0);          // chan_line_width[0] = 0
    r.at<std::int32_t>(1901 + 4, 3);      // chan_line_width[1]
    r.text(2285 + 24, "Pressure");        // chan_name[1]
    r.at<double>(3309 + 8, 2.5);          // chan_scale[1]
    r.at<float>(3739, 12.5f);             // kadr_rate
    r.at<double>(4771 + 8 * 127, -1.5);   // calibr_offset[127]
    r.at<std::int32_t>(7855, 55);         // family_int[5]
    r.at<std::int32_t>(7859, 44);         // family_int[4]
    r.at<std::int32_t>(8375 + 4 * 31, 31); // chan_int_a[31]
    if (row_bytes > 8503) {
        r.text(8503, "/opt/plugins/a.so");
        r.at<std::int32_t>(10551, 1);     // is_plugin
        r.at<double>(10555 + 8 * 127, 6.5); // family_table[127]
    }
    if (row_bytes > 11579) {
        r.at<double>(11579 + 8 * 6, 7.25); // family_real[6]
        r.at<std::int32_t>(11639, 66);     // family_extra[1]
    }
    r.pad_to(row_bytes);
    return r.b;
}

} // namespace grb_fixture
