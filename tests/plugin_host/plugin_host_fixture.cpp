#include "core/main_start.h"
#include "plugin_host_fixture.h"

#include <cstdio>
#include <cstring>

#include "core/adc.h"
#include "core/hardware_search.h"

std::string TestPlugin(const std::string& target) { return std::string(TEST_PLUGIN_DIR) + "/" + target + ".so"; }

namespace {

int TypeIndexOfKind(std::int32_t kind)
{
    for (int i = 1; i < CatalogueSize; ++i)
        if (Hardware[i].kind == kind && Hardware[i].channels >= 4 && Hardware[i].type_code != PluginTypeCode) return i;
    return -1;
}

} // namespace

int CrateTypeIndex() { return TypeIndexOfKind(KindCrate); }
int ModuleTypeIndex() { return TypeIndexOfKind(KindCrateModule); }

void PluginHostTest::SetUp()
{
    UiHarnessTest::SetUp();
    for (auto& option : DevicesTreeOption) option = DeviceOptionStr{};
    Language = 1;
}

void PluginHostTest::TearDown()
{
    // The libraries the tests loaded are unloaded as the program unloads them.
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].is_plugin) PluginClose(r);
    UiHarnessTest::TearDown();
}

int PluginHostTest::AddSource(const char* serial, int nch, double kadr_period, int type_index)
{
    const int r = DevicesN++;
    DeviceTreeStr& d = DevicesTree[r];
    d = DeviceTreeStr{};
    d.type_index = type_index >= 0 ? type_index : ModuleTypeIndex();
    std::snprintf(d.serial, sizeof d.serial, "%s", serial);
    d.used = 1;
    d.opened = 1;
    d.nch = nch;
    d.nch_max = 32;
    for (int i = 0; i < nch; ++i) {
        d.chan_on[i] = 1;
        d.kadr_chan[i] = i;
        d.chan_kadr_offset[i] = i;
        d.chan_format[i] = 1;
        d.chan_scale[i] = 1.0;
    }
    d.kadr_period = kadr_period;
    d.adc_rate = 100.0;
    d.data_format = 4;
    d.point_bytes = 8;
    d.parent_row = -1;
    return r;
}

int PluginHostTest::AddCrate(const char* serial)
{
    const int r = AddSource(serial, 0, 1000.0, CrateTypeIndex());
    DevicesTree[r].nch = 0;
    return r;
}

int PluginHostTest::AddPluginRow(const PluginStr& record, int source)
{
    const int r = DevicesN++;
    DeviceTreeStr& d = DevicesTree[r];
    d = DeviceTreeStr{};
    d.is_plugin = 1;
    d.type_index = PluginTypeIndex;
    d.used = 1;
    d.opened = 1;
    d.plugin_index = PluginN;
    CopyTextField(d.serial, sizeof d.serial, record.name);
    d.parent_row = source;
    if (source >= 0) std::memcpy(d.parent_serial, DevicesTree[source].serial, sizeof d.parent_serial);
    PluginInputs(d) = 1;
    SetPluginInputChannel(d, 0, 0);
    PluginList[PluginN] = record;
    PluginList[PluginN].source_device = source;
    ++PluginN;
    return r;
}
