// Field tables of the settings records stored whole: the recording
// settings (3416 bytes), a point in time (24 bytes) and a crate-server
// address (44 bytes). Each names every field with its offset in the stored
// image; pass a visitor from shared/record_image.h. Reserved bytes are
// members of the records, so they are carried unchanged.
#pragma once

#include <cstddef>

#include "settings_records.h"

template <class Rec, class F>
void VisitAdcSetting(Rec& s, F&& f)
{
    f(0, s.board_type);
    f(4, s.reserved_4);
    f(8, s.legacy_chan_on);
    f(1032, s.legacy_range);
    f(2056, s.legacy_kadr_period);
    f(2064, s.rate_unit);
    f(2068, s.reserved_2068);
    f(2072, s.input_time_ms);
    f(2080, s.time_unit);
    f(2084, s.reserved_2084);
    f(2088, s.legacy_chan_period);
    f(2096, s.legacy_common_ground);
    f(2100, s.legacy_chan_n);
    f(2104, s.preview_autoscale);
    f(2108, s.preview_mode);
    f(2112, s.file_name_base);
    f(2240, s.data_dir);
    f(3264, s.name_autoincrement);
    f(3268, s.name_counter);
    f(3272, s.name_add_time);
    f(3276, s.name_add_date);
    f(3280, s.name_use_base);
    f(3284, s.ask_overwrite);
    f(3288, s.board_series_params);
    f(3292, s.reserved_3292);
    f(3320, s.dac_volts);
    f(3336, s.reserved_3336);
    f(3384, s.ttl_out);
    f(3388, s.ttl_in);
    f(3392, s.reserved_3392);
    f(3396, s.ram_mode);
    f(3400, s.ram_autosave);
    f(3404, s.reserved_3404);
    f(3408, s.reserved_3408);
    f(3412, s.reserved_3412);
}

template <class Rec, class F>
void VisitCrateServer(Rec& s, F&& f)
{
    f(0, s.ip);
    f(4, s.reserved);
    f(36, s.port);
    f(40, s.enabled);
}

template <class Rec, class F>
void VisitScheduleTime(Rec& t, F&& f)
{
    f(0, t.year);
    f(4, t.month);
    f(8, t.day);
    f(12, t.hour);
    f(16, t.minute);
    f(20, t.second);
}
