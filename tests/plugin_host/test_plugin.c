/* A small plug-in for the host's tests. It echoes what the host handed over
 * into its answers so the tests can see it:
 * - describe call: input caption 1 = "v<version> l<language> c<control> t<tab>";
 * - open call: input caption 0 = the first channel name of its device row.
 * It makes one new channel: input 0 times the real parameter "gain", at the
 * source rate; blocks of "min frames" to "max frames". A gain of 0 refuses
 * the set-up. */
#include <stdio.h>
#include <string.h>

#include "plugin.h"

#ifdef TP_CYRILLIC_NAME
/* "Плагин «Ёмкость»" in code page 1251: sixteen letters, one more than a
 * device row keeps. «, Ё and » are bytes 0x80..0xBF, which in UTF-8 would be
 * the middle of a letter: a cut that counts UTF-8 would lose them. */
#undef TP_NAME
#define TP_NAME "\xCF\xEB\xE0\xE3\xE8\xED \xAB\xA8\xEC\xEA\xEE\xF1\xF2\xFC\xBB"
#endif

static PluginDataInfoStr g_setup;
static int g_starts;

PLUGIN_ENTRY void PluginInfo(PluginInfoStr* info);
#ifndef TP_NO_INFO
void PluginInfo(PluginInfoStr* info)
{
    int i;
    snprintf(info->name, sizeof info->name, "%s", TP_NAME);
    info->version = 0x10000;
    info->max_nch = TP_MAX_NCH;
    info->min_nch = TP_MIN_NCH;
    for (i = 0; i < 32; ++i) snprintf(info->channel_names[i], 64, "in%d", i);
    if (info->velmora_version != 0)
        snprintf(info->channel_names[1], 64, "v%d l%d c%d t%d", (int)info->velmora_version, (int)info->language,
                 (int)info->general_panel_control, (int)info->general_tab_index);
    else
        snprintf(info->channel_names[0], 64, "%s", info->adc_channels_name[0]);
    info->velmora_version = 546;
    info->parameters = 6;
    snprintf(info->parameters_names[0], 64, "min frames");
    info->parameters_type[0] = 0;
    info->min_parameters_int[0] = 0;
    info->max_parameters_int[0] = 100000;
    info->default_parameters_int[0] = 10;
    snprintf(info->parameters_names[1], 64, "max frames");
    info->parameters_type[1] = 0;
    info->min_parameters_int[1] = 0;
    info->max_parameters_int[1] = 100000;
    info->default_parameters_int[1] = 100;
    snprintf(info->parameters_names[2], 64, "gain");
    info->parameters_type[2] = 1;
    info->min_parameters_dbl[2] = -1000.0;
    info->max_parameters_dbl[2] = 1000.0;
    info->default_parameters_dbl[2] = 2.0;
    snprintf(info->parameters_names[3], 64, "long list");
    info->parameters_type[3] = 2;
    info->default_parameters_int[3] = 4;
    for (i = 0; i < 32; ++i) snprintf(info->ring_names[3][i], 64, "item%02d", i);
    /* An item of 70 characters runs into the next one. */
    memset(info->ring_names[3][1], 'x', 64);
    snprintf(info->ring_names[3][2], 64, "xxxxxx");
    snprintf(info->parameters_names[4], 64, "empty list");
    info->parameters_type[4] = 2;
    info->default_parameters_int[4] = 3;
    snprintf(info->parameters_names[5], 64, "odd");
    info->parameters_type[5] = 7;
    info->default_parameters_int[5] = 9;
    info->default_parameters_dbl[5] = 9.0;
}
#endif

PLUGIN_ENTRY void PluginVisualSetting(PluginVisualMainStr* main_visual, PluginVisualStr* visual)
{
    (void)visual;
    main_visual->n = 0;
    main_visual->plugin_height = 100;
}

PLUGIN_ENTRY void PluginDataInfo(PluginDataInfoStr* info)
{
    if (info->parameters_dbl[2] == 0.0) {
        snprintf(info->error, sizeof info->error, "gain is zero");
        return;
    }
    info->input_kadrs_min = info->parameters_int[0];
    info->input_kadrs_max = info->parameters_int[1];
    info->plugin_nch = 1;
    info->plugin_channel_rate = 0.0;
    snprintf(info->plugin_channel_names[0], 24, "gained");
    g_setup = *info;
}

#ifndef TP_NO_EXCHANGE
PLUGIN_ENTRY void PluginDataExchange(PluginDataStr* data)
{
    const int nch = g_setup.nch[0];
    const int at = g_setup.chan_kadr_offset[0][g_setup.adc_channels[0]];
    int k;
    if (!data->data_to_plugin || !data->data_from_plugin) return;
    for (k = 0; k < data->n; ++k)
        data->data_from_plugin[k] = g_setup.parameters_dbl[2] * data->data_to_plugin[k * nch + at];
    data->n_from_plugin = data->n;
    data->slow_data[0] = g_starts;
}
#endif

#ifndef TP_NO_START_STOP
PLUGIN_ENTRY void PluginStartInput(PluginDataStr* data)
{
    (void)data;
    ++g_starts;
}

PLUGIN_ENTRY void PluginStopInput(PluginDataStr* data) { (void)data; }
#endif

#ifdef TP_SLOW_UNLOAD
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* Its unloading takes until the test lets it go: with TP_UNLOAD_INSIDE and
 * TP_UNLOAD_RELEASE set, its exit handler makes the first file, waits (a
 * minute at most) until the second exists, and makes TP_UNLOAD_DONE. The
 * handler is registered as the library loads, as a C++ library's static
 * objects register their destructors: it runs as the library is unloaded
 * or, still loaded, as soon as the process's exit begins. */
static void Touch(const char* path)
{
    FILE* f = path ? fopen(path, "w") : NULL;
    if (f) fclose(f);
}

static void SlowUnload(void)
{
    const char* inside = getenv("TP_UNLOAD_INSIDE");
    const char* release = getenv("TP_UNLOAD_RELEASE");
    int i;
    if (!inside || !release) return;
    Touch(inside);
    for (i = 0; i < 60000 && access(release, F_OK) != 0; ++i) usleep(1000);
    Touch(getenv("TP_UNLOAD_DONE"));
}

__attribute__((constructor)) static void RegisterSlowUnload(void) { atexit(SlowUnload); }
#endif

#ifdef TP_OWN_THREAD
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

/* Its loading starts a thread of its own that keeps running the
 * library's code until the process ends. With TP_THREAD_ASK and
 * TP_THREAD_ANSWER set, once the first file exists the thread makes the
 * second: proof that it still runs. */
static void* KeepsRunning(void* unused)
{
    const char* ask = getenv("TP_THREAD_ASK");
    const char* answer = getenv("TP_THREAD_ANSWER");
    int answered = 0;
    (void)unused;
    for (;;) {
        if (!answered && ask && answer && access(ask, F_OK) == 0) {
            FILE* f = fopen(answer, "w");
            if (f) fclose(f);
            answered = 1;
        }
        usleep(1000);
    }
    return NULL;
}

__attribute__((constructor)) static void StartsAThreadOnLoad(void)
{
    pthread_t thread;
    if (pthread_create(&thread, NULL, KeepsRunning, NULL) == 0) pthread_detach(thread);
}
#endif
