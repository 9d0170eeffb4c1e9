// The field tables of the graph-window settings (WindowSettingStr) as the
// settings file and the parameter file both store them: the windows' layout
// and look, and their axes. Each file places the two parts at its own
// offsets (pass an ImageShift from shared/record_image.h) and stores the rest
// of the record after the axes in its own way.
#pragma once

#include "display_records.h"

// The windows' layout and look, 2432 bytes. The four bytes at 36 are not
// named: the writers leave them zero and the readers skip them.
template <class Rec, class F>
void VisitWindowLayout(Rec& w, F&& f)
{
    f(0, w.windows_n);
    f(4, w.autoscale);
    f(40, w.y_max);
    f(104, w.y_min);
    f(168, w.back_color);
    f(200, w.window_name);
    f(2248, w.x_units);
    f(2252, w.show_legend);
    f(2256, w.y_label_digits);
    f(2260, w.kept_text);
    f(2360, w.x_label_digits);
    f(2364, w.spec_window_on);
    f(2368, w.spec_window_kind);
    f(2372, w.cursors_on);
    f(2376, w.x_scale_value);
    f(2384, w.kept_real);
    f(2392, w.cursors_color);
    f(2396, w.show_at_write);
    f(2400, w.kept_words_a);
    f(2408, w.x_div_n);
    f(2412, w.kept_words_b);
    f(2420, w.cursor_target);
    f(2424, w.cursor_type);
    f(2428, w.cursor_chan_color);
}

// The windows' left and right Y axes, 704 bytes.
template <class Rec, class F>
void VisitWindowAxes(Rec& w, F&& f)
{
    f(0, w.right_axis_on);
    f(8, w.y_name);
    f(264, w.right_y_name);
    f(520, w.right_autoscale);
    f(528, w.right_y_max);
    f(592, w.right_y_min);
    f(656, w.divisions);
    f(664, w.right_divisions);
    f(672, w.log_scale);
    f(680, w.right_log_scale);
    f(688, w.grid);
    f(696, w.right_grid);
}
