/* A plug-in that misbehaves as the test asks, for the host's tests. It takes
 * one input and makes one new channel at the source rate (the input as it
 * came), shows a graph, a numeric indicator and a table, and in its block
 * calls does what WaywardBehave chose:
 *   0 behaves; 1 hangs in every call until WaywardRelease; 2 sleeps
 *   `sleep_ms` in every call; 3 answers every count far beyond what it
 *   holds; 4 answers NaN wherever it answers a number; 5 asks the host to
 *   stop once it has seen `stop_frame` frames; 6 answers the largest
 *   doubles: -DBL_MAX in its indicator, whose range, like its graph's Y
 *   axis (four divisions), spans -DBL_MAX to DBL_MAX, and its graph's X
 *   axis 0 to DBL_MAX, set manually (chosen before it is loaded). WaywardFramesPerCall sets the most frames a call takes
 *   (1000 unless set; its set-up answer). WaywardHangIn chooses further
 *   calls that hang until WaywardRelease: HANG_START, HANG_STOP,
 *   HANG_SETUP, HANG_INFO, HANG_VISUAL (a set of them). A hang sleeps,
 *   blocked on a condition, unless WaywardSpin made it spin, busy as a
 *   call still working is; so does the sleep of behaviour 2 and the time
 *   WaywardStopTakes gives its stop call. WaywardAskOutputs makes every block
 *   call ask the source device's outputs (ASK_TTL: the TTL word, the call's
 *   number; ASK_DAC: DAC output 0, a tenth of a volt times the number; its
 *   stop call asks them too, the word STOP_TTL_WORD and STOP_DAC_VOLTS) and
 *   its set-up ask the TTL inputs each block (ASK_TTL_IN).
 *   WaywardRefuseSetUp makes its set-up answer
 *   an error; WaywardChannelRate sets the rate its set-up answers for its
 *   new channel (0, the source's, unless set); WaywardFrames tells the frames its block calls were handed
 *   since its start call.
 * Built as "tp_wayward"; built with WAYWARD_LIAR ("tp_liar") it also lies in
 * its description, layout and set-up answers. The control functions are
 * exported beside the six entry points; a test reaches them by loading the
 * same library. */
#include <float.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "plugin.h"

#define WAYWARD_EXPORT __attribute__((visibility("default")))
#define HELD 4 /* what the arrays behind the lying counts really hold */

/* Set by the test, read by the host's threads inside the calls. */
static _Atomic int g_behaviour;
static _Atomic int g_sleep_ms;
static _Atomic long long g_stop_frame;
static _Atomic int g_frames_per_call = 1000;
static _Atomic int g_hang_in;
static _Atomic int g_refuse_setup;
static _Atomic double g_channel_rate;
#define HANG_START 1
#define HANG_STOP 2
#define HANG_SETUP 4
#define HANG_INFO 8
#define HANG_VISUAL 16
#define ASK_TTL 1
#define ASK_DAC 2
#define ASK_TTL_IN 4
static _Atomic int g_ask_outputs;
#define STOP_TTL_WORD 0xABCD
#define STOP_DAC_VOLTS 1.5
static _Atomic int g_spin;
static _Atomic int g_stop_ms;
static pthread_mutex_t g_release_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_release_cv = PTHREAD_COND_INITIALIZER;
static int g_released;
static int g_calls;
static long long g_frames;
static int g_nch = 1;
static int g_at;

static double g_series_y[HELD], g_series_x[HELD];
static GraphObjectStr g_marks[HELD];
static TableDataRowStr g_rows[HELD];
static TableStr g_columns;

WAYWARD_EXPORT void WaywardBehave(int behaviour, int sleep_ms, long long stop_frame)
{
    g_behaviour = behaviour;
    g_sleep_ms = sleep_ms;
    g_stop_frame = stop_frame;
    pthread_mutex_lock(&g_release_mutex);
    __atomic_store_n(&g_released, 0, __ATOMIC_SEQ_CST);
    pthread_mutex_unlock(&g_release_mutex);
    __atomic_store_n(&g_calls, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_frames, 0, __ATOMIC_SEQ_CST);
    g_frames_per_call = 1000;
    g_hang_in = 0;
    g_spin = 0;
    g_stop_ms = 0;
    g_refuse_setup = 0;
    g_channel_rate = 0.0;
    g_ask_outputs = 0;
}

WAYWARD_EXPORT void WaywardAskOutputs(int asks) { g_ask_outputs = asks; }

WAYWARD_EXPORT void WaywardSpin(int on) { g_spin = on; }

WAYWARD_EXPORT void WaywardStopTakes(int ms) { g_stop_ms = ms; }

WAYWARD_EXPORT void WaywardRefuseSetUp(int on) { g_refuse_setup = on; }

WAYWARD_EXPORT void WaywardChannelRate(double rate) { g_channel_rate = rate; }

WAYWARD_EXPORT long long WaywardFrames(void) { return __atomic_load_n(&g_frames, __ATOMIC_SEQ_CST); }

WAYWARD_EXPORT void WaywardHangIn(int calls) { g_hang_in = calls; }

WAYWARD_EXPORT void WaywardFramesPerCall(int frames) { g_frames_per_call = frames; }

WAYWARD_EXPORT void WaywardRelease(void)
{
    pthread_mutex_lock(&g_release_mutex);
    __atomic_store_n(&g_released, 1, __ATOMIC_SEQ_CST);
    pthread_cond_broadcast(&g_release_cv);
    pthread_mutex_unlock(&g_release_mutex);
}

/* Block calls begun so far (a hung call counts). */
WAYWARD_EXPORT int WaywardCalls(void) { return __atomic_load_n(&g_calls, __ATOMIC_SEQ_CST); }

static long long NowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* Sleeps, or with WaywardSpin works, for `ms`, or until WaywardRelease:
 * a call made to take longer than any wait of the host can still be ended
 * by the test once the host has done with it. */
static void SleepMs(int ms)
{
    struct timespec until;
    if (g_spin) {
        const long long end = NowMs() + ms;
        while (NowMs() < end && !__atomic_load_n(&g_released, __ATOMIC_SEQ_CST)) {}
        return;
    }
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&g_release_mutex);
    while (!__atomic_load_n(&g_released, __ATOMIC_SEQ_CST) &&
           pthread_cond_timedwait(&g_release_cv, &g_release_mutex, &until) == 0) {
    }
    pthread_mutex_unlock(&g_release_mutex);
}

static void HangUntilReleased(void)
{
    if (g_spin) {
        while (!__atomic_load_n(&g_released, __ATOMIC_SEQ_CST)) {}
        return;
    }
    pthread_mutex_lock(&g_release_mutex);
    while (!__atomic_load_n(&g_released, __ATOMIC_SEQ_CST)) pthread_cond_wait(&g_release_cv, &g_release_mutex);
    pthread_mutex_unlock(&g_release_mutex);
}

PLUGIN_ENTRY void PluginInfo(PluginInfoStr* info)
{
    if (g_hang_in & HANG_INFO) HangUntilReleased();
    snprintf(info->name, sizeof info->name, "Wayward");
    info->version = 0x10000;
    info->max_nch = 1;
    info->min_nch = 1;
    snprintf(info->channel_names[0], 64, "in");
    info->velmora_version = 546;
#ifdef WAYWARD_LIAR
    /* A name that fills its array without a terminator, input limits and a
     * parameter count beyond every bound. */
    memset(info->name, 'L', sizeof info->name);
    info->max_nch = 100000;
    info->min_nch = 200000;
    info->parameters = 100000;
#endif
}

PLUGIN_ENTRY void PluginVisualSetting(PluginVisualMainStr* main_visual, PluginVisualStr* visual)
{
    int c;
    if (g_hang_in & HANG_VISUAL) HangUntilReleased();
    main_visual->n = 3;
    main_visual->plugin_height = 300;
    visual[0].type = 0;
    visual[0].left = 10;
    visual[0].top = 10;
    visual[0].width = 300;
    visual[0].height = 200;
    visual[0].cursors_n = 1;
    visual[1].type = 1;
    visual[1].left = 320;
    visual[1].top = 10;
    visual[1].width = 100;
    visual[1].height = 30;
    visual[2].type = 10;
    visual[2].left = 440;
    visual[2].top = 10;
    visual[2].width = 300;
    visual[2].height = 200;
    g_columns.columns = 3;
    for (c = 0; c < 3; ++c) {
        g_columns.columns_width[c] = 80;
        snprintf(g_columns.columns_names[c], 32, "c%d", c + 1);
    }
    visual[2].table_object = &g_columns;
    if (g_behaviour == 6) {
        visual[0].x_axis_mode = 0;
        visual[0].axis_x_min = 0.0;
        visual[0].axis_x_max = DBL_MAX;
        visual[0].y_divisions = 4;
        visual[0].y_axis_mode = 0;
        visual[0].axis_y_min = -DBL_MAX;
        visual[0].axis_y_max = DBL_MAX;
        visual[1].min_value = -DBL_MAX;
        visual[1].max_value = DBL_MAX;
    }
#ifdef WAYWARD_LIAR
    main_visual->n = 100000;
    main_visual->plugin_height = 1 << 30;
    visual[0].cursors_n = 100000;
    g_columns.columns = 100000;
#endif
}

PLUGIN_ENTRY void PluginDataInfo(PluginDataInfoStr* info)
{
    if (g_hang_in & HANG_SETUP) HangUntilReleased();
    if (g_refuse_setup) {
        snprintf(info->error, sizeof info->error, "refused by the test");
        return;
    }
    if (info->devices == 0) {
        snprintf(info->error, sizeof info->error, "no source");
        return;
    }
    g_nch = info->nch[0] > 0 ? info->nch[0] : 1;
    g_at = info->chan_kadr_offset[0][info->adc_channels[0] & 31];
    if (g_at < 0 || g_at >= g_nch) g_at = 0;
    info->input_kadrs_min = 1;
    info->input_kadrs_max = g_frames_per_call;
    info->plugin_nch = 1;
    info->ttl_read_flag = (g_ask_outputs & ASK_TTL_IN) != 0;
    info->plugin_channel_rate = g_channel_rate;
    snprintf(info->plugin_channel_names[0], 24, "wayward");
#ifdef WAYWARD_LIAR
    info->plugin_nch = 100000;
#endif
}

static void Answer(PluginDataStr* data, int lie, double value)
{
    int k, g;
    for (k = 0; k < HELD; ++k) {
        g_series_y[k] = value;
        g_series_x[k] = k;
        memset(&g_marks[k], 0, sizeof g_marks[k]);
        g_marks[k].x1 = k;
        g_marks[k].y1 = value;
        memset(&g_rows[k], 0, sizeof g_rows[k]);
        snprintf(g_rows[k].text[0], 32, "row %d", k);
    }
    for (k = 0; k < data->n && data->data_from_plugin; ++k) data->data_from_plugin[k] = value == value ? data->data_to_plugin[k * g_nch + g_at] : value;
    data->n_from_plugin = data->data_from_plugin ? data->n : 0;
    data->slow_data[1] = value == value ? data->n : value;
    data->n_from_graph[0] = HELD;
    data->data_from_graph[0] = g_series_y;
    data->x_data[0] = g_series_x;
    data->graph_objects = g_marks;
    data->graph_objects_n = HELD;
    data->table_rows = g_rows;
    data->table_rows_n = HELD;
    if (!lie) return;
    data->n_from_plugin = 1000000000;
    for (g = 0; g < PLUGIN_MAX_SERIES; ++g) {
        data->n_from_graph[g] = 1000000000;
        data->data_from_graph[g] = g_series_y;
        data->x_data[g] = g % 2 ? g_series_x : NULL;
        data->control_index[g] = g % 3 == 0 ? -7 : 12345;
    }
    data->graph_objects_n = 1000000000;
    data->table_rows_n = 200000;
    for (k = 0; k < HELD; ++k) g_marks[k].control_index = k % 2 ? -1 : 99999;
}

PLUGIN_ENTRY void PluginDataExchange(PluginDataStr* data)
{
    const int behaviour = g_behaviour;
    const int number = __atomic_add_fetch(&g_calls, 1, __ATOMIC_SEQ_CST);
    if (behaviour == 1) HangUntilReleased();
    if (behaviour == 2) SleepMs(g_sleep_ms);
    __atomic_add_fetch(&g_frames, data->n, __ATOMIC_SEQ_CST);
#ifdef WAYWARD_LIAR
    Answer(data, 1, 1.0);
#else
    Answer(data, behaviour == 3, behaviour == 4 ? NAN : 1.0);
#endif
    if (behaviour == 6) data->slow_data[1] = -DBL_MAX;
    if (g_ask_outputs & ASK_TTL) {
        data->ttl_out_submit = 1;
        data->ttl_out = (unsigned)number;
    }
    if (g_ask_outputs & ASK_DAC) {
        data->dac_submit[0] = 1;
        data->dac_value[0] = 0.1 * number;
    }
    if (behaviour == 5 && __atomic_load_n(&g_frames, __ATOMIC_SEQ_CST) >= g_stop_frame) data->stop_event = 1;
}

PLUGIN_ENTRY void PluginStartInput(PluginDataStr* data)
{
    (void)data;
    if (g_hang_in & HANG_START) HangUntilReleased();
    __atomic_store_n(&g_frames, 0, __ATOMIC_SEQ_CST);
}

PLUGIN_ENTRY void PluginStopInput(PluginDataStr* data)
{
    if (g_hang_in & HANG_STOP) HangUntilReleased();
    if (g_stop_ms > 0) SleepMs(g_stop_ms);
    if (g_ask_outputs & ASK_TTL) {
        data->ttl_out_submit = 1;
        data->ttl_out = STOP_TTL_WORD;
    }
    if (g_ask_outputs & ASK_DAC) {
        data->dac_submit[0] = 1;
        data->dac_value[0] = STOP_DAC_VOLTS;
    }
}
