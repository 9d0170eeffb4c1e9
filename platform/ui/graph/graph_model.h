// The graph control's state, without any toolkit: plots with their full data,
// three axes, the plot area and pixel <-> axis conversion, cursors, the legend
// and the per-column min/max reduction used to draw large plots.
//
// The user-interface layer keeps one Graph per graph control and forwards its
// plotting, axis and cursor calls to the functions below; graph_widget.h shows
// a Graph on the screen. Nothing here locks: the layer calls it from the
// user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui_graph {

using Rgb = std::uint32_t;                     // 0xRRGGBB
inline constexpr Rgb kTransparent = 0x1000000;  // fill and text background "none"

// Results of the functions below: 0 or a positive value (a plot handle) on
// success, one of these on failure.
enum Status : int {
  kOk = 0,
  kInvalidPlot = -1,      // no plot with this handle
  kInvalidRange = -2,     // min >= max, or min <= 0 on a logarithmic axis
  kInvalidCursor = -3,    // cursor number outside 1 .. cursor count
  kInvalidIndex = -4,     // point index outside the plot's data
  kPointOffScreen = -5,   // the point lies outside the current axis ranges
  kInvalidArgument = -6,  // mismatched array sizes, empty data, unknown code
};

// Event numbers a graph reports to its control callback (eventData1 and
// eventData2 in GraphEvent). Mouse events carry the pointer position on the
// panel: data1 the vertical, data2 the horizontal coordinate.
enum Event : int {
  kEventCommit = 1,            // a cursor was released after a drag or key move
  kEventValueChanged = 2,      // a cursor is being moved
  kEventLeftClick = 3,         // left button down
  kEventLeftDoubleClick = 4,
  kEventRightClick = 5,        // right button down
  kEventKeyPress = 7,          // data1: key code (see KeyCode), data2: 0
  kEventLegendChange = 42,     // data1: plot handle, data2: kLegendTextEdited or kLegendAttributeChanged
  kEventZoom = 43,             // the user zoomed or panned with the mouse
  kEventAxisValueChanged = 44, // data1: axis (0 X, 1 left Y, 2 right Y)
  kEventMouseMove = 14000,
  kEventLeftButtonDown = 14001,
  kEventLeftButtonUp = 14002,
  kEventRightButtonDown = 14003,
  kEventRightButtonUp = 14004,
};
inline constexpr int kLegendTextEdited = -18;
inline constexpr int kLegendAttributeChanged = -19;

// Virtual key codes in kEventKeyPress (printable keys report their character).
// They are the user-interface layer's key codes (VAL_..._VKEY of userint.h),
// so the layer passes them on unchanged.
enum KeyCode : int {
  kKeyLeft = 0x0900, kKeyRight = 0x0E00, kKeyUp = 0x0700, kKeyDown = 0x0800,
  kKeyPageUp = 0x0500, kKeyPageDown = 0x0600, kKeyHome = 0x0C00, kKeyEnd = 0x0D00,
  kKeyBackspace = 0x0100, kKeyTab = 0x0200, kKeyEnter = 0x0300, kKeyEscape = 0x0400,
  kKeyInsert = 0x0A00, kKeyDelete = 0x0B00,
  kKeyF1 = 0x0F00,  // F1..F12 follow at steps of 0x0100
};

enum class AxisId : int { x = 0, left_y = 1, right_y = 2 };

// Label formats of an axis, by the codes of the user-interface layer. The two
// time formats print the axis value plus the axis offset with the axis' time
// format.
enum class LabelFormat : int {
  fixed = 0xFFF0,        // "precision" decimals
  exponential = 0xFFF1,  // d.ddde+xx with "precision" decimals
  relative_time = 0xFFF4,
  absolute_time = 0xFFF3,
};

struct LabelString {
  double value = 0.0;
  std::string text;
};

struct Axis {
  bool autoscale = true;
  double manual_min = 0.0;  // the range last set by hand
  double manual_max = 10.0;
  bool log = false;
  bool grid = false;
  bool fine_grid = false;
  int divisions = -1;  // number of divisions, -1 automatic
  int precision = 2;
  LabelFormat format = LabelFormat::fixed;
  std::string time_format = "%H:%M:%S";
  double offset = 0.0;  // added to a value before it is labelled
  bool use_label_strings = false;
  std::vector<LabelString> label_strings;
  std::string name;
  bool labels_visible = true;
};

enum PlotStyle : int {
  kThinLine = 0, kConnectedPoints = 1, kScatter = 2, kVerticalBar = 3, kHorizontalBar = 4,
  kFatLine = 5, kThinStep = 6, kFatStep = 7, kBaseZeroVerticalBar = 8, kBaseZeroHorizontalBar = 9,
};
inline constexpr int kPlotStyleCount = 10;

// Point styles; the codes are the ones plug-ins and settings hand over.
enum PointStyle : int {
  kEmptySquare = 0, kSolidSquare = 1, kAsterisk = 2, kDottedEmptySquare = 3, kDottedSolidSquare = 4,
  kSolidDiamond = 5, kEmptySquareWithX = 6, kEmptySquareWithCross = 7, kBoldX = 8,
  kSmallSolidSquare = 9, kSimpleDot = 10, kEmptyCircle = 11, kSolidCircle = 12,
  kDottedSolidCircle = 13, kBoldCross = 14, kCross = 15, kSmallCross = 16, kX = 17, kSmallX = 18,
  kDottedEmptyCircle = 19, kEmptyDiamond = 20, kEmptyTriangle = 21, kSolidTriangle = 22,
  kNoPoint = 23,
};
inline constexpr int kPointStyleCount = 24;

enum LineStyle : int { kSolid = 0, kDash = 1, kDot = 2, kDashDot = 3, kDashDotDot = 4 };

enum class PlotKind { xy, waveform, line, rectangle, point, text };

// What every plot carries besides its data.
struct PlotLook {
  int plot_style = kThinLine;
  int point_style = kEmptySquare;
  int line_style = kSolid;
  int line_width = 1;
  Rgb color = 0xFF0000;
  int point_frequency = 1;  // every n-th point gets its point style drawn
  std::string legend_text;
  bool in_legend = true;
};

struct Plot {
  int handle = 0;
  PlotKind kind = PlotKind::xy;
  AxisId y_axis = AxisId::left_y;
  PlotLook look;
  // xy, line, rectangle, point, text: the points; waveform: ys only.
  std::vector<double> xs;
  std::vector<double> ys;
  double x0 = 0.0;  // waveform: X of ys[0] and the step between points
  double dx = 1.0;
  bool x_sorted = true;  // xy: X never decreases (found once when plotted)
  // Data bounds, found once when plotted, for autoscaling.
  double x_lo = 0.0, x_hi = 0.0, y_lo = 0.0, y_hi = 0.0;
  double x_lo_positive = 0.0, y_lo_positive = 0.0;  // 0 when no positive value
  bool has_bounds = false;
  // Annotations.
  Rgb fill_color = kTransparent;  // rectangle
  std::string text;               // text
  std::string font;               // text: family, empty for the default
  int font_size = 0;              // text: points, 0 for the default
  Rgb text_background = kTransparent;
};

enum class CursorMode : int { free = 0, snap = 1 };

// Cross-hair styles of a cursor.
enum CrossHair : int { kLongCross = 0, kVerticalLine = 1, kHorizontalLine = 2, kNoCrossHair = 3, kShortCross = 4 };

struct Cursor {
  double x = 0.0;
  double y = 0.0;
  CursorMode mode = CursorMode::free;
  int plot_handle = -1;  // plot the cursor sits on, -1 when free
  int point_index = -1;  // index of that point, -1 when free
  Rgb color = 0xFFFF00;
  int cross_hair = kLongCross;
  int point_style = kEmptySquare;
  bool enabled = true;
};

struct Legend {
  bool visible = false;
  bool editable = true;  // the user may rename plots in the legend
  int left = -1;         // relative to the control; -1: right of the plot area
  int top = -1;
};

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
};

// Length of the tick marks beside the plot area, in pixels.
inline constexpr int kTickLength = 4;

// Zoom and pan with the mouse (Ctrl + left drag zooms, Ctrl + right click
// zooms out, Ctrl + Shift + left drag pans).
enum class ZoomStyle : int { around_point = 0, rectangle = 1, x_only = 2, y_only = 3 };

struct Graph {
  int width = 400;  // control size in pixels
  int height = 300;
  bool plot_area_set = false;  // false: the plot area follows the control size
  Rect plot_area;
  Axis axes[3];
  AxisId active_y = AxisId::left_y;  // the Y axis new plots are drawn against
  bool right_axis_visible = false;
  std::vector<Plot> plots;
  int next_handle = 1;
  std::vector<Cursor> cursors;
  int active_cursor = 1;  // 1-based
  Legend legend;
  Rgb plot_background = 0xFFFFFF;
  Rgb frame_color = 0xD4D0C8;  // around the plot area
  Rgb grid_color = 0xC0C0C0;
  Rgb label_color = 0x000000;
  std::string title;
  bool zoom_enabled = false;
  ZoomStyle zoom_style = ZoomStyle::rectangle;
  // How wide a label text is in the control's font, in pixels, and how tall
  // a line is; the plot area makes room for the Y labels with it. Empty:
  // the plot area stays as set.
  std::function<double(std::string_view)> text_width;
  int text_height = 0;
};

// Plots. Each returns the new plot's handle (>= 1) or a Status < 0.
int PlotXY(Graph& g, std::span<const double> xs, std::span<const double> ys, const PlotLook& look);
int PlotWaveform(Graph& g, std::span<const double> ys, double x0, double dx, const PlotLook& look);
int PlotLine(Graph& g, double x1, double y1, double x2, double y2, Rgb color);
int PlotRectangle(Graph& g, double x1, double y1, double x2, double y2, Rgb color, Rgb fill_color);
int PlotPoint(Graph& g, double x, double y, int point_style, Rgb color);
int PlotText(Graph& g, double x, double y, std::string_view text, std::string_view font, int font_size,
             Rgb color, Rgb background);
// Deletes one plot, or every plot when handle is -1. Cursors sitting on a
// deleted plot become free where they stand.
int DeletePlot(Graph& g, int handle);
Plot* FindPlot(Graph& g, int handle);
const Plot* FindPlot(const Graph& g, int handle);
// Index of a plot among the plots, in drawing order; -1 when unknown.
int PlotOrdinal(const Graph& g, int handle);

// Axes.
Axis& GetAxis(Graph& g, AxisId id);
const Axis& GetAxis(const Graph& g, AxisId id);
// Manual range (autoscale false) or autoscale. A manual range needs
// min < max and, on a logarithmic axis, min > 0.
int SetAxisScaling(Graph& g, AxisId id, bool autoscale, double min, double max);
int SetAxisLog(Graph& g, AxisId id, bool log);
struct Range {
  double min = 0.0;
  double max = 0.0;
};
// The range the axis shows now: the manual range, or the data's range when
// autoscaled (the manual range while there are no data).
Range CurrentRange(const Graph& g, AxisId id);

// The plot area: set by the layer, else derived from the control size; its
// left or right edge gives way where the Y labels of the current range would
// not fit beside it (the labels of a large value are never cut).
Rect PlotArea(const Graph& g);
// Pixels a Y axis takes beside the plot area: its widest label, the tick and
// the gap, and the row of its name; 0 without text_width.
int YLabelRoom(const Graph& g, AxisId id, int area_height);
// Pixel (control coordinates) to axis values against the X axis and the given
// Y axis. Returns false when the point lies outside the plot area; x and y are
// still filled in.
bool PointToCoords(const Graph& g, double px, double py, AxisId y_axis, double& x, double& y);
double XToPixel(const Graph& g, double x);
double YToPixel(const Graph& g, AxisId y_axis, double y);
// The same conversion with the ranges looked up once, for many points.
struct Mapping {
  Rect area;
  Range x;
  bool x_log = false;
  Range y[3];  // indexed by AxisId (entry 0 unused)
  bool y_log[3] = {false, false, false};
  double XToPixel(double v) const;
  double YToPixel(AxisId axis, double v) const;
};
Mapping MakeMapping(const Graph& g);

// Cursors (numbered from 1).
void SetCursorCount(Graph& g, int count);
Cursor* FindCursor(Graph& g, int cursor);
// Moves a cursor to (x, y). A snapping cursor lands on the plot point nearest
// to (x, y) on the screen.
int SetCursorPosition(Graph& g, int cursor, double x, double y);
// Puts a cursor on point `index` of a plot; fails when that point lies
// outside the current axis ranges.
int SetCursorToPoint(Graph& g, int cursor, int plot_handle, int index);
// Moves a snapping cursor to the next (+1) or previous (-1) point of its
// plot, a free cursor by `step` of the X range. Returns kOk or a Status.
int StepCursor(Graph& g, int cursor, int direction, double step_fraction);
struct NearestPoint {
  int plot_handle = -1;
  int index = -1;
  double distance_px = 0.0;
};
// The data point (xy and waveform plots) nearest to the pixel position.
NearestPoint FindNearestPoint(const Graph& g, double px, double py);

// Value of point i of a plot.
double PointX(const Plot& p, std::size_t i);
std::size_t PointCount(const Plot& p);

// Large plots: the points of a plot that fall into each of `columns` equal
// columns of the X range [x_min, x_max] (equal in log10 when log_x), reduced
// to their minimum, maximum, first and last Y value. For waveforms and XY
// plots whose X never decreases only the visible part of the data is read,
// in one pass.
struct ColumnSpan {
  double lo = 0.0, hi = 0.0, first = 0.0, last = 0.0;
  bool used = false;
};
struct Envelope {
  std::vector<ColumnSpan> columns;
  std::size_t visible_points = 0;
  // The nearest point left and right of the range, so lines reach the edges.
  bool has_before = false, has_after = false;
  double before_x = 0.0, before_y = 0.0, after_x = 0.0, after_y = 0.0;
};
void ReduceToColumns(const Plot& p, double x_min, double x_max, bool log_x, int columns, Envelope& out);
// Index range [first, last) of the points with x_min <= X <= x_max of a plot
// whose X never decreases.
void VisibleIndexRange(const Plot& p, double x_min, double x_max, std::size_t& first, std::size_t& last);

}  // namespace ui_graph
