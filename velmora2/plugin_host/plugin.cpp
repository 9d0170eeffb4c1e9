// Plug-in loading and the plug-in list: describing a library, adding a
// plug-in as a device, opening and closing its library, and the wiring of
// the host into the rest of the program.
#include "plugin_host/plugin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/adc.h"
#include "display/window.h"
#include "shared/hardware.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "platform/os/library_exports.h"
#include "platform/ui/file_select_listed.h"
#include "platform/ui/userint.h"
#include "platform/utility/text_cp1251.h"
#include "plugin_host/plugin_texts.h"

constinit PluginStr PluginList[MaxPlugins]{};
std::int32_t PluginN = 0;
constinit PluginStr PluginListRestore[MaxPlugins]{};
constinit PluginStr SpecPlugin{};
std::string PluginLastDirectory;
PluginHostHooks PluginHostCalls;

namespace {

TwoLanguageText g_init_error;

// Copies a NUL-terminated text of at most `size` - 1 bytes of a contract
// array into a record array, always terminated.
template <std::size_t N, std::size_t M>
void CopyText(char (&dst)[N], const char (&src)[M], std::size_t limit = N - 1)
{
    const std::size_t n = std::min({strnlen(src, M), limit, N - 1});
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, N - n);
}

// What both PluginInfo calls take of the answer: the name, the clamped input limits and
// the captions of the first max_nch inputs and parameters.
void TakeNameAndInputs(PluginStr& p, const PluginInfoStr& info)
{
    CopyText(p.name, info.name);
    // Members of the packed record are read by value, never by reference.
    const std::int32_t max_nch = info.max_nch;
    const std::int32_t min_nch = info.min_nch;
    p.max_nch = std::min(max_nch, 32);
    p.min_nch = std::min(min_nch, p.max_nch);
    for (int i = 0; i < p.max_nch; ++i) {
        CopyText(p.channel_names[i], info.channel_names[i]);
        CopyText(p.parameters_names[i], info.parameters_names[i]);
    }
}

void TakeParameters(PluginStr& p, const PluginInfoStr& info)
{
    // Bounded like every count a plug-in answers: the record holds 32.
    const std::int32_t parameters = info.parameters;
    const int n = std::clamp(parameters, 0, 32);
    p.parameters = n;
    for (int k = 0; k < n; ++k) {
        CopyText(p.parameters_names[k], info.parameters_names[k]);
        p.parameters_type[k] = info.parameters_type[k];
        switch (info.parameters_type[k]) {
        case 0:
            p.min_parameters_int[k] = info.min_parameters_int[k];
            p.max_parameters_int[k] = info.max_parameters_int[k];
            p.default_parameters_int[k] = p.value_parameters_int[k] = info.default_parameters_int[k];
            break;
        case 1:
            p.min_parameters_dbl[k] = info.min_parameters_dbl[k];
            p.max_parameters_dbl[k] = info.max_parameters_dbl[k];
            p.default_parameters_dbl[k] = p.value_parameters_dbl[k] = info.default_parameters_dbl[k];
            break;
        case 2: {
            int items = 0;
            while (items < 32 && info.ring_names[k][items][0] != '\0') {
                CopyText(p.ring_names[k][items], info.ring_names[k][items], 63);
                ++items;
            }
            p.min_parameters_int[k] = p.max_parameters_int[k] = items;
            p.default_parameters_int[k] = p.value_parameters_int[k] = info.default_parameters_int[k];
            break;
        }
        default:
            break;
        }
    }
}

void FillPanelMembers(PluginInfoStr& info)
{
    info.general_panel_handle = panelHandle;
    info.general_panel_control = PluginTabControl;
    info.general_tab_index = PluginHostLastTab;
}

std::string Utf8(const char* cp1251) { return text::Cp1251ToUtf8(cp1251); }

// A code page 1251 letter in lower case (Latin and Cyrillic).
unsigned char FoldCase(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDF) return static_cast<unsigned char>(c + 32);
    if (c == 0xA8) return 0xB8; // Ё
    return c;
}

TwoLanguageText OpenError(const char* path, const std::string& loader)
{
    return InBothLanguages([&](int language) {
        std::string text = FormatTexts(Plugin1String[language], {path});
        if (!loader.empty()) text += "\n" + loader;
        return text;
    });
}

// A description call made for the window into a record of its own, which
// a call given up on may still write to. A call given up on leaves in `late`
// its answer to come, which `take` takes into its row.
PluginCallEnd CallPluginInfo(const std::shared_ptr<PluginGateStr>& gate, const char* path, const std::string& name,
                             PluginInfoProc fn, const std::shared_ptr<PluginInfoStr>& asked,
                             std::shared_ptr<PluginLateAnswerStr>& late, void (*take)(int row, const PluginInfoStr&))
{
    auto pending = std::make_shared<PluginLateAnswerStr>();
    const PluginCallEnd end = CallPluginForWindow(gate, path, name, PluginCall::info, [fn, asked, pending] {
        fn(asked.get());
        pending->returned = true;
    });
    if (end == PluginCallEnd::given_up) {
        pending->take = [asked, take](int row) { take(row, *asked); };
        late = std::move(pending);
    }
    return end;
}

void Unbind(PluginStr& p)
{
    p.info_fn = nullptr;
    p.visual_fn = nullptr;
    p.data_info_fn = nullptr;
    p.exchange_fn = nullptr;
    p.start_fn = nullptr;
    p.stop_fn = nullptr;
}

} // namespace

// ---- Row fields and names ------------------------------------------------------

std::int32_t& PluginInputs(DeviceTreeStr& row) { return row.family_int[0]; }

std::int32_t PluginInputChannel(const DeviceTreeStr& row, int i)
{
    if (i < 0 || i >= 32) return 0;
    return static_cast<signed char>(row.slot_names[0][i]);
}

void SetPluginInputChannel(DeviceTreeStr& row, int i, std::int32_t channel)
{
    if (i < 0 || i >= 32) return;
    row.slot_names[0][i] = static_cast<char>(static_cast<signed char>(channel));
}

std::span<std::int32_t, 32> PluginParamInt(DeviceTreeStr& row) { return std::span<std::int32_t, 32>(row.chan_int_c); }

std::span<double, 32> PluginParamDbl(DeviceTreeStr& row)
{
    return std::span<double, 128>(row.family_table).first<32>();
}

PluginStr* PluginOfRow(int row)
{
    if (row < 0 || row >= DevicesN || !DevicesTree[row].is_plugin) return nullptr;
    const int k = DevicesTree[row].plugin_index;
    if (k < 0 || k >= PluginN || k >= MaxPlugins) return nullptr;
    return &PluginList[k];
}

std::string PluginNameUtf8(const PluginStr& p)
{
    return Utf8(std::string(p.name, strnlen(p.name, sizeof p.name)).c_str());
}

namespace {

using SerialField = std::array<char, sizeof DeviceTreeStr::serial>;

// Serial number `k` of a plug-in name: the name itself cut to the field for
// 1, else the name cut shorter and "~k" after it.
SerialField PluginSerial(const PluginStr& p, int k)
{
    SerialField serial{};
    char tag[8] = {};
    if (k != 1) std::snprintf(tag, sizeof tag, "~%d", k);
    const std::size_t tag_size = std::strlen(tag);
    const std::size_t room = serial.size() - 1 - tag_size;
    const std::size_t n = std::min(strnlen(p.name, sizeof p.name), room);
    std::memcpy(serial.data(), p.name, n);
    std::memcpy(serial.data() + n, tag, tag_size);
    return serial;
}

bool SameSerial(const SerialField& serial, const char (&field)[sizeof DeviceTreeStr::serial])
{
    return std::memcmp(serial.data(), field, serial.size()) == 0;
}

// A serial held by a device, or by a plug-in row before `row`.
bool SerialTaken(const SerialField& serial, int row)
{
    for (int r = 0; r < DevicesN && r < MaxDevices; ++r) {
        if (r == row || (DevicesTree[r].is_plugin && r > row)) continue;
        if (SameSerial(serial, DevicesTree[r].serial)) return true;
    }
    return false;
}

// The most plug-ins of one name's beginning told apart: "~99" still leaves
// twelve letters of the name.
constexpr int MaxSerialNumber = 99;

} // namespace

void AssignPluginSerial(int row, const PluginStr& p)
{
    if (row < 0 || row >= MaxDevices) return;
    DeviceTreeStr& d = DevicesTree[row];
    int chosen = 0;
    for (int k = 1; k <= MaxSerialNumber && chosen == 0; ++k) {
        const SerialField serial = PluginSerial(p, k);
        if (SameSerial(serial, d.serial) && !SerialTaken(serial, row)) chosen = k;
    }
    for (int k = 1; k <= MaxSerialNumber && chosen == 0; ++k)
        if (!SerialTaken(PluginSerial(p, k), row)) chosen = k;
    const SerialField serial = PluginSerial(p, chosen == 0 ? 1 : chosen);
    std::memcpy(d.serial, serial.data(), serial.size());
}

bool SamePluginName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const unsigned char x = FoldCase(static_cast<unsigned char>(*a));
        const unsigned char y = FoldCase(static_cast<unsigned char>(*b));
        if (x != y) return false;
        if (x == 0) return true;
    }
}

// ---- Gates ---------------------------------------------------------------------

std::shared_ptr<PluginGateStr> PluginGateOf(os::LibraryHandle library)
{
    // User-interface thread only. A library loaded again while a thread
    // left behind still holds it has the same handle, and so the same gate.
    static std::map<os::LibraryHandle, std::weak_ptr<PluginGateStr>> gates;
    if (!library) return std::make_shared<PluginGateStr>();
    std::erase_if(gates, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<PluginGateStr>& known = gates[library];
    if (std::shared_ptr<PluginGateStr> gate = known.lock()) return gate;
    auto gate = std::make_shared<PluginGateStr>();
    known = gate;
    return gate;
}

TwoLanguageText PluginBusyText(const PluginStr& p) { return PluginNotAnsweringText(PluginShownName(p), p.gate.get()); }

// ---- Unloading -----------------------------------------------------------------

namespace {

// Counted down by the unloading threads, which are let go: the end of the
// program looks at the count in short steps rather than waiting on a
// condition the program's end would tear down under a thread just done.
std::atomic<int> g_unloads_under_way{0};
// User-interface thread only.
std::vector<os::LibraryHandle> g_kept_libraries;

void KeepDescribedLibrary(os::LibraryHandle library)
{
    if (std::find(g_kept_libraries.begin(), g_kept_libraries.end(), library) != g_kept_libraries.end()) {
        ReleasePluginLibrary(library);
        return;
    }
    g_kept_libraries.push_back(library);
}

void UnloadEnded() { g_unloads_under_way.fetch_sub(1); }

} // namespace

void ReleasePluginLibrary(os::LibraryHandle library)
{
    if (!library) return;
    g_unloads_under_way.fetch_add(1);
    try {
        std::thread([library] {
            os::NameCurrentThread("velmora-unload");
            os::FreeLibrary(library);
            UnloadEnded();
        }).detach();
    } catch (const std::system_error&) {
        os::FreeLibrary(library);
        UnloadEnded();
    }
}

void ReleaseKeptPluginLibraries()
{
    for (const os::LibraryHandle library : g_kept_libraries) ReleasePluginLibrary(library);
    g_kept_libraries.clear();
}

bool PluginUnloadsEnded(int wait_ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (g_unloads_under_way.load() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return g_unloads_under_way.load() == 0;
}

// ---- Loading -------------------------------------------------------------------

namespace {

// Whether the library at `path` exports the plug-in's describe call, read
// from its file without loading it.
bool IsPluginLibrary(const char* path) { return os::LibraryExportsFunction(path, "PluginInfo"); }

} // namespace


namespace {

// The description a library answered, taken into an empty record; the
// library stays loaded.
void TakeDescription(PluginStr& record, const PluginInfoStr& info, os::LibraryHandle library, const char* path)
{
    TakeNameAndInputs(record, info);
    KeepDescribedLibrary(library);
    std::snprintf(record.dll_path, sizeof record.dll_path, "%s", path);
    TakeParameters(record, info);
    record.source_device = -1;
}

// What start-up makes of a plug-in row once it is opened (a late answer
// opened it): its set-up, told when refused, its page, its graphs and its
// line among the devices.
void ShowPluginOpenedLate(int row)
{
    CheckDeviceTreeVars();
    InformPluginError(row);
    if (PluginHostCalls.create_plugin_graph_panels) PluginHostCalls.create_plugin_graph_panels();
    if (PluginHostCalls.create_graphs) PluginHostCalls.create_graphs(0);
    CreateStatTable(0);
}

// Row `row`, left with an empty record by a description call given up on,
// takes the description that call answered late, as start-up would have:
// one whose name another plug-in has is refused; the row is then opened.
void TakeLateDescription(int row, const PluginInfoStr& info)
{
    PluginStr* p = PluginOfRow(row);
    if (!p || p->name[0] != '\0') return;
    DeviceTreeStr& d = DevicesTree[row];
    std::string loader;
    const os::LibraryHandle library = os::LoadLibrary(d.plugin_path, loader);
    if (!library) {
        MessagePopup(Msg(Adc7String), InLanguage(OpenError(d.plugin_path, loader)).c_str());
        return;
    }
    auto described = std::make_unique<PluginStr>();
    TakeDescription(*described, info, library, d.plugin_path);
    const int k = d.plugin_index;
    if (PluginNamed(described->name, k) >= 0) {
        MessagePopup(Msg(Adc7String), FormatTexts(Msg(Plugin3String), {PluginNameUtf8(*described)}).c_str());
        return;
    }
    DiscardPluginPanels(*p);
    *p = std::move(*described);
    d.opened = 0;
    EnterDescribedPlugin(row, k);
    if (!d.used) return;
    ReopenPluginRow(row);
    ShowPluginOpenedLate(row);
}

} // namespace

int ReadDllPlugin(const char* path, PluginStr& record, std::string& error)
{
    record = PluginStr{};
    // A record left empty by a failure still tells which library it was.
    std::snprintf(record.dll_path, sizeof record.dll_path, "%s", path);
    // Loading a library runs its code: a file that is there but is no
    // plug-in (one of the program's own libraries, say) is refused unloaded.
    std::error_code ignored;
    if (std::filesystem::path(path).is_absolute() && std::filesystem::is_regular_file(path, ignored) &&
        !IsPluginLibrary(path)) {
        error = Msg(Plugin2String);
        return 1;
    }
    auto info = std::make_unique<PluginInfoStr>();
    std::string loader;
    os::LibraryHandle library = os::LoadLibrary(path, loader);
    if (!library) {
        error = InLanguage(OpenError(path, loader));
        return 1;
    }
    auto fn = reinterpret_cast<PluginInfoProc>(os::FindSymbol(library, "PluginInfo", loader));
    if (!fn) {
        error = Msg(Plugin2String);
        ReleasePluginLibrary(library);
        return 1;
    }
    info->language = Language;
    info->velmora_version = PluginHostVersion;
    FillPanelMembers(*info);
    {
        const std::shared_ptr<PluginInfoStr> asked(std::move(info));
        const std::shared_ptr<PluginGateStr> gate = PluginGateOf(library);
        const std::string name = std::filesystem::path(path).filename().string();
        const PluginCallEnd end = CallPluginInfo(gate, path, name, fn, asked, record.late_answer, TakeLateDescription);
        if (end != PluginCallEnd::answered) {
            // Given up because the program closes: a box would hold the close.
            if (end != PluginCallEnd::closing) error = InLanguage(PluginNotAnsweringText(name, gate.get()));
            // The empty record's row waits for the answer behind this gate.
            if (record.late_answer) record.gate = gate;
            ReleasePluginLibrary(library);
            return 1;
        }
        info = std::make_unique<PluginInfoStr>(*asked);
    }
    TakeDescription(record, *info, library, path);
    return 0;
}

int PluginNamed(const char* name, int except)
{
    for (int k = 0; k < PluginN; ++k)
        if (k != except && SamePluginName(PluginList[k].name, name)) return k;
    return -1;
}

int AddPluginToList(const PluginStr& record, std::string& error)
{
    if (PluginNamed(record.name) >= 0) {
        error = FormatTexts(Msg(Plugin3String), {PluginNameUtf8(record)});
        return 1;
    }
    if (PluginN >= MaxPlugins) {
        error = Msg(Plugin4String);
        return 1;
    }
    // The slot may still hold the panels of a record deleted from the end.
    DiscardPluginPanels(PluginList[PluginN]);
    PluginList[PluginN] = record;
    ++PluginN;
    return 0;
}

int AddPluginToDevices(const PluginStr& record, std::string& error, int* row)
{
    if (DevicesN >= MaxDevices || PluginN >= MaxPlugins) {
        error = Msg(Plugin4String);
        return 1;
    }
    if (PluginNamed(record.name) >= 0) {
        error = FormatTexts(Msg(Plugin3String), {PluginNameUtf8(record)});
        return 1;
    }
    const int d = DevicesN;
    DeviceTreeStr& row_ref = DevicesTree[d];
    row_ref = DeviceTreeStr{};
    DevicesTreeOption[d] = DeviceOptionStr{};
    row_ref.is_plugin = 1;
    row_ref.type_index = PluginTypeIndex;
    SetHardwareDefault(d);
    row_ref.used = 1;
    row_ref.opened = 0;
    row_ref.plugin_index = PluginN;
    const std::string name = PluginNameUtf8(record);
    AssignPluginSerial(d, record);
    CopyTextField(row_ref.plugin_path, sizeof row_ref.plugin_path, record.dll_path);

    DiscardPluginPanels(PluginList[PluginN]);
    PluginList[PluginN] = record;
    StoreRowText(row_ref.file_suffix, name);
    ConnectPluginToAdc(d);
    ++PluginN;
    if (row) *row = d;
    ++DevicesN;
    MessagePopup(Msg(Adc8String), FormatTexts(Msg(Plugin5String), {name}).c_str());
    return 0;
}

const std::string& PluginInitError() { return InLanguage(g_init_error); }

namespace {

// The open call of PluginInit; its failure text in g_init_error.
int OpenPluginLibrary(int row);

} // namespace

int PluginInit(int row)
{
    const int result = OpenPluginLibrary(row);
    // The reason stays with the row, for the user who selects it or starts
    // a run with it.
    if (result != 0 && !g_init_error[0].empty()) SetPluginError(row, g_init_error, false);
    return result;
}

namespace {

// The library of row `d` loaded, its entry points bound into `p`; null when
// it cannot be loaded or lacks a required entry point (g_init_error says
// why).
os::LibraryHandle BindPluginLibrary(const DeviceTreeStr& d, PluginStr& p)
{
    std::string loader;
    os::LibraryHandle library = os::LoadLibrary(d.plugin_path, loader);
    if (!library) {
        g_init_error = OpenError(d.plugin_path, loader);
        return nullptr;
    }
    const auto bind = [&](const char* name) { return os::FindSymbol(library, name, loader); };
    void* required[4] = {bind("PluginInfo"), bind("PluginVisualSetting"), bind("PluginDataInfo"),
                         bind("PluginDataExchange")};
    static constexpr const char* kRequired[4] = {"PluginInfo", "PluginVisualSetting", "PluginDataInfo",
                                                 "PluginDataExchange"};
    for (int i = 0; i < 4; ++i) {
        if (!required[i]) {
            g_init_error = InBothLanguages(
                [&](int language) { return FormatTexts(Plugin7String[language], {kRequired[i]}); });
            ReleasePluginLibrary(library);
            Unbind(p);
            return nullptr;
        }
    }
    p.info_fn = reinterpret_cast<PluginInfoProc>(required[0]);
    p.visual_fn = reinterpret_cast<PluginVisualSettingProc>(required[1]);
    p.data_info_fn = reinterpret_cast<PluginDataInfoProc>(required[2]);
    p.exchange_fn = reinterpret_cast<PluginDataExchangeProc>(required[3]);
    p.start_fn = reinterpret_cast<PluginStartInputProc>(bind("PluginStartInput"));
    p.stop_fn = reinterpret_cast<PluginStopInputProc>(bind("PluginStopInput"));
    return library;
}

// The open call's answer taken: the row is open, holding the library.
void TakeOpenAnswer(DeviceTreeStr& d, PluginStr& p, const PluginInfoStr& info, os::LibraryHandle library)
{
    TakeNameAndInputs(p, info);
    std::snprintf(p.dll_path, sizeof p.dll_path, "%s", d.plugin_path);
    p.hinstance = library;
    d.opened = 1;
}

// Row `row`, left closed by an open call given up on, takes the answer that
// call gave late: it is opened as it would have been then.
void TakeLateOpenAnswer(int row, const PluginInfoStr& info)
{
    PluginStr* p = PluginOfRow(row);
    if (!p || !DevicesTree[row].used || DevicesTree[row].opened || p->hinstance) return;
    DeviceTreeStr& d = DevicesTree[row];
    g_init_error = {};
    const os::LibraryHandle library = BindPluginLibrary(d, *p);
    if (!library) {
        SetPluginError(row, g_init_error, true);
        return;
    }
    p->open_unanswered = false;
    p->gate = PluginGateOf(library);
    TakeOpenAnswer(d, *p, info, library);
    ShowPluginOpenedLate(row);
}

int OpenPluginLibrary(int row)
{
    g_init_error = {};
    if (row < 0 || row >= DevicesN || !DevicesTree[row].is_plugin) return 1;
    DeviceTreeStr& d = DevicesTree[row];
    if (!d.used) return 0;
    d.opened = 0;
    PluginStr* p = PluginOfRow(row);
    if (!p) return 1;
    p->open_unanswered = false;

    if (p->hinstance) {
        // Opened again without a close in between: one reference is enough.
        ReleasePluginLibrary(p->hinstance);
        p->hinstance = nullptr;
    }
    const os::LibraryHandle library = BindPluginLibrary(d, *p);
    if (!library) return 1;

    auto info = std::make_shared<PluginInfoStr>();
    FillPanelMembers(*info);
    for (int c = 0; c < 32; ++c) {
        // Both the row and the plug-in record hold code page 1251.
        const std::size_t n = std::min(strnlen(d.chan_name[c], sizeof d.chan_name[c]), std::size_t{23});
        std::memcpy(info->adc_channels_name[c], d.chan_name[c], n);
    }
    p->gate = PluginGateOf(library);
    if (CallPluginInfo(p->gate, d.plugin_path, PluginShownName(*p), p->info_fn, info, p->late_answer,
                       TakeLateOpenAnswer) != PluginCallEnd::answered) {
        g_init_error = PluginBusyText(*p);
        p->open_unanswered = true;
        ReleasePluginLibrary(library);
        Unbind(*p);
        return 1;
    }
    TakeOpenAnswer(d, *p, *info, library);
    return 0;
}

} // namespace

bool PluginLeftOutUnopened(int row)
{
    const PluginStr* p = PluginOfRow(row);
    return p && row >= 0 && row < DevicesN && DevicesTree[row].used && !DevicesTree[row].opened &&
           p->open_unanswered;
}

void TakeLatePluginAnswers()
{
    // A take may open a plug-in, and with it call others: each row is looked
    // at afresh.
    for (int row = 0; row < DevicesN; ++row) {
        PluginStr* p = PluginOfRow(row);
        if (!p || !p->late_answer || !p->late_answer->returned.load()) continue;
        // Until the gate is free again, a call after the answer would find
        // the plug-in busy.
        if (p->gate && p->gate->hung_in.load() != PluginCall::none) continue;
        const std::shared_ptr<PluginLateAnswerStr> late = std::exchange(p->late_answer, nullptr);
        if (late->take) late->take(row);
    }
}

int PluginClose(int row)
{
    PluginStr* p = PluginOfRow(row);
    if (row >= 0 && row < DevicesN) DevicesTree[row].opened = 0;
    if (!p) return 0;
    // A feeding thread left inside a call holds a reference of its own: the
    // library stays loaded until that call returns.
    ReleasePluginLibrary(p->hinstance);
    p->hinstance = nullptr;
    p->input_buffer = {};
    p->out_buffer = {};
    for (int g = 0; g < 32; ++g) {
        p->graph_y[g] = {};
        p->graph_x[g] = {};
        p->graph_capacity[g] = 0;
    }
    return 0;
}

void BAR_START_PLUGIN_F(int, int, void*, int)
{
    std::string path;
    // Plug-ins are shared objects on this system; the program's own
    // libraries beside them are not offered.
    if (FileSelectListedPopup(PluginLastDirectory.c_str(), "*.so", Msg(Plugin6String), IsPluginLibrary, &path) !=
        VAL_EXISTING_FILE_SELECTED)
        return;
    if (!std::filesystem::is_regular_file(path)) return;
    PluginLastDirectory = std::filesystem::path(path).parent_path().string();

    auto scratch = std::make_unique<PluginStr>();
    std::string error;
    if (ReadDllPlugin(path.c_str(), *scratch, error) != 0) {
        if (!error.empty()) MessagePopup(Msg(Adc7String), error.c_str());
        return;
    }
    int row = -1;
    if (AddPluginToDevices(*scratch, error, &row) != 0) {
        MessagePopup(Msg(Adc7String), error.c_str());
        return;
    }
    // The set-up is told the rate the source will record at: a device found
    // at this start has none of its own until its settings are fitted.
    char text[PluginErrorTextBytes] = {};
    // A source that did not answer keeps its rate, told before the set-up.
    if (FitRateOfRow(DevicesTree[row].parent_row, text, sizeof text) != 0) {
        MessagePopup(Msg(Adc7String), text);
        text[0] = '\0';
    }
    PluginInit(row);
    if (ExchangePluginDataInfo(row, text) != 0) {
        // A library that could not be opened leaves the set-up text empty:
        // the loader's own text says why.
        MessagePopup(Msg(Adc7String), text[0] != '\0' ? text : PluginInitError().c_str());
    }
    if (PluginHostCalls.create_plugin_graph_panels) PluginHostCalls.create_plugin_graph_panels();
    if (PluginHostCalls.create_graphs) PluginHostCalls.create_graphs(0);
}

// ---- Wiring ----------------------------------------------------------------------

