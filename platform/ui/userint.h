// User-interface library of Velmora.
//
// The program addresses its interface by numbers: panels and menu bars are
// loaded by number from the resource file "velmora.uir", controls and menu
// items keep the numbers the file gives them, and attributes and events carry
// fixed numbers (named below). Handles are int32. Every function may be called
// from any thread (see "Threads" below). Functions return 0 or a positive
// result for success and a negative UIE_ code for failure unless stated.
//
// The program never sees the toolkit underneath; this header is all it uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Callbacks. A control callback's result is ignored except for key presses,
// where a non-zero result swallows the key.
using CtrlCallbackPtr = int (*)(int panel, int control, int event, void* callbackData, int eventData1,
                                int eventData2);
using PanelCallbackPtr = int (*)(int panel, int event, void* callbackData, int eventData1, int eventData2);
using MenuCallbackPtr = void (*)(int menuBar, int menuItem, void* callbackData, int panel);
using DeferredCallbackPtr = void (*)(void* callbackData);

// ---------------------------------------------------------------------------
// Errors (negative results).
inline constexpr int UIE_NO_ERROR = 0;
inline constexpr int UIE_NOT_INITIALISED = -1;       // no user interface could be set up
inline constexpr int UIE_RESOURCE_NOT_FOUND = -2;    // resource file missing or unreadable
inline constexpr int UIE_RESOURCE_SYNTAX = -3;       // resource file malformed
inline constexpr int UIE_UNKNOWN_CALLBACK = -4;      // resource names a callback nobody registered
inline constexpr int UIE_NO_SUCH_RESOURCE = -5;      // no panel or menu bar of that number
inline constexpr int UIE_BAD_PANEL = -6;             // handle names no panel
inline constexpr int UIE_BAD_CONTROL = -7;           // no such control on the panel
inline constexpr int UIE_BAD_ATTRIBUTE = -8;         // attribute not valid for this object
inline constexpr int UIE_BAD_VALUE_TYPE = -9;        // value of the wrong type for the object
inline constexpr int UIE_INDEX_OUT_OF_RANGE = -10;   // item, row, column, page index
inline constexpr int UIE_BAD_MENU = -11;             // handle names no menu bar, or no such item
inline constexpr int UIE_WRONG_THREAD = -12;         // an operation only the user-interface thread may do
inline constexpr int UIE_INVALID_PLOT = -13;         // graph: no plot with this handle
inline constexpr int UIE_INVALID_AXIS_RANGE = -14;   // min >= max, or min <= 0 on a logarithmic axis
inline constexpr int UIE_INVALID_CURSOR = -15;       // cursor number outside 1 .. number of cursors
inline constexpr int UIE_POINT_OFF_SCREEN = -16;     // the point lies outside the axis ranges shown
inline constexpr int UIE_BAD_ARGUMENT = -17;         // empty or mismatched data, unknown code
inline constexpr int UIE_FILE_WRITE = -18;           // a picture or print file could not be written
inline constexpr int UIE_NO_PRINTER = -19;           // no printer installed and no output file named

// Text of an error code.
const char* GetUILErrorString(int error);
// Details of the last failed LoadPanel/LoadMenuBar (file, line, what was wrong).
std::string GetLastUILoadError();

// ---------------------------------------------------------------------------
// Events (the eventData arguments are described per event).
inline constexpr int EVENT_NONE = 0;
inline constexpr int EVENT_COMMIT = 1;              // user committed a value; tables: row, column
inline constexpr int EVENT_VAL_CHANGED = 2;         // value changed by the user (tree: selection moved)
inline constexpr int EVENT_LEFT_CLICK = 3;          // eventData1 y, eventData2 x (control coordinates)
inline constexpr int EVENT_LEFT_DOUBLE_CLICK = 4;
inline constexpr int EVENT_RIGHT_CLICK = 5;
inline constexpr int EVENT_RIGHT_DOUBLE_CLICK = 6;
inline constexpr int EVENT_KEYPRESS = 7;            // eventData1 = eventData2 = key code (below)
inline constexpr int EVENT_GOT_FOCUS = 8;
inline constexpr int EVENT_LOST_FOCUS = 9;
inline constexpr int EVENT_CLOSE = 11;              // panel: the user asked to close it
inline constexpr int EVENT_PANEL_SIZE = 12;         // panel: its size changed
inline constexpr int EVENT_SPLITTER_MOVING = 20;    // splitter: being dragged
inline constexpr int EVENT_SPLITTER_MOVED = 21;     // splitter: drag ended; eventData1 = new position
inline constexpr int EVENT_TIMER_TICK = 30;         // timer control
inline constexpr int EVENT_ACTIVE_TAB_CHANGE = 31;  // tab control: eventData1 old page, eventData2 new page
inline constexpr int EVENT_DISCARD = 32;            // panel or control about to be discarded
// Graphs (mouse events carry the pointer on the panel: eventData1 vertical,
// eventData2 horizontal). EVENT_COMMIT: a cursor was let go (after a drag or
// an arrow key); EVENT_VAL_CHANGED: a cursor is being moved; EVENT_LEFT_CLICK
// and EVENT_RIGHT_CLICK: that button went down.
inline constexpr int EVENT_LEGEND_CHANGE = 42;      // eventData1 plot handle, eventData2 VAL_LEGEND_...
inline constexpr int EVENT_ZOOM = 43;               // the user zoomed or panned with the mouse
inline constexpr int EVENT_AXIS_VAL_CHANGE = 44;    // eventData1 the axis (VAL_XAXIS, VAL_LEFT_YAXIS, ...)
inline constexpr int EVENT_MOUSE_POINTER_MOVE = 14000;
inline constexpr int EVENT_LEFT_CLICK_DOWN = 14001; // besides EVENT_LEFT_CLICK, with the Shift/Ctrl state
inline constexpr int EVENT_LEFT_CLICK_UP = 14002;
inline constexpr int EVENT_RIGHT_CLICK_DOWN = 14003;
inline constexpr int EVENT_RIGHT_CLICK_UP = 14004;
inline constexpr int VAL_LEGEND_TEXT_EDITED = -18;  // eventData2 of EVENT_LEGEND_CHANGE
inline constexpr int VAL_LEGEND_ATTRIBUTE_CHANGED = -19;
inline constexpr int EVENT_USER = 1000;             // first number of program-defined user events

// ---------------------------------------------------------------------------
// Key codes of EVENT_KEYPRESS and FakeKeystroke: the character in the low
// byte, a virtual key in bits 8..15, modifiers above.
inline constexpr int VAL_BACKSPACE_VKEY = 0x0100;
inline constexpr int VAL_TAB_VKEY = 0x0200;
inline constexpr int VAL_ENTER_VKEY = 0x0300;
inline constexpr int VAL_ESC_VKEY = 0x0400;
inline constexpr int VAL_PAGE_UP_VKEY = 0x0500;
inline constexpr int VAL_PAGE_DOWN_VKEY = 0x0600;
inline constexpr int VAL_UP_ARROW_VKEY = 0x0700;
inline constexpr int VAL_DOWN_ARROW_VKEY = 0x0800;
inline constexpr int VAL_LEFT_ARROW_VKEY = 0x0900;
inline constexpr int VAL_INSERT_VKEY = 0x0A00;
inline constexpr int VAL_DELETE_VKEY = 0x0B00;
inline constexpr int VAL_HOME_VKEY = 0x0C00;
inline constexpr int VAL_END_VKEY = 0x0D00;
inline constexpr int VAL_RIGHT_ARROW_VKEY = 0x0E00;
inline constexpr int VAL_F1_VKEY = 0x0F00;   // F1..F12 follow at steps of 0x0100
inline constexpr int VAL_F8_VKEY = 0x1600;
inline constexpr int VAL_F12_VKEY = 0x1A00;
inline constexpr int VAL_VKEY_MASK = 0xFF00;
inline constexpr int VAL_ASCII_KEY_MASK = 0x00FF;
inline constexpr int VAL_SHIFT_MODIFIER = 0x10000;
inline constexpr int VAL_MENUKEY_MODIFIER = 0x20000;   // the Control key
inline constexpr int VAL_ALT_MODIFIER = 0x40000;

int GetKeyPressEventCharacter(int keyCode);
int GetKeyPressEventVirtualKey(int keyCode);
int GetKeyPressEventModifiers(int keyCode);

// ---------------------------------------------------------------------------
// Control styles (NewCtrl and the kinds of the resource file).
inline constexpr int CTRL_NUMERIC = 115;
inline constexpr int CTRL_THERMOMETER = 116;
inline constexpr int CTRL_TANK = 117;
inline constexpr int CTRL_GAUGE = 118;
inline constexpr int CTRL_METER = 119;
inline constexpr int CTRL_NUMERIC_VSLIDE = 126;
inline constexpr int CTRL_NUMERIC_HSLIDE = 127;
inline constexpr int CTRL_NUMERIC_INDICATOR = 131;
inline constexpr int CTRL_COLOR_NUMERIC = 140;
inline constexpr int CTRL_STRING = 150;
inline constexpr int CTRL_TEXT_BOX = 155;
inline constexpr int CTRL_TEXT_MSG = 160;
inline constexpr int CTRL_COMMAND_BUTTON = 300;
inline constexpr int CTRL_CHECK_BOX = 310;
inline constexpr int CTRL_BINARY_SWITCH = 320;
inline constexpr int CTRL_LED = 330;
inline constexpr int CTRL_RING = 400;
inline constexpr int CTRL_LIST_BOX = 410;
inline constexpr int CTRL_GRAPH = 441;         // drawn by the graph layer
inline constexpr int CTRL_STRIP_CHART = 450;   // drawn by the graph layer
inline constexpr int CTRL_TABLE = 511;
inline constexpr int CTRL_TREE = 520;
inline constexpr int CTRL_HORIZONTAL_SPLITTER = 522;
inline constexpr int CTRL_VERTICAL_SPLITTER = 523;
inline constexpr int CTRL_TAB = 540;
inline constexpr int CTRL_TIMER = 600;
inline constexpr int CTRL_DECORATION = 700;    // a sunken frame that groups controls

// ---------------------------------------------------------------------------
// Attributes. Values are int unless marked (double) or (text).
// Controls and panels:
inline constexpr int ATTR_VISIBLE = 530;
inline constexpr int ATTR_TOP = 533;
inline constexpr int ATTR_LEFT = 534;
inline constexpr int ATTR_WIDTH = 535;
inline constexpr int ATTR_HEIGHT = 540;
inline constexpr int ATTR_DIMMED = 545;
inline constexpr int ATTR_TITLE = 573;                 // (text) panel title
inline constexpr int ATTR_TITLEBAR_THICKNESS = 579;    // panel: band above the panel's area (menu bar)
inline constexpr int ATTR_ACCEPTS_INPUT = 620;         // 0: the control ignores the user but is not dimmed
inline constexpr int ATTR_FRAME_THICKNESS = 632;       // panel: window frame
inline constexpr int ATTR_LABEL_TEXT = 641;            // (text)
inline constexpr int ATTR_LABEL_VISIBLE = 642;
inline constexpr int ATTR_LABEL_COLOR = 643;
inline constexpr int ATTR_LABEL_BOLD = 644;
// Where a control's label stands, in panel coordinates; until set, the
// label sits above the control (or at its left with "labelleft").
inline constexpr int ATTR_LABEL_LEFT = 645;
inline constexpr int ATTR_LABEL_TOP = 646;
// Read only: the size of the label as shown, 0 when it is hidden or empty.
inline constexpr int ATTR_LABEL_HEIGHT = 647;
inline constexpr int ATTR_LABEL_WIDTH = 648;
inline constexpr int ATTR_LABEL_FONT = 649;            // (text) family name of the label
inline constexpr int ATTR_LABEL_POINT_SIZE = 640;
inline constexpr int ATTR_TEXT_COLOR = 650;
inline constexpr int ATTR_TEXT_BGCOLOR = 651;
inline constexpr int ATTR_TEXT_BOLD = 652;
inline constexpr int ATTR_TEXT_POINT_SIZE = 653;
inline constexpr int ATTR_TEXT_FONT = 654;             // (text) family name
inline constexpr int ATTR_BACKCOLOR = 655;             // panel background
inline constexpr int ATTR_CTRL_MODE = 660;             // VAL_HOT or VAL_INDICATOR
inline constexpr int ATTR_CTRL_STYLE = 661;            // read only: CTRL_ code
inline constexpr int ATTR_CALLBACK_DATA = 662;         // read with GetCtrlAttribute(void**) only
inline constexpr int ATTR_DATA_TYPE = 670;             // VAL_INTEGER, VAL_DOUBLE, VAL_UINT64, VAL_STRING
inline constexpr int ATTR_MIN_VALUE = 671;             // (double)
inline constexpr int ATTR_MAX_VALUE = 672;             // (double)
inline constexpr int ATTR_INCR_VALUE = 676;             // (double) step of the numeric arrows
inline constexpr int ATTR_PRECISION = 673;
inline constexpr int ATTR_FORMAT = 674;                // VAL_DECIMAL_FORMAT, VAL_SCIENTIFIC_FORMAT, VAL_HEX_FORMAT
inline constexpr int ATTR_MAX_ENTRY_LENGTH = 675;      // string controls, -1 unlimited
inline constexpr int ATTR_INTERVAL = 680;              // (double) timer interval in seconds
inline constexpr int ATTR_ENABLED = 681;               // timer running
inline constexpr int ATTR_ON_COLOR = 920;              // LED lit colour, 0xRRGGBB
// Slides, tanks, thermometers, gauges and meters: the value shown as digits
// beside the scale, and the colour of the filled part (slides, tanks,
// thermometers).
inline constexpr int ATTR_SHOW_DIG_DISP = 930;
inline constexpr int ATTR_FILL_COLOR = 931;
inline constexpr int ATTR_OFF_COLOR = 921;
inline constexpr int ATTR_OFF_TEXT = 940;              // (text) binary switch
inline constexpr int ATTR_ON_TEXT = 941;               // (text) binary switch
inline constexpr int ATTR_ITEM_NAME = 1042;            // (text) menu item
inline constexpr int ATTR_CHECKED = 1043;              // menu item check mark
inline constexpr int ATTR_MENU_DIMMED = 1044;          // menu or menu item dimmed
inline constexpr int ATTR_SHORTCUT_KEY = 1045;         // menu item key code
inline constexpr int ATTR_MENU_NAME = 1060;            // (text) menu title
inline constexpr int ATTR_GRAPH_TITLE = 1086;          // (text) on other controls the label
inline constexpr int ATTR_COMPACT = 1292;              // buttons: 1 compact look for small windows
// Panel: the smallest area (without the menu bar) the user can size its
// window to; 0 for no limit.
inline constexpr int ATTR_MIN_SIZING_WIDTH = 2100;
inline constexpr int ATTR_MIN_SIZING_HEIGHT = 2101;
// Panel: 1 makes a later change of its width or height scale its controls,
// their fonts and the controls of its tab pages in proportion.
inline constexpr int ATTR_SCALE_CONTENTS_ON_RESIZE = 2102;
// Text message: 1 keeps the control as large as its text needs, whenever its
// text or its font changes.
inline constexpr int ATTR_SIZE_TO_TEXT = 2103;
// A top-level panel kept in front of the program's main window without
// holding the main window back (a tool window the main window owns): 1 on,
// 0 a window of its own. Set before the panel is shown.
inline constexpr int ATTR_FLOATING = 2104;
inline constexpr int ATTR_TABLE_HEADER_HEIGHT = 1518;
// A table's texts too long for their column show their beginning and end
// around an ellipsis, the whole text on hover (its cell's tool tip).
inline constexpr int ATTR_TABLE_ELIDE_MIDDLE = 1519;
inline constexpr int ATTR_COLUMN_WIDTH = 1600;
inline constexpr int ATTR_CELL_TYPE = 1601;            // VAL_CELL_NUMERIC, VAL_CELL_STRING, VAL_CELL_BUTTON;
                                                       // a column's, or one cell's (over its column's)
inline constexpr int ATTR_COLUMN_VISIBLE = 1602;
inline constexpr int ATTR_COLUMN_USER_WIDTH = 1620;    // 1: the user may not resize the column
inline constexpr int ATTR_ROW_HEIGHT = 1630;
inline constexpr int ATTR_MARK_STATE = 1700;           // tree item check mark
inline constexpr int ATTR_CHECK_MODE = 1701;           // tree or list box shows check marks
inline constexpr int ATTR_COLLAPSED = 1702;            // tree item
inline constexpr int ATTR_SPLITTER_POSITION = 2004;    // splitter: position along its axis
inline constexpr int ATTR_FRAME_COLOR = 710;           // splitter: its colour, 0xRRGGBB
inline constexpr int ATTR_TABS_VISIBLE = 2202;         // tab control shows its tabs
inline constexpr int ATTR_ACTIVE_PAGE = 2210;
// Graphs (SetCtrlAttribute on a graph control). The Y-axis attributes act on
// the active Y axis (ATTR_ACTIVE_YAXIS); so do the Y ranges of SetAxisRange
// and the Y of GetGraphCoordsFromPoint.
inline constexpr int ATTR_PLOT_BGCOLOR = 1081;         // plot area
inline constexpr int ATTR_AXIS_LABEL_FONT = 1082;      // (text) family of the axis labels
inline constexpr int ATTR_XLABEL_VISIBLE = 1088;
inline constexpr int ATTR_XFORMAT = 1089;              // VAL_..._FORMAT below
inline constexpr int ATTR_XDIVISIONS = 1090;           // -1 automatic
inline constexpr int ATTR_XPRECISION = 1091;
inline constexpr int ATTR_XNAME = 1092;                // (text)
inline constexpr int ATTR_YNAME = 1093;                // (text)
inline constexpr int ATTR_YGRID_VISIBLE = 1094;
inline constexpr int ATTR_YLABEL_VISIBLE = 1095;       // also shows or hides the right Y axis
inline constexpr int ATTR_YMAP_MODE = 1096;            // VAL_LINEAR or VAL_LOG
inline constexpr int ATTR_XGRID_VISIBLE = 1097;
inline constexpr int ATTR_YDIVISIONS = 1098;           // -1 automatic
inline constexpr int ATTR_YPRECISION = 1099;
inline constexpr int ATTR_YFORMAT = 1100;
inline constexpr int ATTR_XMAP_MODE = 1101;
inline constexpr int ATTR_GRID_COLOR = 1102;
inline constexpr int ATTR_GRAPH_BGCOLOR = 1103;        // the frame around the plot area
inline constexpr int ATTR_LEGEND_VISIBLE = 1104;
inline constexpr int ATTR_LEGEND_LEFT = 1105;          // panel coordinates; -1 inside the plot area
inline constexpr int ATTR_LEGEND_TOP = 1106;
inline constexpr int ATTR_LEGEND_EDITABLE = 1107;      // the user may rename plots in the legend
inline constexpr int ATTR_NUM_CURSORS = 1108;
inline constexpr int ATTR_ENABLE_ZOOM_AND_PAN = 1109;  // Ctrl + left drag zooms, Ctrl + Shift + drag pans
inline constexpr int ATTR_ZOOM_STYLE = 1110;           // VAL_ZOOM_... below
inline constexpr int ATTR_XFINE_GRID_VISIBLE = 1111;
inline constexpr int ATTR_XTIME_FORMAT = 1112;         // (text) "%H:%M:%S.%f\n%d-%m-%Y"; %<n>f: n digits
inline constexpr int ATTR_XUSE_LABEL_STRINGS = 1114;   // labels from InsertAxisItem
inline constexpr int ATTR_YUSE_LABEL_STRINGS = 1115;
inline constexpr int ATTR_REFRESH_GRAPH = 1116;        // 0: only RefreshGraph draws
inline constexpr int ATTR_XYLABEL_COLOR = 1117;        // axis labels and names
inline constexpr int ATTR_PLOT_AREA_WIDTH = 1118;
inline constexpr int ATTR_PLOT_AREA_HEIGHT = 1119;
inline constexpr int ATTR_MOUSE_CURSOR = 1120;         // pointer shape over the control, VAL_..._CURSOR
inline constexpr int ATTR_XAXIS_OFFSET = 1126;         // (double) added to X before it is labelled
inline constexpr int ATTR_YAXIS_OFFSET = 1127;         // (double)
inline constexpr int ATTR_PLOT_AREA_TOP = 1128;
inline constexpr int ATTR_PLOT_AREA_LEFT = 1129;
inline constexpr int ATTR_POINTS_PER_SCREEN = 1130;    // strip chart
inline constexpr int ATTR_NUM_TRACES = 1131;           // strip chart
inline constexpr int ATTR_YFINE_GRID_VISIBLE = 1137;
inline constexpr int ATTR_ACTIVE_YAXIS = 1149;         // VAL_LEFT_YAXIS or VAL_RIGHT_YAXIS
// Settings some callers give a graph that change nothing in this layer's
// drawing (smooth updates, frame and copy styles); they are kept and read
// back.
inline constexpr int ATTR_GRAPH_KEPT_1139 = 1139;
inline constexpr int ATTR_GRAPH_KEPT_1142 = 1142;
inline constexpr int ATTR_GRAPH_KEPT_1143 = 1143;
inline constexpr int ATTR_GRAPH_KEPT_1144 = 1144;
inline constexpr int ATTR_GRAPH_KEPT_1151 = 1151;
inline constexpr int ATTR_GRAPH_KEPT_1157 = 1157;
inline constexpr int ATTR_GRAPH_KEPT_1173 = 1173;
// Cursors (SetCursorAttribute).
inline constexpr int ATTR_CURSOR_MODE = 1301;          // VAL_FREE_FORM or VAL_SNAP_TO_POINT
inline constexpr int ATTR_CURSOR_COLOR = 1302;
inline constexpr int ATTR_CROSS_HAIR_STYLE = 1303;     // VAL_LONG_CROSS ...
inline constexpr int ATTR_CURSOR_POINT_STYLE = 1304;   // VAL_EMPTY_SQUARE ...
inline constexpr int ATTR_CURSOR_ENABLED = 1305;
// Plots (SetPlotAttribute) and strip-chart traces (SetTraceAttribute:
// colour, line style, thickness, visibility, legend text).
inline constexpr int ATTR_TRACE_COLOR = 1401;
inline constexpr int ATTR_PLOT_STYLE = 1402;
inline constexpr int ATTR_TRACE_POINT_STYLE = 1403;
inline constexpr int ATTR_LINE_STYLE = 1404;
inline constexpr int ATTR_PLOT_THICKNESS = 1405;
inline constexpr int ATTR_PLOT_POINT_FREQ = 1406;
inline constexpr int ATTR_PLOT_LG_TEXT = 1407;         // (text)
inline constexpr int ATTR_PLOT_LG_VISIBLE = 1408;      // shown in the legend
inline constexpr int ATTR_PLOT_YAXIS = 1409;           // VAL_LEFT_YAXIS or VAL_RIGHT_YAXIS
inline constexpr int ATTR_PLOT_FONT = 1410;            // (text) text plots
inline constexpr int ATTR_PLOT_TEXT_BGCOLOR = 1411;    // text plots; VAL_TRANSPARENT
inline constexpr int ATTR_NUM_POINTS = 1412;           // read only
inline constexpr int ATTR_TRACE_VISIBLE = 1413;        // strip-chart trace
// Table cells (SetTableCellAttribute): the cell's text colour, background,
// dimming; ATTR_TEXT_BOLD makes its text bold.
inline constexpr int ATTR_CELL_TEXT_COLOR = 880;
inline constexpr int ATTR_CELL_BGCOLOR = 690;
inline constexpr int ATTR_CELL_DIMMED = 1581;
// Tool tips (SetCtrlToolTipAttribute).
inline constexpr int CTRL_TOOLTIP_ATTR_TEXT = 25000;
inline constexpr int CTRL_TOOLTIP_ATTR_ENABLE = 25001;

// Attribute values.
inline constexpr int VAL_HOT = 1;
inline constexpr int VAL_INDICATOR = 2;
inline constexpr int VAL_INTEGER = 1;
inline constexpr int VAL_DOUBLE = 2;
inline constexpr int VAL_UINT64 = 3;
inline constexpr int VAL_STRING = 4;
inline constexpr int VAL_DECIMAL_FORMAT = 0;
inline constexpr int VAL_SCIENTIFIC_FORMAT = 1;
inline constexpr int VAL_HEX_FORMAT = 2;
inline constexpr int VAL_CELL_NUMERIC = 1;
inline constexpr int VAL_CELL_STRING = 2;
// Text cells the user cannot type into: a click on one commits it (row, column).
inline constexpr int VAL_CELL_BUTTON = 3;
// Graph values.
inline constexpr int VAL_XAXIS = 0;   // axes
inline constexpr int VAL_LEFT_YAXIS = 1;
inline constexpr int VAL_RIGHT_YAXIS = 2;
inline constexpr int VAL_MANUAL = 0;  // axis scaling modes
inline constexpr int VAL_AUTOSCALE = 1;
inline constexpr int VAL_NO_CHANGE = 2;   // SetAxisRange: leave this axis alone
inline constexpr int VAL_LINEAR = 0;  // ATTR_XMAP_MODE, ATTR_YMAP_MODE
inline constexpr int VAL_LOG = 1;
inline constexpr int VAL_FLOATING_PT_FORMAT = 0xFFF0;   // axis label formats
inline constexpr int VAL_EXPONENTIAL_FORMAT = 0xFFF1;
inline constexpr int VAL_ABSOLUTE_TIME_FORMAT = 0xFFF3;
inline constexpr int VAL_RELATIVE_TIME_FORMAT = 0xFFF4;
inline constexpr int VAL_NO_DRAW = 0;        // DeleteGraphPlot
inline constexpr int VAL_DELAYED_DRAW = 1;
inline constexpr int VAL_IMMEDIATE_DRAW = 2;
inline constexpr int VAL_TRANSPARENT = 0x1000000;   // fill and text background "none"
inline constexpr int VAL_THIN_LINE = 0;      // plot styles
inline constexpr int VAL_CONNECTED_POINTS = 1;
inline constexpr int VAL_SCATTER = 2;
inline constexpr int VAL_VERTICAL_BAR = 3;
inline constexpr int VAL_HORIZONTAL_BAR = 4;
inline constexpr int VAL_FAT_LINE = 5;
inline constexpr int VAL_THIN_STEP = 6;
inline constexpr int VAL_FAT_STEP = 7;
inline constexpr int VAL_BASE_ZERO_VERTICAL_BAR = 8;
inline constexpr int VAL_BASE_ZERO_HORIZONTAL_BAR = 9;
inline constexpr int VAL_EMPTY_SQUARE = 0;   // point styles 0 .. 23
inline constexpr int VAL_SOLID_SQUARE = 1;
inline constexpr int VAL_ASTERISK = 2;
inline constexpr int VAL_SOLID_DIAMOND = 5;
inline constexpr int VAL_SIMPLE_DOT = 10;
inline constexpr int VAL_EMPTY_CIRCLE = 11;
inline constexpr int VAL_SOLID_CIRCLE = 12;
inline constexpr int VAL_CROSS = 15;
inline constexpr int VAL_X = 17;
inline constexpr int VAL_NO_POINT = 23;
inline constexpr int VAL_SOLID = 0;          // line styles
inline constexpr int VAL_DASH = 1;
inline constexpr int VAL_DOT = 2;
inline constexpr int VAL_DASH_DOT = 3;
inline constexpr int VAL_DASH_DOT_DOT = 4;
inline constexpr int VAL_FREE_FORM = 0;      // cursor modes
inline constexpr int VAL_SNAP_TO_POINT = 1;
inline constexpr int VAL_LONG_CROSS = 0;     // cursor cross-hair styles
inline constexpr int VAL_VERTICAL_LINE = 1;
inline constexpr int VAL_HORIZONTAL_LINE = 2;
inline constexpr int VAL_NO_CROSS = 3;
inline constexpr int VAL_SHORT_CROSS = 4;
inline constexpr int VAL_ZOOM_AROUND_PT = 0;   // zoom styles
inline constexpr int VAL_ZOOM_TO_RECT = 1;
inline constexpr int VAL_ZOOM_XAXIS = 2;
inline constexpr int VAL_ZOOM_YAXIS = 3;
inline constexpr int VAL_DEFAULT_CURSOR = 0;   // pointer shapes
inline constexpr int VAL_HOUR_GLASS_CURSOR = 1;
inline constexpr int VAL_IBEAM_CURSOR = 2;
inline constexpr int VAL_CROSS_HAIR_CURSOR = 12;
inline constexpr int VAL_SIZE_NS_CURSOR = 13;
inline constexpr int VAL_SIZE_NW_SE_CURSOR = 14;
inline constexpr int VAL_MOVE_CURSOR = 15;
inline constexpr int VAL_POINTING_FINGER_CURSOR = 16;
inline constexpr int VAL_SIZE_EW_CURSOR = 19;
inline constexpr int VAL_OPEN_HAND_CURSOR = 28;
// The font of text plots that stands for the program's own default font.
inline constexpr const char* VAL_APP_META_FONT = "AppMetaFont";
inline constexpr int VAL_SIBLING = 0;   // tree relations
inline constexpr int VAL_CHILD = 1;
inline constexpr int VAL_FIRST = 0;     // tree positions
inline constexpr int VAL_LAST = -1;
inline constexpr int VAL_NEXT = -2;
inline constexpr int VAL_PREV = -3;

// ---------------------------------------------------------------------------
// Set-up and the event loop.
//
// InitUserInterface: once, from the thread that will run the interface,
// before any other call (the other functions set up a default interface on
// first use when it was not called). Returns 1 on success, 0 when no display
// can be opened.
int InitUserInterface(int argc, char** argv);
// Directory in which relative resource file names are looked up. Default: the
// environment variable VELMORA_PROGRAM_DIR, else the executable's directory.
void SetUIResourceDirectory(const char* directory);
std::string GetUIResourceDirectory();
// Starts reading and parsing a resource file on a thread of its own, so that
// the first panel loaded from it need not wait for the whole file. May be
// called before InitUserInterface (a relative name is then looked up in the
// default directory). The file is still read again when loaded from: what
// changed in between is what counts.
void PreloadUIResource(const char* fileName);
// Starts finding the fonts on a thread of its own while the interface
// thread builds the first panels. After InitUserInterface, on the interface
// thread. RunUserInterface waits for it; a program that ends before its
// event loop calls WaitForFontsReadAhead first.
void ReadFontsAhead();
void WaitForFontsReadAhead();

// Runs the event loop until QuitUserInterface; returns the code given there.
int RunUserInterface();
int QuitUserInterface(int returnCode);
// Handles pending events and returns (ProcessDrawEvents only repaints).
int ProcessSystemEvents();
int ProcessDrawEvents();
// Redraws the windows, as ProcessDrawEvents does, but runs no deferred call:
// one that comes due meanwhile waits for the event loop. For a wait that
// keeps the window answering while the program stands in the middle of a
// step that no other step may enter (a device's call under way).
int DrawWindowsOnly();
// Calls fn(data) on the user-interface thread as soon as the event loop runs.
int PostDeferredCall(DeferredCallbackPtr fn, void* callbackData);
// Program-defined events: a small queue of (event, panel, control).
// GetUserEvent with waitMode 0 returns 0 and sets panel and control to -1 when
// the queue is empty; with waitMode 1 it processes events until one arrives.
int QueueUserEvent(int event, int panel, int control);
int GetUserEvent(int waitMode, int* panel, int* control);
// Sends a key to the active panel as if the user pressed it.
int FakeKeystroke(int keyCode);
int GetScreenSize(int* height, int* width);
// The wait cursor over every panel, on (1) or off (0).
int SetWaitCursor(int on);
int IsUserInterfaceThread();

// ---------------------------------------------------------------------------
// Callback registry: the resource file names callbacks, the program registers
// them before it loads panels. A name nobody registered is a load error.
int RegisterCtrlCallback(const char* name, CtrlCallbackPtr fn);
int RegisterPanelCallback(const char* name, PanelCallbackPtr fn);
int RegisterMenuCallback(const char* name, MenuCallbackPtr fn);

// ---------------------------------------------------------------------------
// Panels. parentPanel 0 makes a top-level window; otherwise the panel lies in
// its parent's area. Panels stay hidden until DisplayPanel.
int LoadPanel(int parentPanel, const char* fileName, int panelResourceNumber);
int NewPanel(int parentPanel, const char* title, int top, int left, int height, int width);
int DisplayPanel(int panel);
int HidePanel(int panel);
int DiscardPanel(int panel);     // also its child panels, pages and controls
// Modal popups: InstallPopup shows the panel and blocks input to every other
// panel until RemovePopup (0 removes the last one installed, 1 all).
int InstallPopup(int panel);
int RemovePopup(int removeAll);
int SetActivePanel(int panel);
int GetActivePanel();
int SetPanelAttribute(int panel, int attribute, int value);
int SetPanelAttribute(int panel, int attribute, double value);
int SetPanelAttribute(int panel, int attribute, const char* value);
int GetPanelAttribute(int panel, int attribute, int* value);
int GetPanelAttribute(int panel, int attribute, double* value);
int GetPanelAttribute(int panel, int attribute, std::string* value);
int InstallPanelCallback(int panel, PanelCallbackPtr fn, void* callbackData);

// ---------------------------------------------------------------------------
// Controls. Values: SetCtrlVal converts between int, double and uint64 for
// numeric controls; ring and list controls take the value of an item; string
// controls take text. GetCtrlVal into a char buffer truncates to size - 1.
int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, double value);
int SetCtrlVal(int panel, int control, std::uint64_t value);
int SetCtrlVal(int panel, int control, const char* value);
int GetCtrlVal(int panel, int control, int* value);
int GetCtrlVal(int panel, int control, double* value);
int GetCtrlVal(int panel, int control, std::uint64_t* value);
int GetCtrlVal(int panel, int control, char* value, std::size_t size);
int GetCtrlVal(int panel, int control, std::string* value);
int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, double value);
int SetCtrlAttribute(int panel, int control, int attribute, const char* value);
int GetCtrlAttribute(int panel, int control, int attribute, int* value);
int GetCtrlAttribute(int panel, int control, int attribute, double* value);
int GetCtrlAttribute(int panel, int control, int attribute, std::string* value);
// SetInputMode 0 dims the control, 1 enables it.
int SetInputMode(int panel, int control, int enabled);
int SetActiveCtrl(int panel, int control);
int GetActiveCtrl(int panel);
int InstallCtrlCallback(int panel, int control, CtrlCallbackPtr fn, void* callbackData);
// A new control of a CTRL_ style; returns its id (above every id of the panel).
int NewCtrl(int panel, int style, const char* label, int top, int left);
int DiscardCtrl(int panel, int control);
// Edges of a control that a splitter drags along when the user moves it.
inline constexpr int VAL_TOP_EDGE = 0;
inline constexpr int VAL_LEFT_EDGE = 1;
inline constexpr int VAL_BOTTOM_EDGE = 2;
inline constexpr int VAL_RIGHT_EDGE = 3;
// Attaches one edge of `control` to `splitter`: when the user moves the
// splitter by d pixels, that edge moves by d (the opposite edge stays).
int AddCtrlToSplitter(int panel, int splitter, int control, int edge);
int SetCtrlToolTipAttribute(int panel, int control, int attribute, int value);
int SetCtrlToolTipAttribute(int panel, int control, int attribute, const char* value);

// ---------------------------------------------------------------------------
// Rings, list boxes and trees share the item functions; items have a label
// and a value; index -1 on insert appends. Tree indexes count the items in
// display order (parents before their children).
int InsertListItem(int panel, int control, int index, const char* label, int value);
int InsertListItem(int panel, int control, int index, const char* label, double value);
int InsertListItem(int panel, int control, int index, const char* label, const char* value);
int ReplaceListItem(int panel, int control, int index, const char* label, int value);
int ReplaceListItem(int panel, int control, int index, const char* label, double value);
int ReplaceListItem(int panel, int control, int index, const char* label, const char* value);
int DeleteListItem(int panel, int control, int index, int count);   // count -1: to the end
int ClearListCtrl(int panel, int control);
int GetNumListItems(int panel, int control, int* count);
int GetCtrlIndex(int panel, int control, int* index);   // -1 when empty
int SetCtrlIndex(int panel, int control, int index);
int GetLabelFromIndex(int panel, int control, int index, std::string* label);
int GetValueFromIndex(int panel, int control, int index, int* value);
int GetValueFromIndex(int panel, int control, int index, double* value);
int GetValueFromIndex(int panel, int control, int index, std::string* value);
int GetIndexFromValue(int panel, int control, int* index, int value);
// List boxes and trees with check marks.
int CheckListItem(int panel, int control, int index, int checked);
int IsListItemChecked(int panel, int control, int index, int* checked);

// Trees.
int InsertTreeItem(int panel, int control, int relation, int relativeIndex, int position, const char* label,
                   int value);
int GetActiveTreeItem(int panel, int control, int* index);
int SetActiveTreeItem(int panel, int control, int index);
int SetTreeItemAttribute(int panel, int control, int index, int attribute, int value);
int SetTreeItemAttribute(int panel, int control, int index, int attribute, const char* value);
int GetTreeItemAttribute(int panel, int control, int index, int attribute, int* value);
int GetTreeItemParent(int panel, int control, int index, int* parentIndex);   // -1 top level

// ---------------------------------------------------------------------------
// Tables: rows and columns count from 1; a cell is MakePoint(column, row).
struct Point {
    int x;
    int y;
};
constexpr Point MakePoint(int x, int y) { return Point{x, y}; }
int InsertTableRows(int panel, int control, int index, int count, int cellType);   // index -1 appends
int DeleteTableRows(int panel, int control, int index, int count);                 // count -1: to the end
int InsertTableColumns(int panel, int control, int index, int count, int cellType);
int DeleteTableColumns(int panel, int control, int index, int count);
int GetNumTableRows(int panel, int control, int* rows);
int GetNumTableColumns(int panel, int control, int* columns);
int SetTableCellVal(int panel, int control, Point cell, int value);
int SetTableCellVal(int panel, int control, Point cell, double value);
int SetTableCellVal(int panel, int control, Point cell, const char* value);
int GetTableCellVal(int panel, int control, Point cell, int* value);
int GetTableCellVal(int panel, int control, Point cell, double* value);
int GetTableCellVal(int panel, int control, Point cell, std::string* value);
int SetTableCellAttribute(int panel, int control, Point cell, int attribute, int value);
int GetTableCellAttribute(int panel, int control, Point cell, int attribute, int* value);
int SetTableColumnAttribute(int panel, int control, int column, int attribute, int value);
int SetTableColumnAttribute(int panel, int control, int column, int attribute, const char* value);
int GetTableColumnAttribute(int panel, int control, int column, int attribute, int* value);
int GetTableColumnAttribute(int panel, int control, int column, int attribute, std::string* value);
int GetActiveTableCell(int panel, int control, Point* cell);
int SetActiveTableCell(int panel, int control, Point cell);

// ---------------------------------------------------------------------------
// Tab controls: each page is a panel. Page indexes count from 0.
int GetPanelHandleFromTabPage(int panel, int tabControl, int pageIndex, int* pagePanel);
int InsertTabPage(int panel, int tabControl, int pageIndex, const char* label);   // -1 appends; returns index
// Inserts a copy of panelToCopy (its controls and callbacks) as a new page.
int InsertPanelAsTabPage(int panel, int tabControl, int pageIndex, int panelToCopy);
// Inserts panel panelResourceNumber of fileName as a new page, built once, on
// the page: the same page as loading the panel and inserting a copy of it,
// without building the panel that would only be copied.
int InsertPanelResourceAsTabPage(int panel, int tabControl, int pageIndex, const char* fileName,
                                 int panelResourceNumber);
int DeleteTabPage(int panel, int tabControl, int pageIndex, int count);
int GetNumTabPages(int panel, int tabControl, int* count);
int SetActiveTabPage(int panel, int tabControl, int pageIndex);
int GetActiveTabPage(int panel, int tabControl, int* pageIndex);
// ATTR_LABEL_TEXT, ATTR_VISIBLE and ATTR_DIMMED of one page, and the font of
// its tab's label alone: ATTR_LABEL_FONT (family), ATTR_LABEL_POINT_SIZE and
// ATTR_LABEL_BOLD (the tab bar's font until set).
int SetTabPageAttribute(int panel, int tabControl, int pageIndex, int attribute, int value);
int SetTabPageAttribute(int panel, int tabControl, int pageIndex, int attribute, const char* value);
int GetTabPageAttribute(int panel, int tabControl, int pageIndex, int attribute, int* value);
int GetTabPageAttribute(int panel, int tabControl, int pageIndex, int attribute, std::string* value);

// ---------------------------------------------------------------------------
// Menu bars: loaded by number, shown on one panel at a time. Menus and items
// share the numbers of their bar.
int LoadMenuBar(int panel, const char* fileName, int menuBarResourceNumber);   // panel 0: not shown yet
int SetPanelMenuBar(int panel, int menuBar);   // menuBar 0 removes the panel's bar
int GetPanelMenuBar(int panel);
int DiscardMenuBar(int menuBar);
int SetMenuBarAttribute(int menuBar, int itemOrMenu, int attribute, int value);
int SetMenuBarAttribute(int menuBar, int itemOrMenu, int attribute, const char* value);
int GetMenuBarAttribute(int menuBar, int itemOrMenu, int attribute, int* value);
int GetMenuBarAttribute(int menuBar, int itemOrMenu, int attribute, std::string* value);
int InstallMenuCallback(int menuBar, int itemOrMenu, MenuCallbackPtr fn, void* callbackData);

// ---------------------------------------------------------------------------
// Popups. All go through one popup service: on a display a dialog; under the
// test harness the scripted answer. Called from a worker thread they are
// shown later by the user-interface thread and return at once with the
// "cancelled" answer (0), so a worker never waits for the user.
inline constexpr int VAL_OK_CANCEL_BUTTONS = 1;
inline constexpr int VAL_YES_NO_BUTTONS = 2;
inline constexpr int VAL_GENERIC_POPUP_BTN1 = 1;   // results of GenericMessagePopup
inline constexpr int VAL_GENERIC_POPUP_BTN2 = 2;
inline constexpr int VAL_GENERIC_POPUP_BTN3 = 3;
inline constexpr int VAL_NO_FILE_SELECTED = 0;     // results of FileSelectPopup
inline constexpr int VAL_EXISTING_FILE_SELECTED = 1;
inline constexpr int VAL_NEW_FILE_SELECTED = 2;
inline constexpr int VAL_NO_DIRECTORY_SELECTED = 0;
inline constexpr int VAL_DIRECTORY_SELECTED = 1;
inline constexpr int VAL_LOAD_BUTTON = 0;          // FileSelectPopup modes
inline constexpr int VAL_SAVE_BUTTON = 1;

// The language of the texts the toolkit writes itself: the standard buttons
// of the popups and the file, directory and colour dialogs. "ru" gives
// Russian, anything else English. 0 done, negative when the toolkit's
// Russian texts are not installed (its texts then stay English).
int SetToolkitLanguage(const char* language);

// The installed font the toolkit draws with when a control names `family`,
// when that font is the family itself or one the font configuration holds
// for the same (made to its metrics) and it has Cyrillic letters; empty
// when no such font is installed.
std::string FontStandingFor(const char* family);

// While on, a MessagePopup (which asks nothing) shows its box in front of
// the main window without holding any window back, and returns at once:
// for the time a program must stay usable, such as a recording that Stop
// must reach. A popup asked for from a worker thread is always shown so,
// as no one waits for its answer.
void SetMessagePopupsModeless(int on);

int MessagePopup(const char* title, const char* message);
// 1 yes, 0 no.
int ConfirmPopup(const char* title, const char* message);
// The text typed, at most maxLength characters (UTF-8, truncated to
// responseSize - 1 bytes); 0 entered, negative when cancelled.
int PromptPopup(const char* title, const char* message, char* response, int maxLength, std::size_t responseSize);
// filter: patterns separated by ';' ("*.par;*.gfl"); path receives the choice.
int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* filter, const char* title,
                    int mode, std::string* path);
int DirSelectPopup(const char* defaultDirectory, const char* title, std::string* path);
// 1 chosen (colour 0xRRGGBB into *colour), 0 cancelled.
int ColorSelectPopup(const char* title, int initialColour, int* colour);
// Up to three buttons (empty or null labels are left out); result the button
// number 1..3, 0 cancelled.
int GenericMessagePopup(const char* title, const char* message, const char* button1, const char* button2,
                        const char* button3);

// ---------------------------------------------------------------------------
// Graphs (CTRL_GRAPH). A plot keeps a copy of its data and is named by the
// handle (>= 1) the plotting call returns. Data arrays are double
// (xType/yType VAL_DOUBLE). Plotting and reading calls from a worker thread
// wait for the user-interface thread; the others return at once.
int PlotXY(int panel, int control, const double* xArray, const double* yArray, int numberOfPoints, int xType,
           int yType, int plotStyle, int pointStyle, int lineStyle, int pointFrequency, int color);
// Y against the point index (X 0, 1, 2, ...).
int PlotY(int panel, int control, const double* yArray, int numberOfPoints, int yType, int plotStyle, int pointStyle,
          int lineStyle, int pointFrequency, int color);
// Y = yArray[i] * yGain + yOffset at X = initialX + i * xIncrement.
int PlotWaveform(int panel, int control, const double* yArray, int numberOfPoints, int yType, double yGain,
                 double yOffset, double initialX, double xIncrement, int plotStyle, int pointStyle, int lineStyle,
                 int pointFrequency, int color);
int PlotLine(int panel, int control, double x1, double y1, double x2, double y2, int color);
int PlotRectangle(int panel, int control, double x1, double y1, double x2, double y2, int color, int fillColor);
int PlotPoint(int panel, int control, double x, double y, int pointStyle, int color);
// font: a family name, or VAL_APP_META_FONT for the default font.
int PlotText(int panel, int control, double x, double y, const char* text, const char* font, int textColor,
             int backgroundColor);
// The size in pixels that PlotText(..., text, font, ...) takes on this graph,
// so that a caller can keep a text inside the plot area.
int GetGraphTextSize(int panel, int control, const char* text, const char* font, int* height, int* width);
// plotHandle -1 deletes every plot; refresh VAL_IMMEDIATE_DRAW, VAL_DELAYED_DRAW or VAL_NO_DRAW.
int DeleteGraphPlot(int panel, int control, int plotHandle, int refresh);
int SetPlotAttribute(int panel, int control, int plotHandle, int attribute, int value);
int SetPlotAttribute(int panel, int control, int plotHandle, int attribute, const char* value);
int GetPlotAttribute(int panel, int control, int plotHandle, int attribute, int* value);
int GetPlotAttribute(int panel, int control, int plotHandle, int attribute, std::string* value);
// The handles of the graph's plots in drawing order, and one plot's points.
int GetGraphPlots(int panel, int control, std::vector<int>* plotHandles);
int GetPlotData(int panel, int control, int plotHandle, std::vector<double>* x, std::vector<double>* y);
// Axis scaling: VAL_MANUAL with min < max (min > 0 on a logarithmic axis) or
// VAL_AUTOSCALE; Get returns the mode and the range shown now.
int SetAxisScalingMode(int panel, int control, int axis, int mode, double min, double max);
int GetAxisScalingMode(int panel, int control, int axis, int* mode, double* min, double* max);
// X and the active Y axis at once; a mode VAL_NO_CHANGE leaves that axis.
int SetAxisRange(int panel, int control, int xMode, double xMin, double xMax, int yMode, double yMin, double yMax);
// Label strings shown instead of numbers when ATTR_X/YUSE_LABEL_STRINGS is on.
int InsertAxisItem(int panel, int control, int axis, int index, const char* label, double value);
int ClearAxisItems(int panel, int control, int axis);
// Cursors count from 1 (ATTR_NUM_CURSORS sets how many).
int SetCursorAttribute(int panel, int control, int cursor, int attribute, int value);
int GetCursorAttribute(int panel, int control, int cursor, int attribute, int* value);
int SetGraphCursor(int panel, int control, int cursor, double x, double y);
int GetGraphCursor(int panel, int control, int cursor, double* x, double* y);
// Puts the cursor on point pointIndex of a plot; UIE_POINT_OFF_SCREEN when
// that point is outside the ranges shown.
int SetGraphCursorIndex(int panel, int control, int cursor, int plotHandle, int pointIndex);
// The plot and point a cursor sits on; -1 and -1 for a free cursor.
int GetGraphCursorIndex(int panel, int control, int cursor, int* plotHandle, int* pointIndex);
int SetActiveGraphCursor(int panel, int control, int cursor);
int GetActiveGraphCursor(int panel, int control, int* cursor);
// A point in panel coordinates to axis values (X and the active Y axis).
// Returns 1 inside the plot area, 0 outside (x and y are still computed).
int GetGraphCoordsFromPoint(int panel, int control, Point point, double* x, double* y);
// Shift and Ctrl (VAL_SHIFT_MODIFIER, VAL_MENUKEY_MODIFIER) of the mouse
// event a graph is delivering; call it from the control callback.
int GetMouseEventModifiers();
// Draws now what calls with delayed drawing or ATTR_REFRESH_GRAPH 0 left undrawn.
int RefreshGraph(int panel, int control);

// ---------------------------------------------------------------------------
// Strip charts (CTRL_STRIP_CHART): ATTR_NUM_TRACES traces scroll from right
// to left; the Y range is set with SetAxisScalingMode(VAL_LEFT_YAXIS).
// PlotStripChart appends numberOfPoints values given as rows of one value
// per trace; it copies the data and never waits, from any thread.
int PlotStripChart(int panel, int control, const double* array, int numberOfPoints, int startingIndex, int skipCount,
                   int dataType);
int ClearStripChart(int panel, int control);
// A vertical mark with a text at the point the next append adds.
int PlotStripChartMark(int panel, int control, const char* text, int color);
int SetTraceAttribute(int panel, int control, int trace, int attribute, int value);
int SetTraceAttribute(int panel, int control, int trace, int attribute, const char* value);

// ---------------------------------------------------------------------------
// Pictures and printing. A rectangle of a panel in its coordinates; height
// or width -1 reach the panel's edge.
struct Rect {
    int top;
    int left;
    int height;
    int width;
};
constexpr Rect MakeRect(int top, int left, int height, int width) { return Rect{top, left, height, width}; }
// Saves what is displayed as a ".bmp" picture; imageHeight/imageWidth -1
// keep the size, otherwise the picture is scaled to them. flags: 0.
int SavePanelDisplayToFile(int panel, int flags, Rect area, int imageHeight, int imageWidth, const char* fileName);
int SaveCtrlDisplayToFile(int panel, int control, int flags, int imageHeight, int imageWidth, const char* fileName);
// Prints on one page, scaled to fit. outputFile null or "" prints to the
// printer (showDialog: ask with the print dialog first); otherwise writes a
// PDF file. scope and area, scaling: 0 or 1, the whole panel or control.
// Returns 0 printed, 1 when the user cancelled the print dialog.
inline constexpr int VAL_VISIBLE_AREA = 0;
inline constexpr int VAL_FULL_PANEL = 1;
int PrintPanel(int panel, const char* outputFile, int scope, int area, int showDialog);
int PrintCtrl(int panel, int control, const char* outputFile, int scaling, int showDialog);
