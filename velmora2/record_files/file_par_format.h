// The field tables of the parameter file, shared by its writer and reader.
// Each Visit* names every field with its offset; pads are not named, so the
// writer leaves them zero and the reader skips them.
#pragma once

#include <cstddef>
#include <type_traits>

#include "shared/record_image.h"
#include "hardware_records.h"
#include "record_files/file.h"
#include "record_files/file_window_format.h"

namespace parfile {

// Header fields from offset 20 to 222 (every version).
template <class H, class F>
void VisitHeader(H& h, F&& f)
{
    // Offsets are spelled out instead of taken from the layout of H, so reordering its members
    // does not move anything in the file. They are packed without alignment: the name has the 17
    // bytes from 20 to 36, and the next field starts at the odd offset 37.
    f(20, h.par_device_name);
    f(37, h.par_time_text);
    f(63, h.par_chan_capacity);
    f(65, h.par_chan_n);
    f(67, h.par_frames_32);
    f(71, h.par_samples_32);
    f(75, h.par_duration);
    f(83, h.par_adc_rate_khz);
    f(87, h.par_chan_delay_ms);
    f(91, h.par_frame_rate_khz);
    // Must end by offset 222, which leaves it 128 bytes, because VisitHeaderV1 starts at 223.
    f(95, h.par_channel_tables);
}

// Header fields from offset 223 to 746 (versions 1 and 2).
template <class H, class F>
void VisitHeaderV1(H& h, F&& f)
{
    f(223, h.par_data_format);
    f(227, h.par_frames_n);
    // Has 512 bytes, 235 to 746; a larger one would run into UserOffsetsOffset.
    f(235, h.par_calibr);
}

inline constexpr std::size_t UserOffsetsOffset = 747;
// 8939 - 747 leaves 8192 bytes for the table that starts at UserOffsetsOffset.
inline constexpr std::size_t UserScalesOffset = 8939;

// GpsRmcStr at `base`.
template <class G, class F>
void VisitGps(std::size_t base, G& g, F&& f)
{
    f(base + 0, g.rmc_count);
    f(base + 4, g.utc_hour);
    f(base + 8, g.utc_minute);
    f(base + 12, g.utc_second);
    f(base + 16, g.utc_day);
    f(base + 20, g.utc_month);
    f(base + 24, g.utc_year);
    f(base + 28, g.latitude);
    f(base + 44, g.lat_hemisphere);
    // The single byte at 44 puts this field at an odd distance from base; rounding it up to an
    // aligned offset would shift the rest of the sentence.
    f(base + 45, g.longitude);
    f(base + 61, g.lon_hemisphere);
    f(base + 62, g.speed_knots);
    f(base + 78, g.course_degrees);
    f(base + 94, g.magnetic_variation);
    f(base + 110, g.variation_direction);
    f(base + 111, g.fix_status);
}

// The device block, offsets from its start.
template <class R, class F>
void VisitDeviceBlock(R& r, F&& f)
{
    // These offsets count from the start of the block, so the visitor has to account for where the
    // block itself lies.
    f(0, r.type_index);
    f(4, r.used);
    f(8, r.opened);
    f(12, r.data_present);
    f(16, r.in_run);
    f(20, r.parent_row);
    f(24, r.slot);
    f(28, r.serial);
    f(44, r.parent_serial);
    f(60, r.par_byte_a);
    f(64, r.submodules);
    f(96, r.submodule_chan_on);
    f(112, r.submodule_text);
    f(240, r.nch_max);
    f(244, r.single_ended);
    f(248, r.nch);
    f(252, r.chan_kadr_offset);
    f(380, r.kadr_chan);
    f(508, r.chan_on);
    f(540, r.range);
    f(572, r.file_suffix);
    f(608, r.chan_period_set);
    f(616, r.adc_rate);
    f(624, r.kadr_delay);
    f(632, r.spare_int_a);
    f(636, r.sync_mode);
    f(640, r.sync_channel);
    f(644, r.sync_range);
    f(648, r.sync_analog_mode);
    f(652, r.sync_level_mode);
    f(656, r.sync_cross_mode);
    // The step from 656 is 8 bytes where the fields before it step by 4; closing the gap would
    // move this field off its multiple of 8 and misread existing files.
    f(664, r.sync_threshold);
    f(672, r.par_reals);
    f(736, r.spare_int_b);
    f(740, r.par_word_a);
    f(744, r.start_sync);
    f(748, r.kadr_sync);
    f(752, r.revision);
    f(760, r.kadr_period);
    f(768, r.rate_format);
    f(776, r.chan_period);
    f(784, r.spare_real_a);
    f(792, r.data_stream);
    f(800, r.ip_address);
    f(804, r.ip_port);
    f(808, r.par_word_b);
    f(812, r.point_bytes);
    f(816, r.chart_chan_n);
    f(820, r.stat_row);
    f(824, r.synchronised);
    f(828, r.temp_samples);
    f(832, r.run_reserved);
    f(836, r.crate_synchronised);
    f(840, r.start_found);
    f(844, r.first_block_taken);
    f(848, r.written);
    f(849, r.from_file);
    f(850, r.host_address);
    f(916, r.family_int);
    f(940, r.slot_names);
    f(1452, r.crate_flag);
    f(1455, r.family_mode);
    // This stretch is unaligned: 1471 + 128 = 1599 for the next table, and another 128 bytes end
    // at 1727, one byte short of ref_frequency at 1728.
    f(1471, r.chan_int_b);
    f(1599, r.chan_int_c);
    f(1728, r.ref_frequency);
    f(1736, r.spare_real_b);
    f(1744, r.spare_real_c);
    f(1752, r.no_disk);
    f(1753, r.chan_period_fixed);
    f(1754, r.spare_flags);
    f(1760, r.family_table);
    f(2784, r.spare_chan_int); // the channel display table
    f(2912, r.chan_window);
    f(3040, r.chan_color);
    f(3168, r.chan_plot_style);
    f(3296, r.chan_line_style);
    f(3424, r.chan_line_width);
    f(3552, r.chan_point_style);
    f(3680, r.chan_name);
    f(4448, r.chan_precision);
    f(4576, r.chan_offset);
    f(4832, r.chan_scale);
    f(5088, r.chan_format);
    f(5216, r.correction_on);
    f(5220, r.start_time);
    f(5248, r.kadrs_to_input);
    f(5256, r.samples_to_input);
    f(5264, r.input_time);
    f(5272, r.kadrs_inputed);
    f(5280, r.samples_inputed);
    f(5288, r.real_input_time);
    f(5296, r.kadr_rate);
    f(5300, r.data_format);
    // Four tables of 1024 bytes follow each other from here: 5304, 6328, 7352 and 8376, ending at
    // 9400.
    f(5304, r.calibr_scale);
    f(6328, r.calibr_offset);
    f(7352, r.factory_scale);
    f(8376, r.factory_offset);
    f(9400, r.par_byte_b);
    f(9401, r.dat_file_name);
    f(10425, r.par_version);
    f(10432, r.start_seconds);
    f(10440, r.par_byte_c);
    f(10444, r.par_word_c);
    // The last GPS field lands at 10448 + 111 = 10559, directly before the window layout at 10560.
    // The visitor is passed on as an lvalue because it is used again afterwards.
    VisitGps(10448, r.gps_start, f);

    using Visitor = std::remove_reference_t<F>;
    auto& v = r.view_settings;
    // One window object is stored in three separate places: its layout from 10560, its axes from
    // 15144, and two single fields at 15976 and 16008.
    auto& w = v.window;
    VisitWindowLayout(w, ImageShift<Visitor>{f, 10560});
    f(12992, v.zoom_type);
    f(12996, v.last_x_axis);
    f(13000, v.window_name_right);
    f(13004, v.pre_look_size_mb);
    f(13008, v.axis_y_left);
    f(13012, v.show_time_ms);
    f(13016, v.not_equal_windows);
    f(13024, v.not_equal_k);
    f(13088, r.is_plugin);
    // Has 2048 bytes, up to plugin_index at 15140.
    f(13092, r.plugin_path);
    f(15140, r.plugin_index);
    VisitWindowAxes(w, ImageShift<Visitor>{f, 15144});
    f(15848, r.chan_right_axis); // the right-axis flags of the channels
    f(15976, w.grid_colors);
    f(16008, w.no_serial_in_name);
    // Follows a field at 16008 with no padding, so this table and those after it sit at odd
    // offsets.
    f(16009, r.chan_real_a);
    f(16265, r.chan_real_b);
    f(16521, r.chan_int_a);
    f(16649, r.family_real);
    // No later offset bounds this field, so its own size decides where the block's named data
    // ends.
    f(16705, r.family_extra);
}

} // namespace parfile
