/* The binary contract between velmora2 and a plug-in library: eight records
 * laid out byte for byte alike on both sides, and the six entry points.
 *
 * Layout rules:
 * - 1-byte packing, no padding; doubles may sit on offsets that are only a
 *   multiple of 4.
 * - The layout was fixed for 4-byte pointers. Where a pointer is 8 bytes,
 *   every member after a pointer moves by 4 bytes for each pointer before it,
 *   and the record's reserved array gives up the same number of bytes, so
 *   every record keeps its size: 77368, 48080, 27084, 152, 1176, 52, 728, 640.
 * - Texts in the char arrays are code page 1251, NUL-terminated.
 * - The host zero-fills every record before filling its own members.
 *
 * The header compiles as C and as C++. */
#ifndef VELMORA_PLUGIN_H
#define VELMORA_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes a pointer takes beyond the 4 of the original layout. */
enum { PLUGIN_POINTER_EXTRA = (int)sizeof(void*) - 4 };

#pragma pack(push, 1)

/* A mark on a graph object. */
typedef struct GraphObjectStr {
    /* With 1-byte packing the record is 4 + 4 * 8 + 4 * 4 = 52 bytes, so in an array of marks,
       mark k begins at byte 52 * k with no gap between neighbours. */
    int32_t type; /* 0 = a point; the host draws no other type */
    /* Sits at offset 4, so it is not aligned for a double. Reading it through the record is fine
       because the compiler knows the packing; a plain double* to it loses that knowledge, so copy
       the value to a local variable before passing its address on. */
    double x1;
    double x2;
    double y1;
    double y2;
    int32_t color; /* 0xRRGGBB */
    int32_t width;
    int32_t mode;          /* point style code */
    int32_t control_index; /* display object (a graph) the mark is drawn on */
} GraphObjectStr;

/* The columns of a table object. */
typedef struct TableStr {
    int32_t columns; /* at most 20 */
    int32_t columns_width[20];
    /* Code page 1251 uses one byte per character, so a column name has room for 31 characters and
       its NUL. A UTF-8 text must be converted first, since its Cyrillic letters take two bytes
       each and would also be shown wrongly. */
    char columns_names[20][32];
    int32_t scroll_bars;
} TableStr;

/* One table row. */
typedef struct TableDataRowStr {
    /* Has the same 20 by 32 shape as the column names in TableStr, so cell c of a row starts at
       byte 32 * c. A row takes 640 bytes even when the table has fewer columns, and stepping
       through rows must use that full size. */
    char text[20][32];
} TableDataRowStr;

/* The plug-in's self-description (PluginInfo). */
typedef struct PluginInfoStr {
    char name[32];
    char comment[2048];
    int32_t version;
    int32_t max_nch;
    int32_t min_nch;
    char channel_names[32][64];
    /* The parameter arrays that follow have 32 places each, so a count read from here has to be
       held to 0..32 before it serves as a loop bound. */
    int32_t parameters;
    char parameters_names[32][64];
    int32_t parameters_type[32]; /* 0 integer, 1 real, 2 list */
    /* Limits and defaults exist twice, as three arrays of doubles and three of integers.
       parameters_type says which kind a parameter is, so code that handles parameters looks there
       before choosing a set. */
    double min_parameters_dbl[32];
    double max_parameters_dbl[32];
    double default_parameters_dbl[32];
    int32_t min_parameters_int[32];
    int32_t max_parameters_int[32];
    int32_t default_parameters_int[32];
    /* By far the largest member: 32 * 32 * 64 = 65536 of the record's 77368 bytes. Text [p][k]
       starts 2048 * p + 64 * k bytes into the array. A record of this size is better kept off
       small thread stacks. */
    char ring_names[32][32][64];
    char error[256];
    int32_t velmora_version;
    int32_t language;
    int32_t general_panel_handle;
    int32_t general_panel_control;
    int32_t general_tab_index;
    char adc_channels_name[32][24];
    /* Spare bytes that fix the record's size. A new member has to be cut from the front of this
       array: an int32_t would take offset 74052 and leave 3312 bytes here, while all members above
       keep their places. */
    char reserved[3316];
} PluginInfoStr;

/* The acquisition set-up (PluginDataInfo) and the plug-in's answer. Only
 * device index 0, the source device, is ever filled. */
typedef struct PluginDataInfoStr {
    int32_t devices;
    /* The 100 places here count devices. They equal PLUGIN_MAX_OBJECTS in number but have nothing
       to do with display objects, so that constant is the wrong bound for these arrays. */
    int32_t devices_codes[100];
    char serials[100][16];
    int32_t nch[100];
    int32_t chan_on[100][32];
    int32_t chan_kadr_offset[100][32];
    int32_t range[100][32];
    /* Frames per second here, but microseconds in the next member, so combining them needs a
       conversion: a rate of 1000 gives a frame period of 1000000 / 1000 = 1000 microseconds. */
    double rate[100];               /* frames per second */
    double interchannel_delay[100]; /* microseconds */
    double time;
    int32_t file_mode;
    double parameters_dbl[32];
    int32_t parameters_int[32];
    int32_t adc_nch;
    int32_t adc_channels[32];
    int32_t input_kadrs_min;
    int32_t input_kadrs_max;
    int32_t no_omit_old_data;
    char error[256];
    int32_t plugin_nch;
    double plugin_channel_rate;
    int32_t max_points_from_plugin;
    char plugin_channel_names[32][24];
    char no_blocks;
    char ttl_read_flag;
    /* The length is 4094 because two single-byte members stand before it: 43984 + 2 + 4094 =
       48080. Widening either flag to an int32_t without shortening this array would change the
       record's size. */
    char reserved[4094];
} PluginDataInfoStr;

/* One exchange with PluginDataExchange; also the record of PluginStartInput
 * and PluginStopInput. 72 pointers. */
typedef struct PluginDataStr {
    int32_t module;
    int32_t n;
    /* The first pointer in the record. It fills bytes 8 to 11 with 4-byte pointers and 8 to 15
       with 8-byte ones, so from here on offsets depend on the pointer size. */
    double* data_to_plugin;
    /* Needs 64 bits for long runs: a 32-bit counter advancing a million times a second would wrap
       after about 4295 seconds. Storing it in an int would bring that limit back. */
    uint64_t kadr_number;
    /* Has 32 places, while slow_data and its two companions have 100. An index that is valid for
       those arrays can lie past the end of this one. */
    int32_t hot_change_flag[32];
    char cursor_change_flag[100][10];
    /* Indexed by display object, then by cursor. With 8-byte doubles a row is 80 bytes, so the
       entry for object 2, cursor 3 lies 2 * 80 + 3 * 8 = 184 bytes into the array. */
    double cursor_x[100][10];
    double cursor_y[100][10];
    double slow_data[100];
    int32_t slow_data_int[100];
    int32_t slow_data_change[100];
    int32_t n_from_plugin;
    double* data_from_plugin;
    /* The per-series arrays from here to control_index run in parallel: place i of each belongs to
       the same series, of which there are at most PLUGIN_MAX_SERIES. The two pointer arrays hold
       64 of the record's 72 pointers and cause most of the offset shift. */
    int32_t n_from_graph[32];
    double* data_from_graph[32];
    double* x_data[32];
    int32_t color[32];
    int32_t line_type[32];
    int32_t line_mode[32];
    char name[32][32];
    int32_t delete_graphs[32];
    int32_t control_index[32];
    GraphObjectStr* graph_objects;
    int32_t graph_objects_n;
    TableDataRowStr* table_rows;
    int32_t table_rows_n;
    int32_t stop_event;
    /* As the record starts zero-filled, a 0 here looks the same as a value nobody set. The
       separate submit member can tell the two apart, and the dac members are paired in the same
       way. */
    uint32_t ttl_out;
    int32_t ttl_out_submit;
    double dac_value[8];
    int32_t dac_submit[8];
    char error[2048];
    /* Has no length member, so the end of the text must be found from the text itself. The binary
       block below may contain zero bytes and therefore carries its length in
       n_data_for_export_binary. */
    char* data_for_export_text;
    char* data_for_export_binary;
    int32_t n_data_for_export_binary;
    uint32_t ttl_in;
    char* dat_file_name;
    char* dir_name;
    /* Gives back what the pointers take. With 8-byte pointers it shrinks by 72 * 4 = 288 to 3796
       bytes and starts at 23000 + 288 = 23288, and 23288 + 3796 is again 27084. Adding a pointer
       member means raising the 72 as well as lowering the 4084. */
    char reserved[4084 - 72 * PLUGIN_POINTER_EXTRA];
} PluginDataStr;

/* The plug-in's display area (PluginVisualSetting). */
typedef struct PluginVisualMainStr {
    int32_t height;
    int32_t width;
    int32_t time_scale_index;
    int32_t show_ms;
    int32_t n;
    int32_t plugin_height;
    /* No pointer comes before or after it, so its length is a plain constant: 6 * 4 + 128 = 152
       bytes on both pointer sizes. */
    char reserved[128];
} PluginVisualMainStr;

/* One display object. The reserved array sits before the last six members,
 * which keep their offsets whatever the pointer size. */
typedef struct PluginVisualStr {
    int32_t type; /* 0 graph, 1..8 indicators, 9 text, 10 table */
    int32_t hot;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    double min_value;
    double max_value;
    char label_text[128];
    char label_font[128];
    int32_t label_size;
    int32_t label_color;
    int32_t label_bold;
    int32_t label_background_color;
    char text_font[128];
    int32_t text_size;
    int32_t text_color;
    int32_t text_bold;
    int32_t show_digits;
    int32_t fill_color;
    int32_t x_axis_mode;
    double axis_x_min;
    double axis_x_max;
    int32_t y_axis_mode;
    double axis_y_min;
    double axis_y_max;
    int32_t fon_color;
    int32_t graph_back_color;
    int32_t x_grid_on;
    int32_t y_grid_on;
    int32_t grid_color;
    int32_t x_divisions;
    int32_t y_divisions;
    int32_t x_scale_format;
    int32_t x_show_ms;
    char axis_x_label[128];
    char axis_y_label[128];
    int32_t legend_on;
    int32_t x_precision;
    int32_t y_precision;
    int32_t cursors_n;
    int32_t cursor_color[10];
    int32_t cursot_hair[10];
    int32_t cursor_enabled[10];
    int32_t cursor_mode[10];
    int32_t cursor_point_style[10];
    TableStr* table_object;
    uint8_t no_save_flag;
    /* Starts at an odd offset because no_save_flag is a single byte. With 4-byte pointers it
       covers 1013 to 1139, with 8-byte pointers 1017 to 1139. Either way the next member begins at
       1140. */
    char reserved[127 - PLUGIN_POINTER_EXTRA];
    int32_t mode1_int;
    int32_t mode2_int;
    int32_t mode3_int;
    double mode1_dbl;
    double mode2_dbl;
    double mode3_dbl;
} PluginVisualStr;

#pragma pack(pop)

/* The six entry points, exported under these plain names. The first four
 * are required; PluginStartInput and PluginStopInput may be absent. */
#define PLUGIN_ENTRY __attribute__((visibility("default")))
/* The entry points return nothing, so a failure has to travel in the record, which is what the
   error arrays are for. C linkage keeps the names unmangled, so a lookup by plain name works, and
   default visibility exports them even from a library built with hidden symbols. */
PLUGIN_ENTRY void PluginInfo(PluginInfoStr* info);
/* Neither of its two records has an error array, unlike those of the other entry points, so there
   is no text member here to report a problem in. */
PLUGIN_ENTRY void PluginVisualSetting(PluginVisualMainStr* main_visual, PluginVisualStr* visual);
PLUGIN_ENTRY void PluginDataInfo(PluginDataInfoStr* data_info);
PLUGIN_ENTRY void PluginDataExchange(PluginDataStr* data);
/* Since this one and PluginStopInput may be missing from a library, their looked-up addresses have
   to be tested for null before a call. */
PLUGIN_ENTRY void PluginStartInput(PluginDataStr* data);
PLUGIN_ENTRY void PluginStopInput(PluginDataStr* data);

/* These pointer types repeat the prototypes above. An address found by name at run time carries no
   type, so the compiler cannot notice a mismatch; change a prototype and its pointer type
   together. */
typedef void (*PluginInfoProc)(PluginInfoStr*);
typedef void (*PluginVisualSettingProc)(PluginVisualMainStr*, PluginVisualStr*);
typedef void (*PluginDataInfoProc)(PluginDataInfoStr*);
typedef void (*PluginDataExchangeProc)(PluginDataStr*);
typedef void (*PluginStartInputProc)(PluginDataStr*);
typedef void (*PluginStopInputProc)(PluginDataStr*);

/* Number of display objects, plot series, cursors per graph object and
 * table columns the contract has room for. */
enum {
    /* The records spell their array lengths as literal numbers, not through these constants.
       Changing a value here resizes nothing and would let loops run past the arrays, so the two
       must be kept equal by hand. */
    PLUGIN_MAX_OBJECTS = 100,
    PLUGIN_MAX_SERIES = 32,
    PLUGIN_MAX_CURSORS = 10,
    PLUGIN_MAX_COLUMNS = 20,
    PLUGIN_MAX_CHANNELS = 32,
    PLUGIN_MAX_PARAMETERS = 32
};

/* ---- The layout, pinned. ---- */
#ifdef __cplusplus
#define PLUGIN_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
/* In C the underscore keyword works without including <assert.h>, which keeps this header's
   includes to the two above. */
#define PLUGIN_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif
/* Offset of a member that has `pointers` pointer members before it. */
#define PLUGIN_AT(record, member, offset, pointers) \
    PLUGIN_STATIC_ASSERT(offsetof(record, member) == (size_t)((offset) + (pointers) * PLUGIN_POINTER_EXTRA), \
                         #record "." #member)

/* Size and offset checks complement each other. A size alone would miss two members that swapped
   places, and offsets alone would miss a changed length of the last member. Neither notices a type
   replaced by another of equal size, such as int32_t by float. */
PLUGIN_STATIC_ASSERT(sizeof(PluginInfoStr) == 77368, "PluginInfoStr size");
PLUGIN_STATIC_ASSERT(sizeof(PluginDataInfoStr) == 48080, "PluginDataInfoStr size");
PLUGIN_STATIC_ASSERT(sizeof(PluginDataStr) == 27084, "PluginDataStr size");
PLUGIN_STATIC_ASSERT(sizeof(PluginVisualMainStr) == 152, "PluginVisualMainStr size");
PLUGIN_STATIC_ASSERT(sizeof(PluginVisualStr) == 1176, "PluginVisualStr size");
PLUGIN_STATIC_ASSERT(sizeof(GraphObjectStr) == 52, "GraphObjectStr size");
PLUGIN_STATIC_ASSERT(sizeof(TableStr) == 728, "TableStr size");
PLUGIN_STATIC_ASSERT(sizeof(TableDataRowStr) == 640, "TableDataRowStr size");

PLUGIN_AT(GraphObjectStr, type, 0, 0);
PLUGIN_AT(GraphObjectStr, x1, 4, 0);
PLUGIN_AT(GraphObjectStr, x2, 12, 0);
PLUGIN_AT(GraphObjectStr, y1, 20, 0);
PLUGIN_AT(GraphObjectStr, y2, 28, 0);
PLUGIN_AT(GraphObjectStr, color, 36, 0);
PLUGIN_AT(GraphObjectStr, width, 40, 0);
PLUGIN_AT(GraphObjectStr, mode, 44, 0);
PLUGIN_AT(GraphObjectStr, control_index, 48, 0);

PLUGIN_AT(TableStr, columns, 0, 0);
PLUGIN_AT(TableStr, columns_width, 4, 0);
PLUGIN_AT(TableStr, columns_names, 84, 0);
/* 4 bytes of count, 20 * 4 of widths and 20 * 32 of names: 4 + 80 + 640 = 724. */
PLUGIN_AT(TableStr, scroll_bars, 724, 0);

PLUGIN_AT(TableDataRowStr, text, 0, 0);

PLUGIN_AT(PluginInfoStr, name, 0, 0);
PLUGIN_AT(PluginInfoStr, comment, 32, 0);
PLUGIN_AT(PluginInfoStr, version, 2080, 0);
PLUGIN_AT(PluginInfoStr, max_nch, 2084, 0);
PLUGIN_AT(PluginInfoStr, min_nch, 2088, 0);
PLUGIN_AT(PluginInfoStr, channel_names, 2092, 0);
PLUGIN_AT(PluginInfoStr, parameters, 4140, 0);
PLUGIN_AT(PluginInfoStr, parameters_names, 4144, 0);
PLUGIN_AT(PluginInfoStr, parameters_type, 6192, 0);
PLUGIN_AT(PluginInfoStr, min_parameters_dbl, 6320, 0);
PLUGIN_AT(PluginInfoStr, max_parameters_dbl, 6576, 0);
PLUGIN_AT(PluginInfoStr, default_parameters_dbl, 6832, 0);
PLUGIN_AT(PluginInfoStr, min_parameters_int, 7088, 0);
PLUGIN_AT(PluginInfoStr, max_parameters_int, 7216, 0);
PLUGIN_AT(PluginInfoStr, default_parameters_int, 7344, 0);
PLUGIN_AT(PluginInfoStr, ring_names, 7472, 0);
/* Shows the span of ring_names: 7472 + 65536 = 73008. */
PLUGIN_AT(PluginInfoStr, error, 73008, 0);
PLUGIN_AT(PluginInfoStr, velmora_version, 73264, 0);
PLUGIN_AT(PluginInfoStr, language, 73268, 0);
PLUGIN_AT(PluginInfoStr, general_panel_handle, 73272, 0);
PLUGIN_AT(PluginInfoStr, general_panel_control, 73276, 0);
PLUGIN_AT(PluginInfoStr, general_tab_index, 73280, 0);
PLUGIN_AT(PluginInfoStr, adc_channels_name, 73284, 0);
PLUGIN_AT(PluginInfoStr, reserved, 74052, 0);

PLUGIN_AT(PluginDataInfoStr, devices, 0, 0);
PLUGIN_AT(PluginDataInfoStr, devices_codes, 4, 0);
PLUGIN_AT(PluginDataInfoStr, serials, 404, 0);
PLUGIN_AT(PluginDataInfoStr, nch, 2004, 0);
PLUGIN_AT(PluginDataInfoStr, chan_on, 2404, 0);
PLUGIN_AT(PluginDataInfoStr, chan_kadr_offset, 15204, 0);
PLUGIN_AT(PluginDataInfoStr, range, 28004, 0);
PLUGIN_AT(PluginDataInfoStr, rate, 40804, 0);
PLUGIN_AT(PluginDataInfoStr, interchannel_delay, 41604, 0);
PLUGIN_AT(PluginDataInfoStr, time, 42404, 0);
PLUGIN_AT(PluginDataInfoStr, file_mode, 42412, 0);
PLUGIN_AT(PluginDataInfoStr, parameters_dbl, 42416, 0);
PLUGIN_AT(PluginDataInfoStr, parameters_int, 42672, 0);
PLUGIN_AT(PluginDataInfoStr, adc_nch, 42800, 0);
PLUGIN_AT(PluginDataInfoStr, adc_channels, 42804, 0);
PLUGIN_AT(PluginDataInfoStr, input_kadrs_min, 42932, 0);
PLUGIN_AT(PluginDataInfoStr, input_kadrs_max, 42936, 0);
PLUGIN_AT(PluginDataInfoStr, no_omit_old_data, 42940, 0);
PLUGIN_AT(PluginDataInfoStr, error, 42944, 0);
PLUGIN_AT(PluginDataInfoStr, plugin_nch, 43200, 0);
PLUGIN_AT(PluginDataInfoStr, plugin_channel_rate, 43204, 0);
PLUGIN_AT(PluginDataInfoStr, max_points_from_plugin, 43212, 0);
PLUGIN_AT(PluginDataInfoStr, plugin_channel_names, 43216, 0);
PLUGIN_AT(PluginDataInfoStr, no_blocks, 43984, 0);
PLUGIN_AT(PluginDataInfoStr, ttl_read_flag, 43985, 0);
PLUGIN_AT(PluginDataInfoStr, reserved, 43986, 0);

PLUGIN_AT(PluginDataStr, module, 0, 0);
PLUGIN_AT(PluginDataStr, n, 4, 0);
PLUGIN_AT(PluginDataStr, data_to_plugin, 8, 0);
/* The last argument counts pointers, not bytes: one pointer before this member gives 12 with
   4-byte pointers and 12 + 1 * 4 = 16 with 8-byte ones. */
PLUGIN_AT(PluginDataStr, kadr_number, 12, 1);
PLUGIN_AT(PluginDataStr, hot_change_flag, 20, 1);
PLUGIN_AT(PluginDataStr, cursor_change_flag, 148, 1);
PLUGIN_AT(PluginDataStr, cursor_x, 1148, 1);
PLUGIN_AT(PluginDataStr, cursor_y, 9148, 1);
PLUGIN_AT(PluginDataStr, slow_data, 17148, 1);
PLUGIN_AT(PluginDataStr, slow_data_int, 17948, 1);
PLUGIN_AT(PluginDataStr, slow_data_change, 18348, 1);
PLUGIN_AT(PluginDataStr, n_from_plugin, 18748, 1);
PLUGIN_AT(PluginDataStr, data_from_plugin, 18752, 1);
PLUGIN_AT(PluginDataStr, n_from_graph, 18756, 2);
PLUGIN_AT(PluginDataStr, data_from_graph, 18884, 2);
/* An array of pointers counts once per element: 2 earlier pointers plus the 32 of data_from_graph
   make 34, so the 8-byte offset is 19012 + 136 = 19148. The next check adds x_data's own 32 to
   reach 66. */
PLUGIN_AT(PluginDataStr, x_data, 19012, 34);
PLUGIN_AT(PluginDataStr, color, 19140, 66);
PLUGIN_AT(PluginDataStr, line_type, 19268, 66);
PLUGIN_AT(PluginDataStr, line_mode, 19396, 66);
PLUGIN_AT(PluginDataStr, name, 19524, 66);
PLUGIN_AT(PluginDataStr, delete_graphs, 20548, 66);
PLUGIN_AT(PluginDataStr, control_index, 20676, 66);
PLUGIN_AT(PluginDataStr, graph_objects, 20804, 66);
PLUGIN_AT(PluginDataStr, graph_objects_n, 20808, 67);
PLUGIN_AT(PluginDataStr, table_rows, 20812, 67);
PLUGIN_AT(PluginDataStr, table_rows_n, 20816, 68);
PLUGIN_AT(PluginDataStr, stop_event, 20820, 68);
PLUGIN_AT(PluginDataStr, ttl_out, 20824, 68);
PLUGIN_AT(PluginDataStr, ttl_out_submit, 20828, 68);
PLUGIN_AT(PluginDataStr, dac_value, 20832, 68);
PLUGIN_AT(PluginDataStr, dac_submit, 20896, 68);
PLUGIN_AT(PluginDataStr, error, 20928, 68);
PLUGIN_AT(PluginDataStr, data_for_export_text, 22976, 68);
PLUGIN_AT(PluginDataStr, data_for_export_binary, 22980, 69);
PLUGIN_AT(PluginDataStr, n_data_for_export_binary, 22984, 70);
PLUGIN_AT(PluginDataStr, ttl_in, 22988, 70);
PLUGIN_AT(PluginDataStr, dat_file_name, 22992, 70);
PLUGIN_AT(PluginDataStr, dir_name, 22996, 71);
/* All 72 pointers lie before this point, the same number the array's length formula uses. If the
   two disagreed, either this check or the size check would stop the build. */
PLUGIN_AT(PluginDataStr, reserved, 23000, 72);

PLUGIN_AT(PluginVisualMainStr, height, 0, 0);
PLUGIN_AT(PluginVisualMainStr, width, 4, 0);
PLUGIN_AT(PluginVisualMainStr, time_scale_index, 8, 0);
PLUGIN_AT(PluginVisualMainStr, show_ms, 12, 0);
PLUGIN_AT(PluginVisualMainStr, n, 16, 0);
PLUGIN_AT(PluginVisualMainStr, plugin_height, 20, 0);
PLUGIN_AT(PluginVisualMainStr, reserved, 24, 0);

PLUGIN_AT(PluginVisualStr, type, 0, 0);
PLUGIN_AT(PluginVisualStr, hot, 4, 0);
PLUGIN_AT(PluginVisualStr, left, 8, 0);
PLUGIN_AT(PluginVisualStr, top, 12, 0);
PLUGIN_AT(PluginVisualStr, width, 16, 0);
PLUGIN_AT(PluginVisualStr, height, 20, 0);
PLUGIN_AT(PluginVisualStr, min_value, 24, 0);
PLUGIN_AT(PluginVisualStr, max_value, 32, 0);
PLUGIN_AT(PluginVisualStr, label_text, 40, 0);
PLUGIN_AT(PluginVisualStr, label_font, 168, 0);
PLUGIN_AT(PluginVisualStr, label_size, 296, 0);
PLUGIN_AT(PluginVisualStr, label_color, 300, 0);
PLUGIN_AT(PluginVisualStr, label_bold, 304, 0);
PLUGIN_AT(PluginVisualStr, label_background_color, 308, 0);
PLUGIN_AT(PluginVisualStr, text_font, 312, 0);
PLUGIN_AT(PluginVisualStr, text_size, 440, 0);
PLUGIN_AT(PluginVisualStr, text_color, 444, 0);
PLUGIN_AT(PluginVisualStr, text_bold, 448, 0);
PLUGIN_AT(PluginVisualStr, show_digits, 452, 0);
PLUGIN_AT(PluginVisualStr, fill_color, 456, 0);
PLUGIN_AT(PluginVisualStr, x_axis_mode, 460, 0);
PLUGIN_AT(PluginVisualStr, axis_x_min, 464, 0);
PLUGIN_AT(PluginVisualStr, axis_x_max, 472, 0);
PLUGIN_AT(PluginVisualStr, y_axis_mode, 480, 0);
PLUGIN_AT(PluginVisualStr, axis_y_min, 484, 0);
PLUGIN_AT(PluginVisualStr, axis_y_max, 492, 0);
PLUGIN_AT(PluginVisualStr, fon_color, 500, 0);
PLUGIN_AT(PluginVisualStr, graph_back_color, 504, 0);
PLUGIN_AT(PluginVisualStr, x_grid_on, 508, 0);
PLUGIN_AT(PluginVisualStr, y_grid_on, 512, 0);
PLUGIN_AT(PluginVisualStr, grid_color, 516, 0);
PLUGIN_AT(PluginVisualStr, x_divisions, 520, 0);
PLUGIN_AT(PluginVisualStr, y_divisions, 524, 0);
PLUGIN_AT(PluginVisualStr, x_scale_format, 528, 0);
PLUGIN_AT(PluginVisualStr, x_show_ms, 532, 0);
PLUGIN_AT(PluginVisualStr, axis_x_label, 536, 0);
PLUGIN_AT(PluginVisualStr, axis_y_label, 664, 0);
PLUGIN_AT(PluginVisualStr, legend_on, 792, 0);
PLUGIN_AT(PluginVisualStr, x_precision, 796, 0);
PLUGIN_AT(PluginVisualStr, y_precision, 800, 0);
PLUGIN_AT(PluginVisualStr, cursors_n, 804, 0);
PLUGIN_AT(PluginVisualStr, cursor_color, 808, 0);
PLUGIN_AT(PluginVisualStr, cursot_hair, 848, 0);
PLUGIN_AT(PluginVisualStr, cursor_enabled, 888, 0);
PLUGIN_AT(PluginVisualStr, cursor_mode, 928, 0);
PLUGIN_AT(PluginVisualStr, cursor_point_style, 968, 0);
PLUGIN_AT(PluginVisualStr, table_object, 1008, 0);
/* table_object is the record's sole pointer, hence the 1: offset 1012 or 1016. */
PLUGIN_AT(PluginVisualStr, no_save_flag, 1012, 1);
PLUGIN_AT(PluginVisualStr, reserved, 1013, 1);
/* The reserved array took up the shift: the last six stay put. */
PLUGIN_AT(PluginVisualStr, mode1_int, 1140, 0);
PLUGIN_AT(PluginVisualStr, mode2_int, 1144, 0);
PLUGIN_AT(PluginVisualStr, mode3_int, 1148, 0);
PLUGIN_AT(PluginVisualStr, mode1_dbl, 1152, 0);
PLUGIN_AT(PluginVisualStr, mode2_dbl, 1160, 0);
PLUGIN_AT(PluginVisualStr, mode3_dbl, 1168, 0);

#undef PLUGIN_AT
#undef PLUGIN_STATIC_ASSERT

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VELMORA_PLUGIN_H */
