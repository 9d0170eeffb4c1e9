// Graph and strip chart controls of the layer: plotting, axes, cursors and
// their attributes, the graph events delivered to control callbacks, pictures
// of panels and controls, and printing. The graph model and its drawing live
// in platform/ui/graph; this file maps the layer's calls onto them.
#include "platform/ui/ui_internal.h"

#include "platform/ui/graph/graph_labels.h"
#include "platform/ui/graph/graph_model.h"
#include "platform/ui/graph/graph_render.h"
#include "platform/ui/graph/graph_widget.h"
#include "platform/ui/graph/picture_print.h"
#include "platform/ui/graph/strip_chart.h"
#include "platform/ui/graph/strip_chart_widget.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <span>

namespace ui_detail {

namespace g = ui_graph;

// The graph model speaks the layer's numbers; these must stay in step.
static_assert(g::kEventCommit == EVENT_COMMIT && g::kEventValueChanged == EVENT_VAL_CHANGED);
static_assert(g::kEventLeftClick == EVENT_LEFT_CLICK && g::kEventRightClick == EVENT_RIGHT_CLICK);
static_assert(g::kEventLeftDoubleClick == EVENT_LEFT_DOUBLE_CLICK && g::kEventKeyPress == EVENT_KEYPRESS);
static_assert(g::kEventLegendChange == EVENT_LEGEND_CHANGE && g::kEventZoom == EVENT_ZOOM);
static_assert(g::kEventAxisValueChanged == EVENT_AXIS_VAL_CHANGE);
static_assert(g::kEventMouseMove == EVENT_MOUSE_POINTER_MOVE && g::kEventLeftButtonDown == EVENT_LEFT_CLICK_DOWN);
static_assert(g::kEventLeftButtonUp == EVENT_LEFT_CLICK_UP && g::kEventRightButtonDown == EVENT_RIGHT_CLICK_DOWN);
static_assert(g::kEventRightButtonUp == EVENT_RIGHT_CLICK_UP);
// Key codes reach callbacks untranslated: DeliverGraphEvent takes e.data1 and adds just the
// modifier bits. A key constant that differed here would arrive as another key.
static_assert(g::kKeyInsert == VAL_INSERT_VKEY && g::kKeyDelete == VAL_DELETE_VKEY && g::kKeyF1 == VAL_F1_VKEY);
static_assert(g::kKeyBackspace == VAL_BACKSPACE_VKEY && g::kKeyEnter == VAL_ENTER_VKEY && g::kKeyEscape == VAL_ESC_VKEY);
static_assert(g::kKeyTab == VAL_TAB_VKEY && g::kKeyLeft == VAL_LEFT_ARROW_VKEY && g::kKeyEnd == VAL_END_VKEY);
static_assert(g::kLegendTextEdited == VAL_LEGEND_TEXT_EDITED && g::kLegendAttributeChanged == VAL_LEGEND_ATTRIBUTE_CHANGED);
static_assert(g::kKeyLeft == VAL_LEFT_ARROW_VKEY && g::kKeyRight == VAL_RIGHT_ARROW_VKEY);
static_assert(g::kKeyUp == VAL_UP_ARROW_VKEY && g::kKeyDown == VAL_DOWN_ARROW_VKEY);
static_assert(g::kKeyPageUp == VAL_PAGE_UP_VKEY && g::kKeyPageDown == VAL_PAGE_DOWN_VKEY);
static_assert(g::kKeyHome == VAL_HOME_VKEY && g::kKeyEnd == VAL_END_VKEY);
// SetGraphIntAttribute casts a checked format number straight to LabelFormat, and the getter casts
// it back, so the enum values have to equal the layer's constants.
static_assert(static_cast<int>(g::LabelFormat::fixed) == VAL_FLOATING_PT_FORMAT);
static_assert(static_cast<int>(g::LabelFormat::exponential) == VAL_EXPONENTIAL_FORMAT);
static_assert(static_cast<int>(g::LabelFormat::absolute_time) == VAL_ABSOLUTE_TIME_FORMAT);
static_assert(static_cast<int>(g::LabelFormat::relative_time) == VAL_RELATIVE_TIME_FORMAT);
// AxisOf is a bare cast from the layer's axis number, which works just as long as these values
// agree.
static_assert(static_cast<int>(g::AxisId::x) == VAL_XAXIS && static_cast<int>(g::AxisId::left_y) == VAL_LEFT_YAXIS);
static_assert(static_cast<int>(g::AxisId::right_y) == VAL_RIGHT_YAXIS);
// The setter for ATTR_ZOOM_STYLE tests a range from VAL_ZOOM_AROUND_PT to VAL_ZOOM_YAXIS and then
// casts, so both ends of that range are tied down here.
static_assert(static_cast<int>(g::ZoomStyle::around_point) == VAL_ZOOM_AROUND_PT);
static_assert(static_cast<int>(g::ZoomStyle::y_only) == VAL_ZOOM_YAXIS);
static_assert(g::kTransparent == VAL_TRANSPARENT && g::kNoPoint == VAL_NO_POINT && g::kShortCross == VAL_SHORT_CROSS);

namespace {

// Shift and Ctrl of the mouse event being delivered (user-interface thread).
int currentMouseModifiers = 0;

// Turns a status of the graph model into the layer's error code. What is not listed passes through
// unchanged, and two callers depend on that: 0 stays success, and AddPlot sends plot handles
// through here as well.
int FromStatus(int status)
{
    switch (status) {
    case g::kInvalidPlot: return UIE_INVALID_PLOT;
    case g::kInvalidRange: return UIE_INVALID_AXIS_RANGE;
    case g::kInvalidCursor: return UIE_INVALID_CURSOR;
    case g::kInvalidIndex: return UIE_INDEX_OUT_OF_RANGE;
    case g::kPointOffScreen: return UIE_POINT_OFF_SCREEN;
    case g::kInvalidArgument: return UIE_BAD_ARGUMENT;
    default: return status;
    }
}

// Finds the graph widget behind a control, or null when the control has no widget or one of
// another kind. The lookup also brings the model's size up to date, so code that needs pixel
// positions should reach the model through here and not keep an old pointer.
g::GraphWidget* GraphWidgetOf(const Control& c)
{
    auto* w = qobject_cast<g::GraphWidget*>(c.widget.data());
    if (w != nullptr) {
        // A hidden widget learns its new size only when shown; the model
        // needs it now for pixel conversions.
        w->model().width = w->width();
        w->model().height = w->height();
    }
    return w;
}

// The same lookup and size update for strip charts. Functions that serve both kinds try this one
// first and go on to GraphWidgetOf when it gives null.
g::StripChartWidget* StripWidgetOf(const Control& c)
{
    auto* w = qobject_cast<g::StripChartWidget*>(c.widget.data());
    if (w != nullptr) {
        w->model().width = w->width();
        w->model().height = w->height();
    }
    return w;
}

// Meant for use after FindControl has failed. If the panel exists the control number must be the
// wrong one; otherwise the panel is blamed.
int ControlError(int panel) { return FindPanel(panel) == nullptr ? UIE_BAD_PANEL : UIE_BAD_CONTROL; }

// Runs fn(control, graph widget) for a graph control; on the UI thread.
template <class Fn>
int OnGraph(int panel, int control, Fn&& fn)
{
    Control* c = FindControl(panel, control);
    if (c == nullptr)
        return ControlError(panel);
    g::GraphWidget* w = GraphWidgetOf(*c);
    // A control that exists but is of another kind gets the same error as a missing control.
    if (w == nullptr)
        return UIE_BAD_CONTROL;
    return fn(*c, *w);
}

// Counterpart of OnGraph for strip charts: fn runs with the control and its strip widget, and what
// it returns becomes the result of the call.
template <class Fn>
int OnStrip(int panel, int control, Fn&& fn)
{
    Control* c = FindControl(panel, control);
    if (c == nullptr)
        return ControlError(panel);
    g::StripChartWidget* w = StripWidgetOf(*c);
    if (w == nullptr)
        return UIE_BAD_CONTROL;
    return fn(*c, *w);
}

// Calls that return a result wait for the user-interface thread.
template <class Fn>
int Ask(Fn&& fn)
{
    // Without an application there is no user-interface thread to wait for, so this test has to
    // come first.
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    // The caller's frame stays alive while this waits. That is why work passed to Ask may write
    // through the caller's result pointers and hold references to its locals.
    return WaitForUi(std::forward<Fn>(fn));
}

// Guards AxisOf, which casts without a check. Entry points that take an axis number call this
// before they use it.
bool ValidAxis(int axis) { return axis == VAL_XAXIS || axis == VAL_LEFT_YAXIS || axis == VAL_RIGHT_YAXIS; }
g::AxisId AxisOf(int axis) { return static_cast<g::AxisId>(axis); }

// Packs the two key states into one bit set; Ctrl is reported as VAL_MENUKEY_MODIFIER. With both
// keys down the result holds both bits, with neither it is 0.
int Modifiers(const g::GraphEvent& e)
{
    return (e.shift ? VAL_SHIFT_MODIFIER : 0) | (e.ctrl ? VAL_MENUKEY_MODIFIER : 0);
}

// A graph's event on its way to the control callback. A non-zero result
// tells the graph to skip its own handling (cursor moves, zoom, keys).
int DeliverGraphEvent(int panel, int control, const g::GraphEvent& e)
{
    // The control is looked up by number for each event, since a callback may have discarded it in
    // the meantime. For a control that is gone the answer is 0, which leaves the event to the
    // graph.
    Control* c = FindControl(panel, control);
    if (c == nullptr)
        return 0;
    // A dimmed or input-refusing graph answers 1 without calling the callback. The graph then
    // skips its own handling too, so its cursors and zoom do not react either.
    if (!c->acceptsInput || c->dimmed)
        return 1;
    switch (e.event) {
    case g::kEventKeyPress: {
        // The modifiers are merged into the key code itself, and the same number is sent in both
        // data values. A callback has to mask the modifier bits off before it compares the key.
        const int code = e.data1 | Modifiers(e);
        // A control callback that returns non-zero swallows the key: the panel callback is not
        // called, and the graph does not act on the key.
        if (DispatchCtrl(panel, control, EVENT_KEYPRESS, code, code) != 0)
            return 1;
        // The panel sees every key too, as with the other controls.
        return DispatchPanel(panel, EVENT_KEYPRESS, code, code);
    }
    case g::kEventLeftClick:
    case g::kEventRightClick: {
        // The plain click, then the extended button-down event.
        currentMouseModifiers = Modifiers(e);
        // This callback may discard the control or its whole panel. The lookup that follows
        // decides whether there is still something to send the second event to.
        int r = DispatchCtrl(panel, control, e.event, e.data1, e.data2);
        if (FindControl(panel, control) != nullptr)
            r |= DispatchCtrl(panel, control,
                              e.event == g::kEventLeftClick ? EVENT_LEFT_CLICK_DOWN : EVENT_RIGHT_CLICK_DOWN, e.data1,
                              e.data2);
        // The two results are OR-ed, so a non-zero answer to either event keeps the graph from
        // handling the click itself. A control discarded by the first callback leaves just the
        // first result.
        return r;
    }
    default:
        // Set before the dispatch so that the callback can ask for the modifiers of its own event.
        // The value is not reset afterwards: it stands until the next event that is not a key
        // press.
        currentMouseModifiers = Modifiers(e);
        return DispatchCtrl(panel, control, e.event, e.data1, e.data2);
    }
}

// Applies the caller's refresh choice after a change to the model. A value that is neither
// VAL_IMMEDIATE_DRAW nor VAL_NO_DRAW counts as a delayed draw and is not refused.
void Redraw(g::GraphWidget& w, int refresh)
{
    switch (refresh) {
    case VAL_IMMEDIATE_DRAW: w.ModelChanged(g::DrawMode::immediate); break;
    case VAL_NO_DRAW: w.ModelChanged(g::DrawMode::none); break;
    default: w.ModelChanged(g::DrawMode::delayed); break;
    }
}

// Common path of the plot calls: find the graph on the user-interface thread, let the given
// function add its plot to the model, then redraw. Because Ask waits, the function may refer to
// the caller's arrays and locals. The result is the new plot's handle or an error.
int AddPlot(int panel, int control, const std::function<int(g::Graph&)>& plot)
{
    return Ask([=] {
        return OnGraph(panel, control, [&](Control&, g::GraphWidget& w) {
            // Handles are above zero and pass through FromStatus untouched. Zero or an error code
            // means there is nothing new to draw, so the redraw below is skipped.
            const int handle = FromStatus(plot(w.model()));
            if (handle > 0)
                w.ModelChanged();
            return handle;
        });
    });
}

// Gathers the style arguments of a plot call. The styles are taken as they are, so callers run
// ValidLook first. A point frequency of 0 or -4 becomes 1, and the colour keeps its low 24 bits:
// 0x01FF8000 is stored as 0xFF8000.
g::PlotLook Look(int plotStyle, int pointStyle, int lineStyle, int pointFrequency, int color)
{
    g::PlotLook look;
    look.plot_style = plotStyle;
    look.point_style = pointStyle;
    look.line_style = lineStyle;
    look.point_frequency = std::max(1, pointFrequency);
    look.color = static_cast<g::Rgb>(color) & 0xFFFFFF;
    return look;
}

// Checks the three style numbers before Look stores them. Plot and point styles count from 0 up to
// but not including their count, while line styles are tested as one run from VAL_SOLID to
// VAL_DASH_DOT_DOT. The point frequency needs no test, since Look raises it to 1.
bool ValidLook(int plotStyle, int pointStyle, int lineStyle)
{
    return plotStyle >= 0 && plotStyle < g::kPlotStyleCount && pointStyle >= 0 && pointStyle < g::kPointStyleCount &&
           lineStyle >= VAL_SOLID && lineStyle <= VAL_DASH_DOT_DOT;
}

// The transparent marker is tested before the mask so that it reaches the model whole. Other
// values lose what lies above 24 bits, for example 0x12345678 becomes 0x345678.
g::Rgb Colour(int value) { return value == VAL_TRANSPARENT ? g::kTransparent : static_cast<g::Rgb>(value) & 0xFFFFFF; }

// Guards the cast to LabelFormat in SetGraphIntAttribute: a number outside these four would give
// an enum value without a name.
bool ValidFormat(int format)
{
    return format == VAL_FLOATING_PT_FORMAT || format == VAL_EXPONENTIAL_FORMAT || format == VAL_ABSOLUTE_TIME_FORMAT ||
           format == VAL_RELATIVE_TIME_FORMAT;
}

// The plot area as it stands, made explicit before one edge of it changes.
g::Rect& FixedPlotArea(g::Graph& m)
{
    // The first edge set by hand freezes the computed area. If it stood at left 50, top 20, 300
    // wide and 200 high, setting the width to 250 leaves 50, 20 and 200 as they were. Later calls
    // find the flag set and return the stored area, so earlier edges are kept.
    if (!m.plot_area_set) {
        m.plot_area = g::PlotArea(m);
        m.plot_area_set = true;
    }
    return m.plot_area;
}

} // namespace

// Names the two control styles that NewGraphWidget can build; the two lists have to agree.
bool IsGraphStyle(int style) { return style == CTRL_GRAPH || style == CTRL_STRIP_CHART; }

// Reads the variable directly, without waiting, so it belongs on the user-interface thread.
// GetMouseEventModifiers is the way in from elsewhere.
int GetMouseEventModifiersOnUi() { return currentMouseModifiers; }

QWidget* NewGraphWidget(int panel, int control, int style, QWidget* parent)
{
    // A strip chart gets no event handler here, so DeliverGraphEvent is not called for it.
    if (style == CTRL_STRIP_CHART)
        return new g::StripChartWidget(parent);
    auto* w = new g::GraphWidget(parent);
    // The handler holds the two numbers and no pointer to the control. An event that arrives after
    // the control is discarded then ends in a failed lookup and not in a dangling pointer.
    w->SetEventHandler([panel, control](const g::GraphEvent& e) { return DeliverGraphEvent(panel, control, e); });
    return w;
}

// Sets a whole-number attribute of a strip chart or graph. An empty result means the attribute or
// the control is not handled here; 0 is success and other values are errors. Cases that leave the
// switch with break redraw the control, while those that return early do not.
std::optional<int> SetGraphIntAttribute(Control& c, int attribute, int value)
{
    if (g::StripChartWidget* s = StripWidgetOf(c)) {
        g::StripChart& m = s->model();
        switch (attribute) {
        // ConfigureStripChart takes the trace count and the screen length together, so the one
        // that is not being changed is passed back as it stands. A screen needs at least two
        // points.
        case ATTR_POINTS_PER_SCREEN:
            if (value < 2)
                return UIE_BAD_ARGUMENT;
            g::ConfigureStripChart(m, static_cast<int>(m.traces.size()), value);
            break;
        case ATTR_NUM_TRACES:
            if (value < 1)
                return UIE_BAD_ARGUMENT;
            g::ConfigureStripChart(m, value, m.points_per_screen);
            break;
        case ATTR_PLOT_BGCOLOR: m.plot_background = Colour(value); break;
        case ATTR_GRID_COLOR: m.grid_color = Colour(value); break;
        case ATTR_GRAPH_BGCOLOR: m.frame_color = Colour(value); break;
        case ATTR_XYLABEL_COLOR: m.label_color = Colour(value); break;
        case ATTR_YGRID_VISIBLE: m.y_axis.grid = value != 0; break;
        case ATTR_XGRID_VISIBLE: m.x_axis.grid = value != 0; break;
        // Precision is pulled into range and not refused: 20 is stored as 15 and -3 as 0. The
        // graph branch below does the same.
        case ATTR_YPRECISION: m.y_axis.precision = std::clamp(value, 0, 15); break;
        case ATTR_XPRECISION: m.x_axis.precision = std::clamp(value, 0, 15); break;
        case ATTR_YDIVISIONS: m.y_axis.divisions = value; break;
        case ATTR_XDIVISIONS: m.x_axis.divisions = value; break;
        default: return std::nullopt;
        }
        s->ModelChanged();
        return 0;
    }
    g::GraphWidget* w = GraphWidgetOf(c);
    if (w == nullptr)
        return std::nullopt;
    g::Graph& m = w->model();
    g::Axis& x = g::GetAxis(m, g::AxisId::x);
    // Y attributes act on whichever Y axis is active at the time of the call. To reach the right
    // axis a caller first sets ATTR_ACTIVE_YAXIS, and the choice holds for later calls until it is
    // set again.
    g::Axis& y = g::GetAxis(m, m.active_y);
    switch (attribute) {
    case ATTR_PLOT_BGCOLOR: m.plot_background = Colour(value); break;
    case ATTR_GRID_COLOR: m.grid_color = Colour(value); break;
    case ATTR_GRAPH_BGCOLOR: m.frame_color = Colour(value); break;
    case ATTR_XYLABEL_COLOR: m.label_color = Colour(value); break;
    case ATTR_XLABEL_VISIBLE: x.labels_visible = value != 0; break;
    case ATTR_YLABEL_VISIBLE:
        y.labels_visible = value != 0;
        // Label visibility of the right axis also switches the model's flag for the axis as a
        // whole. The left axis has no such flag here.
        if (m.active_y == g::AxisId::right_y)
            m.right_axis_visible = value != 0;
        break;
    case ATTR_XFORMAT:
    case ATTR_YFORMAT:
        if (!ValidFormat(value))
            return UIE_BAD_ARGUMENT;
        (attribute == ATTR_XFORMAT ? x : y).format = static_cast<g::LabelFormat>(value);
        break;
    // Zero and negative counts are all stored as -1, so a caller who sets 0 or -5 reads -1 back.
    case ATTR_XDIVISIONS: x.divisions = value <= 0 ? -1 : value; break;
    case ATTR_YDIVISIONS: y.divisions = value <= 0 ? -1 : value; break;
    case ATTR_XPRECISION: x.precision = std::clamp(value, 0, 15); break;
    case ATTR_YPRECISION: y.precision = std::clamp(value, 0, 15); break;
    case ATTR_XGRID_VISIBLE: x.grid = value != 0; break;
    case ATTR_YGRID_VISIBLE: y.grid = value != 0; break;
    case ATTR_XFINE_GRID_VISIBLE: x.fine_grid = value != 0; break;
    case ATTR_YFINE_GRID_VISIBLE: y.fine_grid = value != 0; break;
    // Just the step to a logarithmic axis with manual limits is tested. A manual range of 0 to 10
    // is refused and 0.1 to 10 is accepted; an autoscaled axis is passed to the model untested.
    // SetAxisRange holds to the same rule when limits change on an axis that is already
    // logarithmic.
    case ATTR_XMAP_MODE:
    case ATTR_YMAP_MODE: {
        const g::AxisId id = attribute == ATTR_XMAP_MODE ? g::AxisId::x : m.active_y;
        const g::Axis& a = g::GetAxis(m, id);
        // A manual range that reaches zero or below has no logarithm.
        if (value == VAL_LOG && !a.autoscale && a.manual_min <= 0.0)
            return UIE_INVALID_AXIS_RANGE;
        g::SetAxisLog(m, id, value == VAL_LOG);
        break;
    }
    case ATTR_XUSE_LABEL_STRINGS: x.use_label_strings = value != 0; break;
    case ATTR_YUSE_LABEL_STRINGS: y.use_label_strings = value != 0; break;
    case ATTR_LEGEND_VISIBLE: m.legend.visible = value != 0; break;
    // The position comes in panel coordinates and is stored relative to the graph. With the graph
    // at x 100, a value of 130 is stored as 30. A negative value is stored as -1, which is not a
    // position and is returned as it is by the getter.
    case ATTR_LEGEND_LEFT: m.legend.left = value < 0 ? -1 : value - w->x(); break;
    case ATTR_LEGEND_TOP: m.legend.top = value < 0 ? -1 : value - w->y(); break;
    case ATTR_LEGEND_EDITABLE: m.legend.editable = value != 0; break;
    // Zero is allowed and leaves the graph without cursors; GetActiveGraphCursor then answers
    // UIE_INVALID_CURSOR.
    case ATTR_NUM_CURSORS:
        if (value < 0)
            return UIE_BAD_ARGUMENT;
        g::SetCursorCount(m, value);
        break;
    case ATTR_ENABLE_ZOOM_AND_PAN: m.zoom_enabled = value != 0; break;
    case ATTR_ZOOM_STYLE:
        if (value < VAL_ZOOM_AROUND_PT || value > VAL_ZOOM_YAXIS)
            return UIE_BAD_ARGUMENT;
        m.zoom_style = static_cast<g::ZoomStyle>(value);
        break;
    // This is a setting of the widget and not of the model, so it returns without going through
    // ModelChanged.
    case ATTR_REFRESH_GRAPH:
        w->SetAutoRefresh(value != 0);
        return 0;
    // The shape is applied to the widget and also noted in graphKept, which is where the getter
    // reads it from.
    case ATTR_MOUSE_CURSOR:
        w->SetPointerShape(value);
        c.graphKept[attribute] = value;
        return 0;
    // The four plot area attributes go through FixedPlotArea so that changing one edge does not
    // let the others move. Width and height are held at 1 or more, so the area cannot become
    // empty.
    case ATTR_PLOT_AREA_WIDTH: FixedPlotArea(m).width = std::max(1, value); break;
    case ATTR_PLOT_AREA_HEIGHT: FixedPlotArea(m).height = std::max(1, value); break;
    case ATTR_PLOT_AREA_TOP: FixedPlotArea(m).top = value; break;
    case ATTR_PLOT_AREA_LEFT: FixedPlotArea(m).left = value; break;
    // Selects the axis that later Y attributes, the Y part of SetAxisRange and the conversion in
    // GetGraphCoordsFromPoint work on. It has to be set before those calls. It returns without a
    // redraw.
    case ATTR_ACTIVE_YAXIS:
        if (value != VAL_LEFT_YAXIS && value != VAL_RIGHT_YAXIS)
            return UIE_BAD_ARGUMENT;
        m.active_y = AxisOf(value);
        return 0;
    // These values are kept per control so that they can be read back. The model is not touched,
    // so there is nothing to redraw.
    case ATTR_GRAPH_KEPT_1139:
    case ATTR_GRAPH_KEPT_1142:
    case ATTR_GRAPH_KEPT_1143:
    case ATTR_GRAPH_KEPT_1144:
    case ATTR_GRAPH_KEPT_1151:
    case ATTR_GRAPH_KEPT_1157:
    case ATTR_GRAPH_KEPT_1173: c.graphKept[attribute] = value; return 0;
    default: return std::nullopt;
    }
    w->ModelChanged();
    return 0;
}

// Reads what SetGraphIntAttribute stores, with the same meaning of an empty result. The caller's
// value is written on success alone; for an unknown attribute it keeps what it held.
std::optional<int> GetGraphIntAttribute(const Control& c, int attribute, int* value)
{
    int v = 0;
    if (g::StripChartWidget* s = StripWidgetOf(c)) {
        const g::StripChart& m = s->model();
        switch (attribute) {
        case ATTR_POINTS_PER_SCREEN: v = m.points_per_screen; break;
        case ATTR_NUM_TRACES: v = static_cast<int>(m.traces.size()); break;
        case ATTR_PLOT_BGCOLOR: v = static_cast<int>(m.plot_background); break;
        case ATTR_GRID_COLOR: v = static_cast<int>(m.grid_color); break;
        case ATTR_YPRECISION: v = m.y_axis.precision; break;
        default: return std::nullopt;
        }
        *value = v;
        return 0;
    }
    g::GraphWidget* w = GraphWidgetOf(c);
    if (w == nullptr)
        return std::nullopt;
    const g::Graph& m = w->model();
    const g::Axis& x = g::GetAxis(m, g::AxisId::x);
    const g::Axis& y = g::GetAxis(m, m.active_y);
    // Computed by the model on each call, so the plot area can be read whether or not its edges
    // were ever set by hand.
    const g::Rect area = g::PlotArea(m);
    switch (attribute) {
    case ATTR_PLOT_BGCOLOR: v = static_cast<int>(m.plot_background); break;
    case ATTR_GRID_COLOR: v = static_cast<int>(m.grid_color); break;
    case ATTR_GRAPH_BGCOLOR: v = static_cast<int>(m.frame_color); break;
    case ATTR_XYLABEL_COLOR: v = static_cast<int>(m.label_color); break;
    case ATTR_XLABEL_VISIBLE: v = x.labels_visible; break;
    case ATTR_YLABEL_VISIBLE: v = y.labels_visible; break;
    case ATTR_XFORMAT: v = static_cast<int>(x.format); break;
    case ATTR_YFORMAT: v = static_cast<int>(y.format); break;
    case ATTR_XDIVISIONS: v = x.divisions; break;
    case ATTR_YDIVISIONS: v = y.divisions; break;
    case ATTR_XPRECISION: v = x.precision; break;
    case ATTR_YPRECISION: v = y.precision; break;
    case ATTR_XGRID_VISIBLE: v = x.grid; break;
    case ATTR_YGRID_VISIBLE: v = y.grid; break;
    case ATTR_XFINE_GRID_VISIBLE: v = x.fine_grid; break;
    case ATTR_YFINE_GRID_VISIBLE: v = y.fine_grid; break;
    case ATTR_XMAP_MODE: v = x.log ? VAL_LOG : VAL_LINEAR; break;
    case ATTR_YMAP_MODE: v = y.log ? VAL_LOG : VAL_LINEAR; break;
    case ATTR_XUSE_LABEL_STRINGS: v = x.use_label_strings; break;
    case ATTR_YUSE_LABEL_STRINGS: v = y.use_label_strings; break;
    case ATTR_LEGEND_VISIBLE: v = m.legend.visible; break;
    // Reverses the shift made by the setter: a stored 30 on a graph at x 100 reads as 130. The -1
    // must not be shifted, or it would look like a real position.
    case ATTR_LEGEND_LEFT: v = m.legend.left < 0 ? -1 : m.legend.left + w->x(); break;
    case ATTR_LEGEND_TOP: v = m.legend.top < 0 ? -1 : m.legend.top + w->y(); break;
    case ATTR_LEGEND_EDITABLE: v = m.legend.editable; break;
    case ATTR_NUM_CURSORS: v = static_cast<int>(m.cursors.size()); break;
    case ATTR_ENABLE_ZOOM_AND_PAN: v = m.zoom_enabled; break;
    case ATTR_ZOOM_STYLE: v = static_cast<int>(m.zoom_style); break;
    case ATTR_REFRESH_GRAPH: v = w->AutoRefresh(); break;
    case ATTR_PLOT_AREA_WIDTH: v = area.width; break;
    case ATTR_PLOT_AREA_HEIGHT: v = area.height; break;
    case ATTR_PLOT_AREA_TOP: v = area.top; break;
    case ATTR_PLOT_AREA_LEFT: v = area.left; break;
    case ATTR_ACTIVE_YAXIS: v = static_cast<int>(m.active_y); break;
    case ATTR_MOUSE_CURSOR:
    case ATTR_GRAPH_KEPT_1139:
    case ATTR_GRAPH_KEPT_1142:
    case ATTR_GRAPH_KEPT_1143:
    case ATTR_GRAPH_KEPT_1144:
    case ATTR_GRAPH_KEPT_1151:
    case ATTR_GRAPH_KEPT_1157:
    case ATTR_GRAPH_KEPT_1173: {
        // An attribute that was not set reads as 0. The find also avoids adding an entry, which a
        // lookup with square brackets would do.
        auto it = c.graphKept.find(attribute);
        v = it == c.graphKept.end() ? 0 : it->second;
        break;
    }
    default: return std::nullopt;
    }
    *value = v;
    return 0;
}

// Handles the two axis offsets of a graph and nothing else; other attributes and other controls
// give the empty result. The Y offset goes to the active Y axis.
std::optional<int> SetGraphDoubleAttribute(Control& c, int attribute, double value)
{
    g::GraphWidget* w = GraphWidgetOf(c);
    if (w == nullptr || (attribute != ATTR_XAXIS_OFFSET && attribute != ATTR_YAXIS_OFFSET))
        return std::nullopt;
    g::Graph& m = w->model();
    g::GetAxis(m, attribute == ATTR_XAXIS_OFFSET ? g::AxisId::x : m.active_y).offset = value;
    w->ModelChanged();
    return 0;
}

// Mirror of SetGraphDoubleAttribute. The Y offset is that of the axis active now, which need not
// be the one active when an offset was set.
std::optional<int> GetGraphDoubleAttribute(const Control& c, int attribute, double* value)
{
    g::GraphWidget* w = GraphWidgetOf(c);
    if (w == nullptr || (attribute != ATTR_XAXIS_OFFSET && attribute != ATTR_YAXIS_OFFSET))
        return std::nullopt;
    const g::Graph& m = w->model();
    *value = g::GetAxis(m, attribute == ATTR_XAXIS_OFFSET ? g::AxisId::x : m.active_y).offset;
    return 0;
}

// Sets the text attributes of a graph: title, axis names, time format and font. Y goes to the
// active axis, and an unknown attribute leaves before the redraw.
std::optional<int> SetGraphTextAttribute(Control& c, int attribute, const std::string& value)
{
    g::GraphWidget* w = GraphWidgetOf(c);
    if (w == nullptr)
        return std::nullopt;
    g::Graph& m = w->model();
    switch (attribute) {
    // Both attributes name the same text. It is written to the control's label and to the model's
    // title so that the two do not drift apart.
    case ATTR_LABEL_TEXT:
    case ATTR_GRAPH_TITLE:
        c.labelText = value;
        m.title = value;
        break;
    case ATTR_XNAME: g::GetAxis(m, g::AxisId::x).name = value; break;
    case ATTR_YNAME: g::GetAxis(m, m.active_y).name = value; break;
    case ATTR_XTIME_FORMAT: g::GetAxis(m, g::AxisId::x).time_format = value; break;
    // Starting from the widget's current font changes the family and keeps size and weight.
    // GetGraphTextSize measures with this same widget font.
    case ATTR_AXIS_LABEL_FONT: {
        QFont f = w->font();
        f.setFamily(Q(value));
        w->setFont(f);
        break;
    }
    default: return std::nullopt;
    }
    w->ModelChanged();
    return 0;
}

// Reads the texts kept in the model and the font family kept in the widget. The string is written
// just for the attributes listed, so an empty result leaves it alone.
std::optional<int> GetGraphTextAttribute(const Control& c, int attribute, std::string* value)
{
    g::GraphWidget* w = GraphWidgetOf(c);
    if (w == nullptr)
        return std::nullopt;
    const g::Graph& m = w->model();
    switch (attribute) {
    case ATTR_XNAME: *value = g::GetAxis(m, g::AxisId::x).name; break;
    case ATTR_YNAME: *value = g::GetAxis(m, m.active_y).name; break;
    case ATTR_XTIME_FORMAT: *value = g::GetAxis(m, g::AxisId::x).time_format; break;
    case ATTR_AXIS_LABEL_FONT: *value = U(w->font().family()); break;
    default: return std::nullopt;
    }
    return 0;
}

} // namespace ui_detail

using namespace ui_detail;

int GetMouseEventModifiers()
{
    // The variable belongs to the user-interface thread, so the read is carried out there while
    // the caller waits.
    return Ask([] { return GetMouseEventModifiersOnUi(); });
}

// ---------------------------------------------------------------------------
// Plots.

int PlotXY(int panel, int control, const double* xArray, const double* yArray, int numberOfPoints, int xType,
           int yType, int plotStyle, int pointStyle, int lineStyle, int pointFrequency, int color)
{
    // The value types are tested before the pointers and counts, so a call with several wrong
    // arguments reports the type first.
    if (xType != VAL_DOUBLE || yType != VAL_DOUBLE)
        return UIE_BAD_VALUE_TYPE;
    if (xArray == nullptr || yArray == nullptr || numberOfPoints <= 0 || !ValidLook(plotStyle, pointStyle, lineStyle))
        return UIE_BAD_ARGUMENT;
    const auto n = static_cast<std::size_t>(numberOfPoints);
    const g::PlotLook look = Look(plotStyle, pointStyle, lineStyle, pointFrequency, color);
    // The spans point straight into the caller's arrays. That holds because AddPlot does not
    // return before the model has taken the points, so the arrays have to stay unchanged just for
    // the length of the call.
    return AddPlot(panel, control, [&](g::Graph& m) {
        return g::PlotXY(m, std::span(xArray, n), std::span(yArray, n), look);
    });
}

int PlotY(int panel, int control, const double* yArray, int numberOfPoints, int yType, int plotStyle, int pointStyle,
          int lineStyle, int pointFrequency, int color)
{
    // A plot of Y values alone is a waveform with gain 1, offset 0, start 0 and step 1: the first
    // value lies at x 0 and the third at x 2.
    return PlotWaveform(panel, control, yArray, numberOfPoints, yType, 1.0, 0.0, 0.0, 1.0, plotStyle, pointStyle,
                        lineStyle, pointFrequency, color);
}

int PlotWaveform(int panel, int control, const double* yArray, int numberOfPoints, int yType, double yGain,
                 double yOffset, double initialX, double xIncrement, int plotStyle, int pointStyle, int lineStyle,
                 int pointFrequency, int color)
{
    if (yType != VAL_DOUBLE)
        return UIE_BAD_VALUE_TYPE;
    if (yArray == nullptr || numberOfPoints <= 0 || !ValidLook(plotStyle, pointStyle, lineStyle))
        return UIE_BAD_ARGUMENT;
    const auto n = static_cast<std::size_t>(numberOfPoints);
    const g::PlotLook look = Look(plotStyle, pointStyle, lineStyle, pointFrequency, color);
    // Holds the scaled values and has to outlive the AddPlot call below, because ys may point into
    // it.
    std::vector<double> scaled;
    std::span<const double> ys(yArray, n);
    // With gain 1 and offset 0 the caller's array is used directly and nothing is copied.
    // Otherwise each value is multiplied first and shifted afterwards: gain 2 and offset 1 turn 3
    // into 7.
    if (yGain != 1.0 || yOffset != 0.0) {
        scaled.resize(n);
        std::transform(ys.begin(), ys.end(), scaled.begin(), [&](double v) { return v * yGain + yOffset; });
        ys = scaled;
    }
    return AddPlot(panel, control, [&](g::Graph& m) { return g::PlotWaveform(m, ys, initialX, xIncrement, look); });
}

// The coordinates go to the model unchecked. The colour goes through Colour, unlike in PlotXY, so
// VAL_TRANSPARENT is kept as such.
int PlotLine(int panel, int control, double x1, double y1, double x2, double y2, int color)
{
    return AddPlot(panel, control, [=](g::Graph& m) { return g::PlotLine(m, x1, y1, x2, y2, Colour(color)); });
}

// Outline and fill are converted separately, so a rectangle can have a transparent fill with a
// visible outline, or the reverse.
int PlotRectangle(int panel, int control, double x1, double y1, double x2, double y2, int color, int fillColor)
{
    return AddPlot(panel, control,
                   [=](g::Graph& m) { return g::PlotRectangle(m, x1, y1, x2, y2, Colour(color), Colour(fillColor)); });
}

int PlotPoint(int panel, int control, double x, double y, int pointStyle, int color)
{
    // The point style is the one argument with a limited range here, so it is tested alone and
    // before waiting for the user-interface thread.
    if (pointStyle < 0 || pointStyle >= g::kPointStyleCount)
        return UIE_BAD_ARGUMENT;
    return AddPlot(panel, control, [=](g::Graph& m) { return g::PlotPoint(m, x, y, pointStyle, Colour(color)); });
}

int PlotText(int panel, int control, double x, double y, const char* text, const char* font, int textColor,
             int backgroundColor)
{
    const std::string t = text != nullptr ? text : "";
    std::string f = font != nullptr ? font : "";
    // The standard font is stored as an empty name. GetPlotAttribute turns an empty name back into
    // VAL_APP_META_FONT, so callers do not see the difference.
    if (f == VAL_APP_META_FONT)
        f.clear();
    return AddPlot(panel, control, [&](g::Graph& m) {
        return g::PlotText(m, x, y, t, f, 0, Colour(textColor), Colour(backgroundColor));
    });
}

int GetGraphTextSize(int panel, int control, const char* text, const char* font, int* height, int* width)
{
    const std::string t = text != nullptr ? text : "";
    std::string f = font != nullptr ? font : "";
    if (f == VAL_APP_META_FONT)
        f.clear();
    return Ask([=] {
        return OnGraph(panel, control, [&](Control&, g::GraphWidget& w) {
            // The widget's own font is the third input to the measurement, which is why a panel
            // and a graph control have to be named although nothing is drawn.
            const QSizeF size = g::AnnotationSize(t, f, w.font());
            // Sizes are rounded up so that the text fits into the whole pixels reported: 12.2
            // becomes 13. Either result pointer may be null when that side is not wanted.
            if (height != nullptr)
                *height = static_cast<int>(std::ceil(size.height()));
            if (width != nullptr)
                *width = static_cast<int>(std::ceil(size.width()));
            return 0;
        });
    });
}

int DeleteGraphPlot(int panel, int control, int plotHandle, int refresh)
{
    return PostToUi([=] {
        return OnGraph(panel, control, [&](Control&, g::GraphWidget& w) {
            // The refresh choice matters only when a plot was really removed; an invalid handle
            // returns its error and the display is left alone.
            const int r = FromStatus(g::DeletePlot(w.model(), plotHandle));
            if (r == 0)
                Redraw(w, refresh);
            return r;
        });
    });
}

namespace {

// Changes one whole-number property of a plot. A result of 0 tells the caller to redraw; an error
// means the plot is as it was, because each test comes before its assignment.
int SetPlotInt(g::Plot& p, int attribute, int value)
{
    switch (attribute) {
    case ATTR_TRACE_COLOR: p.look.color = Colour(value); break;
    case ATTR_PLOT_STYLE:
        if (value < 0 || value >= g::kPlotStyleCount)
            return UIE_BAD_ARGUMENT;
        p.look.plot_style = value;
        break;
    case ATTR_TRACE_POINT_STYLE:
        if (value < 0 || value >= g::kPointStyleCount)
            return UIE_BAD_ARGUMENT;
        p.look.point_style = value;
        break;
    case ATTR_LINE_STYLE:
        if (value < VAL_SOLID || value > VAL_DASH_DOT_DOT)
            return UIE_BAD_ARGUMENT;
        p.look.line_style = value;
        break;
    // Thickness and point frequency are raised to at least 1 without an error, whereas style
    // numbers out of range are refused.
    case ATTR_PLOT_THICKNESS: p.look.line_width = std::max(1, value); break;
    case ATTR_PLOT_POINT_FREQ: p.look.point_frequency = std::max(1, value); break;
    case ATTR_PLOT_LG_VISIBLE: p.look.in_legend = value != 0; break;
    case ATTR_PLOT_YAXIS:
        // The X axis is a valid AxisId but not a valid home for a plot's Y values, so the two Y
        // axes are tested for by name before the cast.
        if (value != VAL_LEFT_YAXIS && value != VAL_RIGHT_YAXIS)
            return UIE_BAD_ARGUMENT;
        p.y_axis = static_cast<g::AxisId>(value);
        break;
    case ATTR_PLOT_TEXT_BGCOLOR: p.text_background = Colour(value); break;
    case ATTR_TEXT_POINT_SIZE: p.font_size = std::max(0, value); break;
    default: return UIE_BAD_ATTRIBUTE;
    }
    return 0;
}

// Reads one whole-number property of a plot. ATTR_NUM_POINTS is answered here but not accepted by
// SetPlotInt, since the count follows from the plot's data.
int GetPlotInt(const g::Plot& p, int attribute, int* value)
{
    switch (attribute) {
    case ATTR_TRACE_COLOR: *value = static_cast<int>(p.look.color); break;
    case ATTR_PLOT_STYLE: *value = p.look.plot_style; break;
    case ATTR_TRACE_POINT_STYLE: *value = p.look.point_style; break;
    case ATTR_LINE_STYLE: *value = p.look.line_style; break;
    case ATTR_PLOT_THICKNESS: *value = p.look.line_width; break;
    case ATTR_PLOT_POINT_FREQ: *value = p.look.point_frequency; break;
    case ATTR_PLOT_LG_VISIBLE: *value = p.look.in_legend; break;
    case ATTR_PLOT_YAXIS: *value = static_cast<int>(p.y_axis); break;
    case ATTR_PLOT_TEXT_BGCOLOR: *value = static_cast<int>(p.text_background); break;
    case ATTR_TEXT_POINT_SIZE: *value = p.font_size; break;
    case ATTR_NUM_POINTS: *value = static_cast<int>(g::PointCount(p)); break;
    default: return UIE_BAD_ATTRIBUTE;
    }
    return 0;
}

template <class Fn>
int OnPlot(int panel, int control, int plotHandle, Fn&& fn)
{
    // Adds the search for the plot to the checks of OnGraph, so errors come in the order panel,
    // control, plot. The reference given to fn points at the model's own plot and should not be
    // kept beyond the call.
    return OnGraph(panel, control, [&](Control&, g::GraphWidget& w) {
        g::Plot* p = g::FindPlot(w.model(), plotHandle);
        return p == nullptr ? UIE_INVALID_PLOT : fn(w, *p);
    });
}

} // namespace

int SetPlotAttribute(int panel, int control, int plotHandle, int attribute, int value)
{
    // The outer lambda copies the arguments and so does not depend on the caller's frame. The
    // inner ones may use references, because they run inside the outer one and refer to its
    // copies.
    return PostToUi([=] {
        return OnPlot(panel, control, plotHandle, [&](g::GraphWidget& w, g::Plot& p) {
            const int r = SetPlotInt(p, attribute, value);
            if (r == 0)
                w.ModelChanged();
            return r;
        });
    });
}

int SetPlotAttribute(int panel, int control, int plotHandle, int attribute, const char* value)
{
    // The text is copied before the work is posted, since the caller's buffer need not last until
    // the user-interface thread gets to it. A null pointer counts as empty text.
    const std::string text = value != nullptr ? value : "";
    return PostToUi([=] {
        return OnPlot(panel, control, plotHandle, [&](g::GraphWidget& w, g::Plot& p) {
            // Legend text and font are the two texts a plot has. The standard font is stored as an
            // empty name, as PlotText does.
            if (attribute == ATTR_PLOT_LG_TEXT)
                p.look.legend_text = text;
            else if (attribute == ATTR_PLOT_FONT)
                p.font = text == VAL_APP_META_FONT ? std::string() : text;
            else
                return UIE_BAD_ATTRIBUTE;
            w.ModelChanged();
            return 0;
        });
    });
}

int GetPlotAttribute(int panel, int control, int plotHandle, int attribute, int* value)
{
    return Ask([=] {
        return OnPlot(panel, control, plotHandle, [&](g::GraphWidget&, g::Plot& p) {
            int v = 0;
            const int r = GetPlotInt(p, attribute, &v);
            // A null pointer is accepted, which lets a caller test whether a plot exists and has
            // the attribute. The caller's value is untouched on an error.
            if (r == 0 && value != nullptr)
                *value = v;
            return r;
        });
    });
}

int GetPlotAttribute(int panel, int control, int plotHandle, int attribute, std::string* value)
{
    return Ask([=] {
        return OnPlot(panel, control, plotHandle, [&](g::GraphWidget&, g::Plot& p) {
            // The string is written directly, so value must point to one. For another attribute or
            // an unknown plot it keeps its old text.
            if (attribute == ATTR_PLOT_LG_TEXT)
                *value = p.look.legend_text;
            else if (attribute == ATTR_PLOT_FONT)
                *value = p.font.empty() ? VAL_APP_META_FONT : p.font;
            else
                return UIE_BAD_ATTRIBUTE;
            return 0;
        });
    });
}

int GetGraphPlots(int panel, int control, std::vector<int>* plotHandles)
{
    return Ask([=] {
        return OnGraph(panel, control, [&](Control&, g::GraphWidget& w) {
            // Cleared once the graph has been found, so old contents are replaced on success and
            // kept on an error. The handles come in the order of the model's plot list.
            plotHandles->clear();
            for (const g::Plot& p : w.model().plots)
                plotHandles->push_back(p.handle);
            return 0;
        });
    });
}

// Copies a plot's points into the caller's two vectors, replacing what they held. Both pointers
// must be valid.
int GetPlotData(int panel, int control, int plotHandle, std::vector<double>* x, std::vector<double>* y)
{
    return Ask([=] {
        return OnPlot(panel, control, plotHandle, [&](g::GraphWidget&, g::Plot& p) {
            const std::size_t n = g::PointCount(p);
            x->resize(n);
            // X values are asked for point by point through PointX, so this loop does not depend
            // on how the plot keeps them.
            for (std::size_t i = 0; i < n; ++i)
                (*x)[i] = g::PointX(p, i);
            // The smaller of the two counts keeps the range inside the stored values. For a count
            // of 5 with 3 stored values, x would receive 5 entries and y 3, so the two vectors can
            // differ in length.
            y->assign(p.ys.begin(), p.ys.begin() + static_cast<std::ptrdiff_t>(std::min(n, p.ys.size())));
            return 0;
        });
    });
}

// ---------------------------------------------------------------------------
// Axes.

int SetAxisScalingMode(int panel, int control, int axis, int mode, double min, double max)
{
    if (!ValidAxis(axis) || (mode != VAL_MANUAL && mode != VAL_AUTOSCALE))
        return UIE_BAD_ARGUMENT;
    return PostToUi([=] {
        Control* c = FindControl(panel, control);
        if (c == nullptr)
            return ControlError(panel);
        // A strip chart keeps its limits in its own model and is served here. A control that is
        // not one falls through to OnGraph, which also reports a control of the wrong kind.
        if (g::StripChartWidget* s = StripWidgetOf(*c)) {
            if (axis == VAL_XAXIS)
                return UIE_BAD_ARGUMENT;
            // Written as a negated comparison so that a limit that is not a number is refused too,
            // along with equal or reversed limits. In autoscale mode min and max are not looked
            // at.
            if (mode == VAL_MANUAL && !(min < max))
                return UIE_INVALID_AXIS_RANGE;
            g::Axis& a = s->model().y_axis;
            a.autoscale = mode == VAL_AUTOSCALE;
            // Switching to autoscale leaves the earlier manual limits stored in the axis.
            if (mode == VAL_MANUAL) {
                a.manual_min = min;
                a.manual_max = max;
            }
            s->ModelChanged();
            return 0;
        }
        return OnGraph(panel, control, [&](Control&, g::GraphWidget& w) {
            // For a graph the limits are judged by the model, and its status decides whether there
            // is anything to redraw.
            const int r = FromStatus(g::SetAxisScaling(w.model(), AxisOf(axis), mode == VAL_AUTOSCALE, min, max));
            if (r == 0)
                w.ModelChanged();
            return r;
        });
    });
}

int GetAxisScalingMode(int panel, int control, int axis, int* mode, double* min, double* max)
{
    if (!ValidAxis(axis))
        return UIE_BAD_ARGUMENT;
    return Ask([=] {
        Control* c = FindControl(panel, control);
        if (c == nullptr)
            return ControlError(panel);
        g::Range r;
        bool autoscale = false;
        if (g::StripChartWidget* s = StripWidgetOf(*c)) {
            if (axis == VAL_XAXIS)
                return UIE_BAD_ARGUMENT;
            // The range reported is the one in use, in autoscale mode as well, and not simply the
            // limits that were last set by hand. The graph branch does the same through
            // CurrentRange.
            r = g::StripYRange(s->model());
            autoscale = s->model().y_axis.autoscale;
        } else if (g::GraphWidget* w = GraphWidgetOf(*c)) {
            r = g::CurrentRange(w->model(), AxisOf(axis));
            autoscale = g::GetAxis(w->model(), AxisOf(axis)).autoscale;
        } else {
            return UIE_BAD_CONTROL;
        }
        // The three results are optional; a null pointer skips that one.
        if (mode != nullptr)
            *mode = autoscale ? VAL_AUTOSCALE : VAL_MANUAL;
        if (min != nullptr)
            *min = r.min;
        if (max != nullptr)
            *max = r.max;
        return 0;
    });
}

int SetAxisRange(int panel, int control, int xMode, double xMin, double xMax, int yMode, double yMin, double yMax)
{
    // VAL_NO_CHANGE is accepted here but not by SetAxisScalingMode. It leaves that axis with its
    // mode and limits, and its min and max arguments are ignored.
    auto valid = [](int mode) { return mode == VAL_MANUAL || mode == VAL_AUTOSCALE || mode == VAL_NO_CHANGE; };
    if (!valid(xMode) || !valid(yMode))
        return UIE_BAD_ARGUMENT;
    return PostToUi([=] {
        return OnGraph(panel, control, [&](Control&, g::GraphWidget& w) {
            g::Graph& m = w.model();
            // Both ranges are checked before either changes.
            const auto bad = [&](g::AxisId id, int mode, double lo, double hi) {
                // Manual limits must rise, and on a logarithmic axis must start above zero. So 0
                // to 100 is fine on a linear axis and refused on a logarithmic one, while 5 to 5
                // is refused on both.
                return mode == VAL_MANUAL && (!(lo < hi) || (g::GetAxis(m, id).log && lo <= 0.0));
            };
            if (bad(g::AxisId::x, xMode, xMin, xMax) || bad(m.active_y, yMode, yMin, yMax))
                return UIE_INVALID_AXIS_RANGE;
            if (xMode != VAL_NO_CHANGE)
                g::SetAxisScaling(m, g::AxisId::x, xMode == VAL_AUTOSCALE, xMin, xMax);
            // The Y arguments apply to the active Y axis, the same one whose logarithmic setting
            // was tested above.
            if (yMode != VAL_NO_CHANGE)
                g::SetAxisScaling(m, m.active_y, yMode == VAL_AUTOSCALE, yMin, yMax);
            w.ModelChanged();
            return 0;
        });
    });
}

int InsertAxisItem(int panel, int control, int axis, int index, const char* label, double value)
{
    if (!ValidAxis(axis))
        return UIE_BAD_ARGUMENT;
    const std::string text = label != nullptr ? label : "";
    return PostToUi([=] {
        return OnGraph(panel, control, [&](Control&, g::GraphWidget& w) {
            auto& items = g::GetAxis(w.model(), AxisOf(axis)).label_strings;
            // An index of -1 appends, and so does an index equal to the count. With 3 labels, -1
            // to 3 are accepted and 4 is refused.
            if (index < -1 || index > static_cast<int>(items.size()))
                return UIE_INDEX_OUT_OF_RANGE;
            // Labels at and after the index move up by one. Whether the axis shows its labels is a
            // separate setting, ATTR_XUSE_LABEL_STRINGS or ATTR_YUSE_LABEL_STRINGS.
            items.insert(index == -1 ? items.end() : items.begin() + index, g::LabelString{value, text});
            w.ModelChanged();
            return 0;
        });
    });
}

int ClearAxisItems(int panel, int control, int axis)
{
    if (!ValidAxis(axis))
        return UIE_BAD_ARGUMENT;
    return PostToUi([=] {
        return OnGraph(panel, control, [&](Control&, g::GraphWidget& w) {
            // Removes the labels but leaves the setting that tells the axis to use label strings
            // as it was.
            g::GetAxis(w.model(), AxisOf(axis)).label_strings.clear();
            w.ModelChanged();
            return 0;
        });
    });
}

// ---------------------------------------------------------------------------
// Cursors.

namespace {

template <class Fn>
int OnCursor(int panel, int control, int cursor, Fn&& fn)
{
    // Cursor counterpart of OnPlot: after the panel and control checks an unknown cursor number
    // gives UIE_INVALID_CURSOR and fn is not run.
    return OnGraph(panel, control, [&](Control&, g::GraphWidget& w) {
        g::Cursor* c = g::FindCursor(w.model(), cursor);
        return c == nullptr ? UIE_INVALID_CURSOR : fn(w, *c);
    });
}

} // namespace

int SetCursorAttribute(int panel, int control, int cursor, int attribute, int value)
{
    return PostToUi([=] {
        return OnCursor(panel, control, cursor, [&](g::GraphWidget& w, g::Cursor& c) {
            switch (attribute) {
            case ATTR_CURSOR_MODE:
                if (value != VAL_FREE_FORM && value != VAL_SNAP_TO_POINT)
                    return UIE_BAD_ARGUMENT;
                c.mode = static_cast<g::CursorMode>(value);
                // A free cursor is tied to no point, so the link to its last plot is dropped.
                // GetGraphCursorIndex then reports -1 for both plot and point.
                if (c.mode == g::CursorMode::free) {
                    c.plot_handle = -1;
                    c.point_index = -1;
                }
                break;
            case ATTR_CURSOR_COLOR: c.color = Colour(value); break;
            case ATTR_CROSS_HAIR_STYLE:
                // The cross hair styles are tested as one unbroken run of numbers, with
                // VAL_LONG_CROSS and VAL_SHORT_CROSS as its ends.
                if (value < VAL_LONG_CROSS || value > VAL_SHORT_CROSS)
                    return UIE_BAD_ARGUMENT;
                c.cross_hair = value;
                break;
            case ATTR_CURSOR_POINT_STYLE:
                if (value < 0 || value >= g::kPointStyleCount)
                    return UIE_BAD_ARGUMENT;
                c.point_style = value;
                break;
            case ATTR_CURSOR_ENABLED: c.enabled = value != 0; break;
            default: return UIE_BAD_ATTRIBUTE;
            }
            w.ModelChanged();
            return 0;
        });
    });
}

int GetCursorAttribute(int panel, int control, int cursor, int attribute, int* value)
{
    return Ask([=] {
        // The cursor is read in place, and value must point to an int. It is written only for the
        // attributes listed.
        return OnCursor(panel, control, cursor, [&](g::GraphWidget&, g::Cursor& c) {
            switch (attribute) {
            case ATTR_CURSOR_MODE: *value = static_cast<int>(c.mode); break;
            case ATTR_CURSOR_COLOR: *value = static_cast<int>(c.color); break;
            case ATTR_CROSS_HAIR_STYLE: *value = c.cross_hair; break;
            case ATTR_CURSOR_POINT_STYLE: *value = c.point_style; break;
            case ATTR_CURSOR_ENABLED: *value = c.enabled; break;
            default: return UIE_BAD_ATTRIBUTE;
            }
            return 0;
        });
    });
}

int SetGraphCursor(int panel, int control, int cursor, double x, double y)
{
    return PostToUi([=] {
        return OnGraph(panel, control, [&](Control&, g::GraphWidget& w) {
            // The cursor number goes straight to the model, which does its own check; FromStatus
            // turns its refusal into UIE_INVALID_CURSOR.
            const int r = FromStatus(g::SetCursorPosition(w.model(), cursor, x, y));
            if (r == 0)
                w.ModelChanged();
            return r;
        });
    });
}

int GetGraphCursor(int panel, int control, int cursor, double* x, double* y)
{
    return Ask([=] {
        return OnCursor(panel, control, cursor, [&](g::GraphWidget&, g::Cursor& c) {
            if (x != nullptr)
                *x = c.x;
            if (y != nullptr)
                *y = c.y;
            return 0;
        });
    });
}

int SetGraphCursorIndex(int panel, int control, int cursor, int plotHandle, int pointIndex)
{
    // Waits: callers go on to read the cursor and must see the refusal of a
    // point off the screen.
    return Ask([=] {
        return OnGraph(panel, control, [&](Control&, g::GraphWidget& w) {
            // A refusal comes back as the layer's own code, for instance UIE_POINT_OFF_SCREEN, and
            // skips the redraw.
            const int r = FromStatus(g::SetCursorToPoint(w.model(), cursor, plotHandle, pointIndex));
            if (r == 0)
                w.ModelChanged();
            return r;
        });
    });
}

int GetGraphCursorIndex(int panel, int control, int cursor, int* plotHandle, int* pointIndex)
{
    return Ask([=] {
        return OnCursor(panel, control, cursor, [&](g::GraphWidget&, g::Cursor& c) {
            // Both numbers are -1 once the cursor has been switched to free form. Either pointer
            // may be null.
            if (plotHandle != nullptr)
                *plotHandle = c.plot_handle;
            if (pointIndex != nullptr)
                *pointIndex = c.point_index;
            return 0;
        });
    });
}

int SetActiveGraphCursor(int panel, int control, int cursor)
{
    return PostToUi([=] {
        // The cursor itself is not used. Going through OnCursor makes sure that the number exists
        // before it is stored as the active one.
        return OnCursor(panel, control, cursor, [&](g::GraphWidget& w, g::Cursor&) {
            w.model().active_cursor = cursor;
            w.ModelChanged();
            return 0;
        });
    });
}

int GetActiveGraphCursor(int panel, int control, int* cursor)
{
    return Ask([=] {
        return OnGraph(panel, control, [&](Control&, g::GraphWidget& w) {
            // Without cursors the stored number would point at nothing, so an error is returned in
            // its place.
            if (w.model().cursors.empty())
                return UIE_INVALID_CURSOR;
            if (cursor != nullptr)
                *cursor = w.model().active_cursor;
            return 0;
        });
    });
}

int GetGraphCoordsFromPoint(int panel, int control, Point point, double* x, double* y)
{
    return Ask([=] {
        return OnGraph(panel, control, [&](Control&, g::GraphWidget& w) {
            // Panel coordinates to the control's own.
            const double px = point.x - w.x();
            // With the control's top edge at y 40 in the panel, a point at y 100 lies at 60 within
            // the control.
            const double py = point.y - w.y();
            double ax = 0, ay = 0;
            // The Y value is worked out on the active Y axis, so with two Y axes of different
            // range the answer depends on ATTR_ACTIVE_YAXIS.
            const bool inside = g::PointToCoords(w.model(), px, py, w.model().active_y, ax, ay);
            if (x != nullptr)
                *x = ax;
            if (y != nullptr)
                *y = ay;
            // A result of 1 means the point lies inside and 0 means outside; neither is an error.
            // The coordinates are written in both cases, so callers should look at the result
            // before they use them.
            return inside ? 1 : 0;
        });
    });
}

int RefreshGraph(int panel, int control)
{
    return PostToUi([=] {
        // Asks the widget to refresh itself and does not report a change of the model.
        return OnGraph(panel, control, [&](Control&, g::GraphWidget& w) {
            w.Refresh();
            return 0;
        });
    });
}

// ---------------------------------------------------------------------------
// Strip charts.

int PlotStripChart(int panel, int control, const double* array, int numberOfPoints, int startingIndex, int skipCount,
                   int dataType)
{
    if (dataType != VAL_DOUBLE)
        return UIE_BAD_VALUE_TYPE;
    if (array == nullptr || numberOfPoints <= 0 || startingIndex < 0 || skipCount < 0 ||
        startingIndex >= numberOfPoints)
        return UIE_BAD_ARGUMENT;
    // Tested before the values are copied, so a call without an application ends without that
    // work.
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    // The values are copied here so that the caller, often a drawing thread
    // fed by the acquisition, goes on at once.
    std::vector<double> values;
    // Room for the values picked by the loop below. With 10 points, start 1 and skip 2 the loop
    // takes indexes 1, 4 and 7, and (10 - 1) / 3 + 1 reserves 4, one more than needed but not too
    // few.
    values.reserve(static_cast<std::size_t>((numberOfPoints - startingIndex) / (skipCount + 1) + 1));
    for (int i = startingIndex; i < numberOfPoints; i += skipCount + 1)
        values.push_back(array[i]);
    return PostToUi([=, values = std::move(values)] {
        return OnStrip(panel, control, [&](Control&, g::StripChartWidget& w) {
            // The values are handed over as one flat list; how they fall to the traces is up to
            // the model, and its refusal comes back through FromStatus without a redraw.
            const int r = FromStatus(g::AppendStripPoints(w.model(), values));
            if (r == 0)
                w.ModelChanged();
            return r;
        });
    });
}

int ClearStripChart(int panel, int control)
{
    return PostToUi([=] {
        return OnStrip(panel, control, [&](Control&, g::StripChartWidget& w) {
            g::ClearStripChart(w.model());
            w.ModelChanged();
            return 0;
        });
    });
}

int PlotStripChartMark(int panel, int control, const char* text, int color)
{
    const std::string t = text != nullptr ? text : "";
    return PostToUi([=] {
        // The mark's text was copied above, so the caller's buffer is not needed when this runs. A
        // null text gives a mark with empty text.
        return OnStrip(panel, control, [&](Control&, g::StripChartWidget& w) {
            g::AddStripMark(w.model(), t, Colour(color));
            w.ModelChanged();
            return 0;
        });
    });
}

namespace {

template <class Fn>
int OnTrace(int panel, int control, int trace, Fn&& fn)
{
    return OnStrip(panel, control, [&](Control&, g::StripChartWidget& w) {
        auto& traces = w.model().traces;
        // Traces are numbered from 1 for callers and from 0 in the model. With 3 traces, 1 to 3
        // are valid, and trace 3 is element 2 of the list.
        if (trace < 1 || trace > static_cast<int>(traces.size()))
            return UIE_INDEX_OUT_OF_RANGE;
        // The redraw is done here for the callers, so fn has to return 0 when it changed something
        // and an error when it did not.
        const int r = fn(traces[static_cast<std::size_t>(trace - 1)]);
        if (r == 0)
            w.ModelChanged();
        return r;
    });
}

} // namespace

int SetTraceAttribute(int panel, int control, int trace, int attribute, int value)
{
    return PostToUi([=] {
        return OnTrace(panel, control, trace, [&](g::StripTrace& t) {
            switch (attribute) {
            case ATTR_TRACE_COLOR: t.color = Colour(value); break;
            // A line style out of range is pulled to the nearest end for a trace, whereas
            // SetPlotInt refuses it for a plot.
            case ATTR_LINE_STYLE: t.line_style = std::clamp(value, VAL_SOLID, VAL_DASH_DOT_DOT); break;
            case ATTR_PLOT_THICKNESS: t.line_width = std::max(1, value); break;
            case ATTR_TRACE_VISIBLE: t.visible = value != 0; break;
            default: return UIE_BAD_ATTRIBUTE;
            }
            return 0;
        });
    });
}

int SetTraceAttribute(int panel, int control, int trace, int attribute, const char* value)
{
    const std::string text = value != nullptr ? value : "";
    return PostToUi([=] {
        return OnTrace(panel, control, trace, [&](g::StripTrace& t) {
            // The legend text is the one text attribute of a trace, and it is stored as the
            // trace's name.
            if (attribute != ATTR_PLOT_LG_TEXT)
                return UIE_BAD_ATTRIBUTE;
            t.name = text;
            return 0;
        });
    });
}

// ---------------------------------------------------------------------------
// Pictures and printing.

namespace {

// Picture and printing calls have their own status values and so need their own translation. A
// result of 1 for a cancelled print passes through and is not an error, so callers should not
// treat non-zero as failure.
int FromPictureStatus(int status)
{
    switch (status) {
    case g::kPictureWriteError: return UIE_FILE_WRITE;
    case g::kNoPrinter: return UIE_NO_PRINTER;
    default: return status;   // 0 done, 1 cancelled
    }
}

QImage Scaled(const QImage& image, int height, int width)
{
    // With neither size given the picture is returned as it is, without the cost and blur of a
    // scaling step.
    if (height <= 0 && width <= 0)
        return image;
    // A side that is not given keeps its own length, so the proportions can change: a picture 400
    // wide and 300 high with height 150 and width 0 becomes 400 by 150.
    const int w = width > 0 ? width : image.width();
    const int h = height > 0 ? height : image.height();
    return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// What a panel shows: its area with controls and child panels.
QImage PanelPicture(const Panel& p) { return g::WidgetPicture(*p.canvas); }

int Print(const QImage& image, QWidget* parent, const std::string& file, int showDialog)
{
    g::PrintRequest request;
    request.pdf_file = file;
    // The dialog appears when it was asked for, no file was named and there is someone to answer
    // it. The calls wait for the print to end, so a dialog without a person in front of it would
    // hold up the caller.
    request.show_dialog = showDialog != 0 && file.empty() && PersonAtScreen();
    return FromPictureStatus(g::PrintImage(image, parent, request));
}

} // namespace

int SavePanelDisplayToFile(int panel, int flags, Rect area, int imageHeight, int imageWidth, const char* fileName)
{
    (void)flags;
    // An empty name is refused on the calling thread, before a picture is made.
    if (fileName == nullptr || *fileName == '\0')
        return UIE_BAD_ARGUMENT;
    const std::string file = fileName;
    return Ask([=] {
        const Panel* p = FindPanel(panel);
        if (p == nullptr || !p->canvas)
            return UIE_BAD_PANEL;
        const QImage whole = PanelPicture(*p);
        // A negative width or height means up to the far edge: on a panel 800 wide, left 100 with
        // width -1 gives 700.
        const QRect rect(area.left, area.top, area.width < 0 ? whole.width() - area.left : area.width,
                         area.height < 0 ? whole.height() - area.top : area.height);
        // An area that is empty or sticks out of the panel is refused and not trimmed, so the
        // picture saved covers exactly what was asked for.
        if (rect.isEmpty() || !whole.rect().contains(rect))
            return UIE_BAD_ARGUMENT;
        // The area is cut out before scaling, so imageHeight and imageWidth give the size of the
        // cut-out part and not of the whole panel.
        return FromPictureStatus(g::SaveImageBmp(Scaled(whole.copy(rect), imageHeight, imageWidth), file));
    });
}

int SaveCtrlDisplayToFile(int panel, int control, int flags, int imageHeight, int imageWidth, const char* fileName)
{
    (void)flags;
    if (fileName == nullptr || *fileName == '\0')
        return UIE_BAD_ARGUMENT;
    const std::string file = fileName;
    return Ask([=] {
        Control* c = FindControl(panel, control);
        // A control can exist without a widget. As the panel was found in that case, ControlError
        // reports it as a bad control.
        if (c == nullptr || !c->widget)
            return ControlError(panel);
        // Called for their side effect: they copy the widget's size into its model, which a hidden
        // graph or strip chart has not done yet, so that the picture is drawn at the right size.
        // For other controls they do nothing.
        GraphWidgetOf(*c);
        StripWidgetOf(*c);
        return FromPictureStatus(
            g::SaveImageBmp(Scaled(g::WidgetPicture(*c->widget), imageHeight, imageWidth), file));
    });
}

int PrintPanel(int panel, const char* outputFile, int scope, int area, int showDialog)
{
    (void)scope;
    (void)area;
    const std::string file = outputFile != nullptr ? outputFile : "";
    return Ask([=] {
        const Panel* p = FindPanel(panel);
        if (p == nullptr || !p->canvas)
            return UIE_BAD_PANEL;
        // The panel's window is passed as the parent for the print dialog. A file name given by
        // the caller sends the output to that file and rules the dialog out.
        return Print(PanelPicture(*p), p->window, file, showDialog);
    });
}

int PrintCtrl(int panel, int control, const char* outputFile, int scaling, int showDialog)
{
    (void)scaling;
    const std::string file = outputFile != nullptr ? outputFile : "";
    return Ask([=] {
        Control* c = FindControl(panel, control);
        if (c == nullptr || !c->widget)
            return ControlError(panel);
        // Brings a hidden graph's model up to its current size before the picture is taken; the
        // returned pointer is not needed.
        GraphWidgetOf(*c);
        // The control's top-level window serves as the parent, the counterpart of p->window in
        // PrintPanel.
        return Print(g::WidgetPicture(*c->widget), c->widget->window(), file, showDialog);
    });
}
