// What every test starts from (tests/support/program_state.h): every table
// the program's headers declare is put back, whatever kind of value it
// holds, and what cannot be put back is reported and ended.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/segments.h"
#include "engine/adc.h"
#include "shared/hardware.h"
#include "shell/main_start.h"
#include "shared/var.h"
#include "platform/ui/ui_test_harness.h"
#include "platform/ui/userint.h"
#include "plugin_host/plugin.h"
#include "tests/support/program_state.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;

// The names of the variables a declaration line declares ("extern T a, b[3];"),
// or nothing for a constant, a function or a line that is no declaration.
std::vector<std::string> DeclaredVariables(const std::string& line)
{
    // Built once and tried only on lines that can declare: the headers have
    // thousands of lines, and a regular expression is slow to build.
    static const std::regex extern_line(R"(^\s*extern\s+(?!"C")([^;]*);)");
    static const std::regex comment(R"(//.*)");
    static const std::regex constant(R"(^\s*(const\b|MessageTable\b))");
    static const std::regex function_pointer(R"(\(\s*\*\s*(\w+)\s*\))");
    static const std::regex extents(R"((\s*\[[^\]]*\])+\s*$)");
    static const std::regex last_word(R"((\w+)\s*$)");
    if (line.find("extern") == std::string::npos) return {};
    std::smatch m;
    if (!std::regex_search(line, m, extern_line)) return {};
    std::string declaration = std::regex_replace(m[1].str(), comment, "");
    if (std::regex_search(declaration, constant)) return {};
    if (std::regex_search(declaration, m, function_pointer)) return {m[1]}; // a function pointer
    if (declaration.find('(') != std::string::npos) return {};                                       // a function
    // Commas inside template arguments separate no declarators.
    std::string top;
    int depth = 0;
    for (const char c : declaration) {
        depth += c == '<' ? 1 : c == '>' ? -1 : 0;
        top += c == ',' && depth > 0 ? ' ' : c;
    }
    std::vector<std::string> names;
    std::stringstream declarators(top);
    for (std::string d; std::getline(declarators, d, ',');) {
        d = std::regex_replace(d, extents, "");
        if (std::regex_search(d, m, last_word)) names.push_back(m[1]);
    }
    return names;
}

std::set<std::string> VariablesTheHeadersDeclare()
{
    std::set<std::string> names;
    for (const char* dir : {"include", "velmora2"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(VELMORA_SOURCE_DIR) / dir)) {
            if (entry.path().extension() != ".h") continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                for (const std::string& name : DeclaredVariables(line)) names.insert(name);
        }
    }
    return names;
}

TEST(ProgramState, DeclarationsAreReadAsTheCompilerReadsThem)
{
    struct Case {
        const char* line;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"extern std::int32_t DevicesN;", {"DevicesN"}},
        {"extern std::int64_t GistStart, GistEnd; // frames", {"GistStart", "GistEnd"}},
        {"extern char TimeScaleName[7][40];", {"TimeScaleName"}},
        {"extern std::array<KMX_CONF, MaxDevices> conf_kmx;", {"conf_kmx"}},
        {"extern std::uint64_t (*PluginThreadCpuTime100ns)();", {"PluginThreadCpuTime100ns"}},
        {"extern const char* const Adc1String[2];", {}},
        {"extern MessageTable<2> Dac1String;", {}},
        {"extern \"C\" {", {}},
        {"// extern int NotDeclared;", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(DeclaredVariables(c.line), c.names) << c.line;
}

// A table added to a header is put back from the day it is added.
TEST(ProgramState, EveryTableTheHeadersDeclareIsListed)
{
    std::set<std::string> listed;
    for (const auto& table : testing_support::ProgramTables().reset) listed.insert(table.name);
    for (const std::string& name : testing_support::ProgramTables().not_reset) listed.insert(name);
    const std::set<std::string> declared = VariablesTheHeadersDeclare();
    ASSERT_GT(declared.size(), 300u);
    for (const std::string& name : declared) EXPECT_TRUE(listed.contains(name)) << name << " is not listed";
    for (const std::string& name : listed) EXPECT_TRUE(declared.contains(name)) << name << " is declared nowhere";
}

const testing_support::StateLayer& Layer(const char* name)
{
    const auto& layers = testing_support::StateLayers();
    const auto it = std::find_if(layers.begin(), layers.end(),
                                 [&](const testing_support::StateLayer& l) { return std::string(l.name) == name; });
    EXPECT_NE(it, layers.end()) << name;
    return *it;
}

TEST(ProgramState, EveryKindOfTableIsPutBack)
{
    const int devices = DevicesN;
    const auto popup = AdcCalls.message_popup;
    ASSERT_NE(popup, nullptr) << "start-up installs the hook tables";

    DevicesN = 7;                                         // a number
    DevicesTree[3].nch = 12;                              // a row of records
    n_pointsArray[5] = 99;                                // a row of atomics
    PluginList[2].input_buffer.resize(64);                // a record holding a vector
    PluginListRestore[7].stopped = 1;                     // a number in such a record
    PluginLastDirectory = "/somewhere";                   // a string
    AdcCalls.message_popup = nullptr;                     // a hook entry
    ASSERT_EQ(AddOneSegment(), AddSegmentOk);             // owned memory
    Memory[4].sample_buffer = std::make_unique<std::byte[]>(16);

    const std::vector<std::string> changed = testing_support::TablesChangedSinceStartUp();
    for (const char* name : {"DevicesN", "DevicesTree", "n_pointsArray", "PluginList", "PluginListRestore",
                             "PluginLastDirectory", "SegmentsNew", "SegmentsN", "Memory"})
        EXPECT_NE(std::find(changed.begin(), changed.end(), name), changed.end()) << name << " seen as unchanged";

    Layer("program tables").reset();
    EXPECT_EQ(DevicesN, devices);
    EXPECT_EQ(DevicesTree[3].nch, 0);
    EXPECT_EQ(n_pointsArray[5].load(), 0);
    EXPECT_EQ(PluginList[2].input_buffer.capacity(), 0u);
    EXPECT_EQ(PluginListRestore[7].stopped, 0);
    EXPECT_EQ(PluginLastDirectory, "");
    EXPECT_EQ(AdcCalls.message_popup, popup);
    EXPECT_EQ(SegmentsN.load(), 0);
    EXPECT_EQ(SegmentsNew[0][0], nullptr);
    EXPECT_EQ(Memory[4].sample_buffer, nullptr);
    EXPECT_EQ(testing_support::TablesChangedSinceStartUp(), std::vector<std::string>{});
}

// A dialog left open keeps its handle in its module: the next test would
// find it open. The check names it and closes it; a hidden panel is the
// program's own and goes with the reset.
TEST(ProgramState, ADialogLeftOpenIsReportedAndClosed)
{
    SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
    RegisterMainCallbacks();
    const int dialog = LoadPanel(0, "velmora.uir", EXPORTPNL);
    ASSERT_GT(dialog, 0) << GetLastUILoadError();
    const int hidden = LoadPanel(0, "velmora.uir", DACGRAPH);
    ASSERT_GT(hidden, 0) << GetLastUILoadError();
    DisplayPanel(dialog);

    const std::vector<std::string> left = Layer("user interface").leftovers();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find("EXPORTPNL"), std::string::npos) << left[0];
    EXPECT_FALSE(uitest::IsShown(dialog));
    Layer("user interface").reset();
    EXPECT_EQ(uitest::LivePanelCount(), 0);
}

TEST(ProgramState, AChangedWorkingDirectoryIsReportedAndPutBack)
{
    const fs::path cwd = fs::current_path();
    fs::current_path(fs::temp_directory_path());
    const std::vector<std::string> left = Layer("process").leftovers();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find("working directory"), std::string::npos) << left[0];
    EXPECT_EQ(fs::current_path(), cwd);
}

} // namespace
