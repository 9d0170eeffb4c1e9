// The zoom frame on the graph window beside the zoom window: drawing,
// moving, resizing and placing it with the mouse and the keys.
#include <algorithm>
#include <cmath>

#include "shared/main_state.h"
#include "shared/var.h"
#include "display/cursor.h"
#include "display/graph.h"
#include "display/zoom.h"
#include "platform/ui/userint.h"

namespace {

// Turns mouse and key events on the graph window into changes of the zoom frame.
// ZoomerWindow1Callback stores the pointer in pixels and TrackZoomMouse converts it to graph
// units, sets the pointer shape and decides whether the event concerns the frame. The handlers
// then edit the corners in ZoomRect() and finish with DrawZoomFrame and UpdateZoomWindow. A press
// can start a corner drag or a frame drag, pointer moves follow the flag that is set, and the
// release clears both. The hit tests rely on ReadZoomMouse having refreshed the view limits and
// the pointer first.
constexpr int HandlePixels = 10;

bool HasFrame(const ZoomRectStr& r) { return r.frame_plot != -1; }

// The corners come in any order, so the bounds are sorted here; a point on the border counts as
// between.
bool Between(double v, double a, double b) { return v >= std::min(a, b) && v <= std::max(a, b); }

bool IsMouseEvent(int event)
{
    return event == EVENT_LEFT_CLICK || event == EVENT_LEFT_DOUBLE_CLICK || event == EVENT_RIGHT_CLICK ||
           event == EVENT_MOUSE_POINTER_MOVE || event == EVENT_LEFT_CLICK_UP;
}

void LeftClick(ZoomRectStr& r)
{
    if (!HasFrame(r)) {
        r.anchor_x = r.mouse_x;
        r.anchor_y = r.mouse_y;
        // Nothing is drawn yet: the active corner gets its position with the first pointer move.
        // corner_dragged at 0 keeps a click without movement from updating the zoom window on
        // release.
        r.corner_drag = 1;
        r.corner_dragged = 0;
    } else if (IsOnZoomHandle()) {
        // The anchor stays where it is, so dragging the handle resizes the frame from the opposite
        // corner.
        r.frame_drag = 0;
        r.corner_drag = 1;
        r.corner_dragged = 0;
    } else if (r.inside_frame) {
        r.frame_drag = 1;
        // MoveZoomFrame measures the displacement from this point.
        r.grab_x = r.mouse_x;
        r.grab_y = r.mouse_y;
    } else {
        // Relocate: the anchor to the click, the active corner to the lower right.
        const double w = std::fabs(r.anchor_x - r.corner_x), h = std::fabs(r.anchor_y - r.corner_y);
        // A frame 3 wide and 2 high clicked to (4, 5) gets its anchor there and its corner at (7,
        // 3).
        r.anchor_x = r.mouse_x;
        r.anchor_y = r.mouse_y;
        r.corner_x = r.mouse_x + w;
        r.corner_y = r.mouse_y - h;
        // At the edge the frame is shifted back, not shrunk: if the view ends at x = 6, the corner
        // goes to 6 and the anchor to 3.
        if (r.corner_x > r.view_x_max) {
            r.corner_x = r.view_x_max;
            r.anchor_x = r.view_x_max - w;
        }
        if (r.corner_y < r.view_y_min) {
            r.corner_y = r.view_y_min;
            r.anchor_y = r.view_y_min + h;
        }
        DrawZoomFrame();
        UpdateZoomWindow();
    }
}

void DoubleClick(ZoomRectStr& r)
{
    if (!r.inside_frame) return;
    // The frame is stretched to the full height of the view and keeps its x borders. The branch
    // preserves which corner is on top, so the marker stays on its side.
    if (r.corner_y > r.anchor_y) {
        r.anchor_y = r.view_y_min;
        r.corner_y = r.view_y_max;
    } else {
        r.anchor_y = r.view_y_max;
        r.corner_y = r.view_y_min;
    }
    DrawZoomFrame();
    UpdateZoomWindow();
    // Holding the button after the double click goes on as a frame drag from the current pointer.
    r.frame_drag = 1;
    r.grab_x = r.mouse_x;
    r.grab_y = r.mouse_y;
}

} // namespace

void ReadZoomMouse(ZoomRectStr& r)
{
    const DvStateStr& dv = ZoomPlotter();
    // Geometry and axis limits are read afresh on each call, since the conversion is right only
    // for the graph's present size and scaling.
    GetCtrlAttribute(dv.panel, dv.graph_window, ATTR_PLOT_AREA_TOP, &r.plot_top);
    GetCtrlAttribute(dv.panel, dv.graph_window, ATTR_PLOT_AREA_LEFT, &r.plot_left);
    GetCtrlAttribute(dv.panel, dv.graph_window, ATTR_PLOT_AREA_HEIGHT, &r.plot_height);
    GetCtrlAttribute(dv.panel, dv.graph_window, ATTR_PLOT_AREA_WIDTH, &r.plot_width);
    int mode = 0;
    GetAxisScalingMode(dv.panel, dv.graph_window, VAL_XAXIS, &mode, &r.view_x_min, &r.view_x_max);
    GetAxisScalingMode(dv.panel, dv.graph_window, VAL_LEFT_YAXIS, &mode, &r.view_y_min, &r.view_y_max);
    // The floor of 1 avoids a division by zero in a collapsed plot area, and the double type keeps
    // the pixel ratios below from being cut to integers.
    const double width = std::max(1, r.plot_width), height = std::max(1, r.plot_height);
    const int dx = r.mouse_px - r.plot_left, dy = r.mouse_py - r.plot_top;
    // In a plot 400 pixels wide showing 0 to 10, pixel 100 gives 2.5.
    r.mouse_x = r.view_x_min + dx / width * (r.view_x_max - r.view_x_min);
    // Pixels count downwards and graph values upwards, hence the subtraction from the maximum: 50
    // of 200 pixels in a view from -1 to 1 gives 0.5.
    r.mouse_y = r.view_y_max - dy / height * (r.view_y_max - r.view_y_min);
    r.in_plot_area = dx >= 0 && dx <= r.plot_width && dy >= 0 && dy <= r.plot_height;
    r.inside_frame =
        HasFrame(r) && Between(r.mouse_x, r.anchor_x, r.corner_x) && Between(r.mouse_y, r.anchor_y, r.corner_y);
}

int IsOnZoomHandle()
{
    const ZoomRectStr& r = ZoomRect();
    const double x_span = r.view_x_max - r.view_x_min, y_span = r.view_y_max - r.view_y_min;
    if (x_span == 0.0 || y_span == 0.0) return 0;
    // Distances are compared in pixels, so the handle is equally easy to hit at any axis scaling.
    const double dx = r.plot_width * (r.mouse_x - r.corner_x) / x_span;
    const double dy = r.plot_height * (r.mouse_y - r.corner_y) / y_span; // up is positive
    // The handle extends from the active corner away from the anchor, less than 10 pixels each
    // way. With the corner at the lower right, a pointer 4 pixels right of and below it hits, one
    // 4 pixels left of it misses. A frame without width or height has no handle.
    const bool x_part = r.corner_x > r.anchor_x   ? dx >= 0 && dx < HandlePixels
                        : r.corner_x < r.anchor_x ? dx > -HandlePixels && dx <= 0
                                                  : false;
    const bool y_part = r.corner_y < r.anchor_y   ? dy > -HandlePixels && dy <= 0
                        : r.corner_y > r.anchor_y ? dy >= 0 && dy < HandlePixels
                                                  : false;
    return x_part && y_part ? 1 : 0;
}

int TrackZoomMouse()
{
    ZoomRectStr& r = ZoomRect();
    ReadZoomMouse(r);
    const bool on_handle = IsOnZoomHandle() == 1;
    int cursor = r.in_plot_area ? VAL_CROSS_HAIR_CURSOR : -1;
    if (HasFrame(r)) {
        // The handle is tested first because the corner point itself also counts as inside the
        // frame.
        if (on_handle) cursor = VAL_SIZE_NW_SE_CURSOR;
        else if (r.frame_drag || (r.inside_frame && !r.corner_drag)) cursor = VAL_MOVE_CURSOR;
        else if (r.corner_drag) cursor = VAL_SIZE_NW_SE_CURSOR;
    }
    const DvStateStr& dv = ZoomPlotter();
    SetCtrlAttribute(dv.panel, dv.graph_window, ATTR_MOUSE_CURSOR, cursor < 0 ? VAL_DEFAULT_CURSOR : cursor);
    if (!r.in_plot_area) {
        // Outside the plot area the pointer is held at the edge of the view, so a drag stops
        // there. The limits are sorted because std::clamp needs them in order.
        r.mouse_x = std::clamp(r.mouse_x, std::min(r.view_x_min, r.view_x_max), std::max(r.view_x_min, r.view_x_max));
        r.mouse_y = std::clamp(r.mouse_y, std::min(r.view_y_min, r.view_y_max), std::max(r.view_y_min, r.view_y_max));
    }
    // The handle is tested again since clamping may have moved the pointer. A corner at the lower
    // right edge of the view has its handle outside the plot area; the clamped pointer lands on
    // the corner and can still grab it.
    return r.in_plot_area || r.corner_drag == 1 || IsOnZoomHandle() == 1 || r.frame_drag == 1 ? 1 : 0;
}

void MoveZoomFrame(double factor)
{
    ZoomRectStr& r = ZoomRect();
    const double w = std::fabs(r.anchor_x - r.corner_x), h = std::fabs(r.anchor_y - r.corner_y);
    // The factor is 1.0 for the mouse, so the frame follows the pointer, and ZoomArrowStep for the
    // keys.
    const double dx = (r.mouse_x - r.grab_x) * factor, dy = (r.mouse_y - r.grab_y) * factor;
    r.anchor_x += dx;
    r.corner_x += dx;
    r.anchor_y += dy;
    r.corner_y += dy;
    // Each correction keeps the frame's size.
    if (r.corner_x > r.view_x_max) r.corner_x = r.view_x_max, r.anchor_x = r.view_x_max - w;
    // Either corner can be the leading one, so both are tested against each limit. The lower
    // limits come last: a frame larger than the view ends up aligned with its minimum.
    if (r.corner_y > r.view_y_max) r.corner_y = r.view_y_max, r.anchor_y = r.view_y_max - h;
    if (r.anchor_x > r.view_x_max) r.anchor_x = r.view_x_max, r.corner_x = r.view_x_max - w;
    if (r.anchor_y > r.view_y_max) r.anchor_y = r.view_y_max, r.corner_y = r.view_y_max - h;
    if (r.anchor_x < r.view_x_min) r.anchor_x = r.view_x_min, r.corner_x = r.view_x_min + w;
    if (r.anchor_y < r.view_y_min) r.anchor_y = r.view_y_min, r.corner_y = r.view_y_min + h;
    if (r.corner_x < r.view_x_min) r.corner_x = r.view_x_min, r.anchor_x = r.view_x_min + w;
    if (r.corner_y < r.view_y_min) r.corner_y = r.view_y_min, r.anchor_y = r.view_y_min + h;
    DrawZoomFrame();
    // The next move counts only the distance from here; otherwise each event would add the whole
    // path again.
    r.grab_x = r.mouse_x;
    r.grab_y = r.mouse_y;
    UpdateZoomWindow();
}

void ZoomFrameKey(int vkey)
{
    ZoomRectStr& r = ZoomRect();
    const double w = std::fabs(r.anchor_x - r.corner_x), h = std::fabs(r.anchor_y - r.corner_y);
    const double mouse_x = r.mouse_x, mouse_y = r.mouse_y;
    // With the grab point on the pointer the displacement is zero, so after Home, End and the page
    // keys MoveZoomFrame only checks the limits and redraws.
    r.grab_x = mouse_x;
    r.grab_y = mouse_y;
    double step_x = 0.0, step_y = 0.0;
    switch (vkey) {
    // Home and End make the anchor the left corner, the page keys make it the top one, whatever
    // the order was before.
    case VAL_HOME_VKEY: r.anchor_x = r.view_x_min, r.corner_x = r.view_x_min + w; break;
    case VAL_END_VKEY: r.corner_x = r.view_x_max, r.anchor_x = r.view_x_max - w; break;
    case VAL_PAGE_UP_VKEY: r.anchor_y = r.view_y_max, r.corner_y = r.view_y_max - h; break;
    case VAL_PAGE_DOWN_VKEY: r.corner_y = r.view_y_min, r.anchor_y = r.view_y_min + h; break;
    // The arrows only set a displacement: for a frame 5 wide it is 5, which MoveZoomFrame scales
    // by 0.1 to a move of 0.5.
    case VAL_LEFT_ARROW_VKEY: step_x = -w; break;
    case VAL_RIGHT_ARROW_VKEY: step_x = w; break;
    case VAL_UP_ARROW_VKEY: step_y = h; break;
    case VAL_DOWN_ARROW_VKEY: step_y = -h; break;
    default: return;
    }
    // The arrows pass a displacement of one frame size, scaled by the step.
    r.mouse_x = mouse_x + step_x;
    r.mouse_y = mouse_y + step_y;
    MoveZoomFrame(ZoomArrowStep);
    // The pointer was shifted only to carry the displacement. Putting it back, with the grab point
    // on it, keeps the next key or mouse move from seeing a jump.
    r.mouse_x = r.grab_x = mouse_x;
    r.mouse_y = r.grab_y = mouse_y;
}

int ZoomerWindow1Callback(int panel, int control, int event, void* data, int event_data1, int event_data2)
{
    if (!DataOn) return 0;
    if (event == EVENT_LEGEND_CHANGE) {
        LegendCallback(panel, control, event, data, event_data1, event_data2);
        return 0;
    }
    ZoomRectStr& r = ZoomRect();
    if (IsMouseEvent(event)) {
        // Mouse events carry the pointer on the panel; keys keep the last one.
        int top = 0, left = 0;
        GetCtrlAttribute(panel, control, ATTR_TOP, &top);
        GetCtrlAttribute(panel, control, ATTR_LEFT, &left);
        // The event gives panel coordinates, y first and x second; subtracting the control's
        // position makes them relative to the graph.
        r.mouse_py = event_data1 - top;
        r.mouse_px = event_data2 - left;
    }
    // Runs before any handler because it refreshes the pointer and the view limits they use. With
    // the pointer off the plot area and the handle and no drag under way, the event is dropped,
    // key presses included.
    if (TrackZoomMouse() == 0) return 0;
    switch (event) {
    case EVENT_LEFT_CLICK: LeftClick(r); break;
    case EVENT_LEFT_DOUBLE_CLICK: DoubleClick(r); break;
    case EVENT_RIGHT_CLICK:
        RemoveZoomFrame();
        r.frame_drag = r.corner_drag = 0;
        break;
    case EVENT_KEYPRESS:
        // The mask leaves only the virtual key, so ordinary characters give 0 and are ignored.
        if (HasFrame(r) && (event_data1 & VAL_VKEY_MASK) > 0) ZoomFrameKey(event_data1 & VAL_VKEY_MASK);
        break;
    case EVENT_MOUSE_POINTER_MOVE:
        if (r.corner_drag == 1) {
            // The corner may cross the anchor to any side, since the corners need no order.
            r.corner_x = r.mouse_x;
            r.corner_y = r.mouse_y;
            DrawZoomFrame();
            UpdateZoomWindow();
            r.corner_dragged = 1;
        } else if (r.frame_drag == 1) {
            MoveZoomFrame(1.0);
        }
        break;
    case EVENT_LEFT_CLICK_UP:
        r.frame_drag = r.corner_drag = 0;
        // A corner dragged back level with the anchor leaves a frame without area;
        // UpdateZoomWindow answers 0 and the frame is removed.
        if (r.corner_dragged == 1 && UpdateZoomWindow() == 0) RemoveZoomFrame();
        break;
    default: break;
    }
    return 0;
}

void ZoomRegisterCallbacks()
{
    ZoomRegisterLanguage();
    // Callbacks are looked up by these strings, so renaming a function does not change the name it
    // is registered under.
    RegisterCtrlCallback("ZoomerWindow1Callback", ZoomerWindow1Callback);
    RegisterCtrlCallback("CursorCallback", CursorCallback);
    RegisterCtrlCallback("mf_zyd", mf_zyd);
    RegisterCtrlCallback("mf_zyx", mf_zyx);
    RegisterCtrlCallback("SnapCallback", SnapCallback);
    RegisterMenuCallback("ZOOM_BAR_F", ZOOM_BAR_F);
    RegisterCtrlCallback("ZOOM_EXIT_F", ZOOM_EXIT_F);
}

