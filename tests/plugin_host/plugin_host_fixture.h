// Shared set-up of the plug-in host tests: empty device and plug-in tables,
// the host wired in, headless popups, and small device trees.
#pragma once

#include <string>

#include "core/hardware.h"
#include "core/var.h"
#include "platform/ui/ui_gtest.h"
#include "plugin_host/plugin.h"

// Absolute path of a test plug-in built beside the tests ("tp_full", ...).
std::string TestPlugin(const std::string& target);

// Catalogue rows of a crate, of a crate module and of the plug-in entry.
int CrateTypeIndex();
int ModuleTypeIndex();

class PluginHostTest : public UiHarnessTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A switched-on, opened source row with `nch` channels on (channel c at
    // frame position c unless `channels` names them), kadr_period in µs.
    static int AddSource(const char* serial, int nch, double kadr_period = 1000.0, int type_index = -1);
    static int AddCrate(const char* serial);
    // A plug-in row fed by `source` with one input on channel 0, whose
    // record is `record` (entry points may be the test's own functions).
    static int AddPluginRow(const PluginStr& record, int source);
};
