// The zoom window beside one graph window: the zoom frame drawn on the graph
// window with the mouse and the keys, the border fields, the enlarged plot
// of the channels inside the frame and its two measuring cursors.
#pragma once

#include <cstdint>

// The zoom frame and the mouse over the graph window. The corners are not
// ordered; a frame exists exactly when frame_plot != -1.
struct ZoomRectStr {
    std::int32_t mouse_px, mouse_py; // pixels, relative to the graph control
    double mouse_x, mouse_y;         // graph units
    double grab_x, grab_y;           // mouse at the previous step of a move
    std::int32_t frame_plot;
    std::int32_t marker_plot;
    std::int32_t corner_dragged;
    std::int32_t in_plot_area;
    std::int32_t inside_frame;
    double view_x_min, view_x_max;
    double view_y_min, view_y_max;
    double anchor_x, anchor_y;
    double corner_x, corner_y; // active corner, carries the marker
    std::int32_t frame_drag;
    std::int32_t corner_drag;
    std::int32_t plot_height, plot_width, plot_top, plot_left;
};

inline constexpr int ZoomPlotSlots = 32;

// The zoom plotter: where it draws and the plots it drew.
struct DvStateStr {
    std::int32_t panel;
    std::int32_t graph_window;
    std::int32_t zoom_graph;
    std::int32_t plot[ZoomPlotSlots]; // -1 empty
};

// The state of the frame (one per program) and of the plotter.
ZoomRectStr& ZoomRect();
DvStateStr& ZoomPlotter();

// ---- Zoom window -------------------------------------------------------------
void ZoomInit();
int dvInit(DvStateStr& state, int panel, int graph_window, int zoom_graph);
void DrawZoomFrame();
void RemoveZoomFrame();
// 0 (nothing changed) for a frame without width or height, else 1.
int UpdateZoomWindow();
// 1 when the sample buffer could not be had, else 0.
int dvPlot(DvStateStr& state, double left, double right, double bottom, double top);

int mf_zyd(int panel, int control, int event, void* data, int event_data1, int event_data2);
int mf_zyx(int panel, int control, int event, void* data, int event_data1, int event_data2);
int SnapCallback(int panel, int control, int event, void* data, int event_data1, int event_data2);
int CursorCallback(int panel, int control, int event, void* data, int event_data1, int event_data2);

// ---- Zoom frame on the graph window --------------------------------------------
inline constexpr double ZoomArrowStep = 0.1; // an arrow key moves a tenth of the frame

int ZoomerWindow1Callback(int panel, int control, int event, void* data, int event_data1, int event_data2);
void ReadZoomMouse(ZoomRectStr& rect);
int IsOnZoomHandle();
int TrackZoomMouse();
void MoveZoomFrame(double factor);
void ZoomFrameKey(int vkey);

// ---- Zoom settings dialog (LOOPPNL) ------------------------------------------
// The colours of the two cursors and of the frame; OK rebuilds the graphs.
void ZOOM_BAR_F(int menuBar, int menuItem, void* data, int panel);
int ZOOM_EXIT_F(int panel, int control, int event, void* data, int event_data1, int event_data2);

// Registers the zoom callbacks by name.
void ZoomRegisterCallbacks();
void ZoomRegisterLanguage();   // the zoom settings table by panel number
