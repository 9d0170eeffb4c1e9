// Device discovery against the simulated crate servers: the scan of the
// server rows, the search list, building and merging the device tree,
// opening by type code and the reports.
#include "../drivers/driver_fixture.h"
#include "shared/language.h"
#include "device_identities.h"
#include "tests/support/contrast.h"

namespace {

std::string TypeName(int type_index) { return Hardware[type_index].short_name; }

// Base of the discovery tests. The language is set to English because the reports are compared
// word for word.
class Discovery : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        Language = 1;
    }

    // Replaces the simulated hardware (the tree and its settings stay).
    static void ChangeHardware(const std::string& scenario)
    {
        // The devices are closed while the hardware they were opened on is still simulated; only
        // then is the scenario swapped and the crate simulation reset.
        DeviceTreeCloseHardware();
        sim::SetScenarioText(scenario);
        kmxsim::Reset();
    }

    // Serials in row order, so that one comparison checks both which devices the tree holds and
    // where each one stands.
    static std::vector<std::string> TreeSerials()
    {
        std::vector<std::string> out;
        for (int r = 0; r < DevicesN; ++r) out.push_back(Serial(r));
        return out;
    }
};

// Four servers: the first holds two crates with a module each, the second and the fourth one crate
// without modules, the third none. A crate line ends with the crate's serial and type number, a
// module line names its crate, slot, type and serial.
const std::string kServers = R"(crate_server 127.0.0.1 11111
crate 127.0.0.1 11111 HUBA 4
module HUBA 1 KMX61 61001
crate 127.0.0.1 11111 BOXB 2
module BOXB 2 KMX61 61009
crate_server 127.0.0.2 2222
crate 127.0.0.2 2222 NETC 7
crate_server 127.0.0.3 3333
crate_server 127.0.0.4 4444
crate 127.0.0.4 4444 MINID 5
)";

// The row a server is entered in matters, since hits carry it as server_row. NETC sits behind the
// switched-off row 2 and must stay out of the lists, while an unreachable row 0 must not stop the
// scan of the rows after it.
class ServerScan : public Discovery {
protected:
    std::string Scenario() const override { return kServers; }
    void SetUp() override
    {
        Discovery::SetUp();
        SetServer(0, {127, 0, 0, 9}, 9, true);      // nobody answers
        SetServer(1, {127, 0, 0, 1}, 11111, true);
        SetServer(2, {127, 0, 0, 2}, 2222, false);  // switched off
        SetServer(3, {127, 0, 0, 4}, 4444, true);
    }
};

TEST_F(ServerScan, ActiveListHoldsTheCratesOfEnabledReachableServersInOrder)
{
    GetKmxActiveList();
    ASSERT_EQ(KmxActiveListN, 3);
    // Order is by server row, then by crate within the server: row 1 gives HUBA and BOXB, row 3
    // gives MINID.
    const std::pair<std::string, int> expected[] = {{"HUBA", 1}, {"BOXB", 1}, {"MINID", 3}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(KmxActiveList[i].serial, expected[i].first);
        EXPECT_EQ(KmxActiveList[i].server_row, expected[i].second);
    }

    // A server that answers but holds no crate, and all rows off.
    SetServer(1, {127, 0, 0, 3}, 3333, true);
    SetServer(3, {127, 0, 0, 3}, 3333, false);
    GetKmxActiveList();
    EXPECT_EQ(KmxActiveListN, 0);
    for (auto& server : KmxServerIp) server.enabled = 0;
    GetKmxActiveList();
    EXPECT_EQ(KmxActiveListN, 0);
}

TEST_F(ServerScan, SearchListsCratesUnderTheirFirstCatalogueRowAndTheirModules)
{
    // The search works from the crates in the active list, so the scan of the servers has to come
    // first.
    GetKmxActiveList();
    FindArdenicDevices();
    struct Hit {
        const char* type;
        const char* serial;
        const char* crate;
        int server;
    };
    // Each crate is followed directly by its own modules. A crate's own entry has an empty crate
    // serial, a module's entry names the crate it sits in, and both carry the server row.
    const Hit hits[] = {{"KMX-HUB-5", "HUBA", "", 1},
                        {"KMX61", "61001", "HUBA", 1},
                        {"KMX-BOX-5", "BOXB", "", 1}, // the BOX-9 shares the type
                        {"KMX61", "61009", "BOXB", 1},
                        {"KMX-MINI-3", "MINID", "", 3}};
    ASSERT_EQ(HardwareSearchN, 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TypeName(HardwareSearch[i].type_index), hits[i].type);
        EXPECT_STREQ(HardwareSearch[i].serial, hits[i].serial);
        EXPECT_STREQ(HardwareSearch[i].crate_serial, hits[i].crate);
        EXPECT_EQ(HardwareSearch[i].server_row, hits[i].server);
    }

    // The tree takes the hits in their order: HUBA 0, 61001 1, BOXB 2, 61009 3, MINID 4. That is
    // why row 3 has parent row 2.
    CreateDeviceTreeFromSerials();
    ASSERT_EQ(DevicesN, 5);
    EXPECT_EQ(DevicesTree[4].ip_address, 0x7F000004u);
    EXPECT_EQ(DevicesTree[4].ip_port, 4444);
    EXPECT_EQ(DevicesTree[3].parent_row, 2);
    EXPECT_EQ(DevicesTree[1].used, 1);
}

TEST_F(ServerScan, CrateTypeWithoutCatalogueRowAddsNeitherItNorItsModules)
{
    // The catalogue is a global that other tests read, so it is copied here and put back right
    // after the search, before anything is checked.
    const auto saved = Hardware;
    // Every crate row of this type has to change, because two catalogue rows share it and the
    // search would otherwise find the other one. BOXB then matches no row, and its module 61009 is
    // left out with it.
    for (auto& entry : Hardware)
        if (entry.kind == KindCrate && entry.driver_id == CrateTypeBox59) entry.driver_id = 99;
    GetKmxActiveList();
    FindArdenicDevices();
    Hardware = saved;
    std::vector<std::string> serials;
    for (int i = 0; i < HardwareSearchN; ++i) serials.push_back(HardwareSearch[i].serial);
    EXPECT_EQ(serials, (std::vector<std::string>{"HUBA", "61001", "MINID"}));
}

class FullSearch : public Discovery {
protected:
    // Seven crates of sixteen KMX61 each: 119 devices, more than a list holds.
    std::string Scenario() const override
    {
        std::string text = "crate_server 127.0.0.1 11111\n";
        for (int c = 1; c <= 7; ++c) {
            text += "crate 127.0.0.1 11111 C" + std::to_string(c) + " 4\n";
            for (int slot = 1; slot <= 16; ++slot)
                text += "module C" + std::to_string(c) + " " + std::to_string(slot) + " KMX61 " +
                        std::to_string(c * 100 + slot) + "\n";
        }
        return text;
    }
};

// The scenario gives 7 x (1 + 16) = 119 devices, so the search has to stop in the middle of crate
// 6. Both ways of filling the tree, the first build and the later merge, must keep to the same
// limit.
TEST_F(FullSearch, SearchListAndTreeStopAtOneHundred)
{
    GetKmxActiveList();
    FindArdenicDevices();
    ASSERT_EQ(HardwareSearchN, HardwareSearchMax);
    EXPECT_STREQ(HardwareSearch[99].serial, "614"); // five crates of 17 entries, crate 6, slot 14
    CreateDeviceTreeFromSerials();
    EXPECT_EQ(DevicesN, MaxDevices);
    // Cutting the tree to 90 rows makes the last ten hits, 605 to 614, new to it again. With NEW1
    // in place of the first hit there are eleven new devices for ten free rows, so the merge must
    // leave one out.
    DevicesN = 90; // a tree with room for ten: the merge takes ten new rows
    HardwareSearch[0] = HardwareSearch[99];
    std::strcpy(HardwareSearch[0].serial, "NEW1");
    UpdateDeviceTreeFromSerials();
    EXPECT_EQ(DevicesN, MaxDevices);
}

const std::string kTwoCrates = R"(crate_server 127.0.0.1 11111
crate 127.0.0.1 11111 X1 4
module X1 1 KMX61 100
module X1 2 KMX61 200
crate 127.0.0.1 11111 Y2 2
module Y2 1 KMX61 400
)";

// Starts each test from an opened tree of five rows: X1, 100, 200, Y2, 400. The channel switched
// on in the last row is a marker: wherever 400 ends up after a merge, the marker shows whether its
// settings went along.
class TreeMerge : public Discovery {
protected:
    std::string Scenario() const override { return kTwoCrates; }
    void SetUp() override
    {
        Discovery::SetUp();
        DiscoverAndOpen();
        ASSERT_EQ(TreeSerials(), (std::vector<std::string>{"X1", "100", "200", "Y2", "400"}));
        DevicesTree[4].chan_on[2] = 1; // a setting of the user's
    }
    // Each step feeds the next: servers to active list, active list to hits, hits to tree rows.
    // Leaving one out would merge the results of an earlier search.
    static void SearchAndMerge()
    {
        GetKmxActiveList();
        FindArdenicDevices();
        UpdateDeviceTreeFromSerials();
    }
};

// Module 300 is inserted as row 3, which pushes Y2 from 3 to 4 and 400 from 4 to 5. The parent row
// of 400 therefore has to be renumbered to 4, or it would point at the new module.
TEST_F(TreeMerge, NewModuleGoesAfterTheModulesOfItsCrate)
{
    ChangeHardware(kTwoCrates + "module X1 3 KMX61 300\n");
    SearchAndMerge();
    EXPECT_EQ(TreeSerials(), (std::vector<std::string>{"X1", "100", "200", "300", "Y2", "400"}));
    EXPECT_STREQ(DevicesTree[3].parent_serial, "X1");
    EXPECT_EQ(DevicesTree[3].used, 1);
    EXPECT_EQ(DevicesTree[5].chan_on[2], 1); // moved down with its settings
    EXPECT_EQ(DevicesTree[5].parent_row, 4);
    EXPECT_EQ(DeviceTreeInitHardware(), 0);
    EXPECT_EQ(DevicesTree[5].opened, 1); // its crate link moved with it
}

// A module is recognised by its serial, not by its crate. So 400 stays in row 4, below Y2,
// although its parent is now X1 in row 0: a module need not stand next to its crate.
TEST_F(TreeMerge, ModuleMovedToAnotherCrateKeepsItsRow)
{
    std::string moved = kTwoCrates;
    moved.replace(moved.find("module Y2 1 KMX61 400"), 21, "module X1 3 KMX61 400");
    ChangeHardware(moved);
    SearchAndMerge();
    EXPECT_EQ(TreeSerials(), (std::vector<std::string>{"X1", "100", "200", "Y2", "400"}));
    EXPECT_STREQ(DevicesTree[4].parent_serial, "X1");
    EXPECT_EQ(DevicesTree[4].parent_row, 0);
    EXPECT_EQ(DevicesTree[4].chan_on[2], 1);
    EXPECT_EQ(DeviceTreeInitHardware(), 0);
    // The scenario counts slots from 1 and the row from 0, so slot 3 is 2 here.
    EXPECT_EQ(DevicesTree[4].slot, 2);
}

// Module 200 is gone and 300 is there instead. The merge adds 300 but does not delete the row of
// 200, which keeps its place and is reported as not connected.
TEST_F(TreeMerge, MissingDeviceAtStartUpLeadsToANewSearchAndTheChangeReport)
{
    std::string changed = kTwoCrates;
    changed.replace(changed.find("module X1 2 KMX61 200"), 21, "module X1 3 KMX61 300");
    ChangeHardware(changed);
    // With the active list emptied, 300 can only be found if the start-up scans the servers again
    // itself.
    KmxActiveListN = 0;
    OpenDevicesAtStartUp(0);
    EXPECT_EQ(TreeSerials(), (std::vector<std::string>{"X1", "100", "200", "300", "Y2", "400"}));
    ASSERT_EQ(RecordedHardwareMessages().size(), 1u);
    EXPECT_EQ(RecordedHardwareMessages()[0],
              "Warning!|The following Ardenics devices have been successfully found and connected:\n"
              "KMX-HUB-5/9 (X1)\nKMX61 (100)\nKMX61 (300)\nKMX-BOX-5/9 (Y2)\nKMX61 (400)\n\n"
              "The following Ardenics devices are not connected:\nKMX61 (200)\n");
}

// A crate that is found but never comes up after its link opened is told
// as a crate whose link cannot be opened at all: not connected.
TEST_F(TreeMerge, ACrateThatNeverComesUpIsReportedAsNotConnected)
{
    util::ManualClockScope clock(0); // the waits for the crate pass at once
    // The crate fails once when its link is opened and once when it is asked whether it is up.
    // Both must give the same message, in which module 400 still counts as connected although its
    // crate Y2 does not.
    for (const char* failing : {"KMX_OpenEx", "KMX_IsOpened"}) {
        SCOPED_TRACE(failing);
        DeviceTreeCloseHardware();
        kmxsim::ClearFaults();
        kmxsim::FailCall("Y2", failing, KMX_ERR_NO_CRATE);
        // Without this the second pass would still hold the message of the first, and the count of
        // one would fail.
        RecordedHardwareMessages().clear();
        OpenDevicesAtStartUp(0);
        EXPECT_EQ(DevicesTree[3].opened, 0);
        ASSERT_EQ(RecordedHardwareMessages().size(), 1u);
        EXPECT_EQ(RecordedHardwareMessages()[0],
                  "Warning!|The following Ardenics devices have been successfully found and connected:\n"
                  "KMX-HUB-5/9 (X1)\nKMX61 (100)\nKMX61 (200)\nKMX61 (400)\n\n"
                  "The following Ardenics devices are not connected:\nKMX-BOX-5/9 (Y2)\n");
    }
    kmxsim::ClearFaults();
}

TEST_F(TreeMerge, SwitchedOffRowIsNeitherOpenedNorReported)
{
    DevicesTree[2].used = 0;
    CheckDeviceTreeVars();
    ChangeHardware(kTwoCrates);
    // Module 200 is made to fail so that an attempt to open it could not pass unnoticed: it would
    // show in the call log and as a failed device in a report.
    kmxsim::FailCall("200", "KMX61_Open", KMX_ERR_NO_MODULE);
    OpenDevicesAtStartUp(0);
    EXPECT_EQ(DevicesTree[2].opened, 0);
    EXPECT_EQ(DevicesTree[1].opened, 1);
    EXPECT_TRUE(Logged("KMX61_Open 200").empty());
    EXPECT_TRUE(RecordedHardwareMessages().empty());
    InformUserAboutNewHardware(0);
    InformUserAboutChangeHardware();
    EXPECT_TRUE(RecordedHardwareMessages().empty());
}

// Three cases in turn: a first start lists all that was found, a later start tells only what
// failed, and a first start that finds nothing says so in a message of its own.
TEST_F(TreeMerge, ReportsOfTheFirstDiscovery)
{
    InformUserAboutNewHardware(1);
    ASSERT_EQ(RecordedHardwareMessages().size(), 1u);
    EXPECT_EQ(RecordedHardwareMessages()[0],
              "Warning!|The following Ardenics devices have been successfully found and connected:\n"
              "KMX-HUB-5/9 (X1)\nKMX61 (100)\nKMX61 (200)\nKMX-BOX-5/9 (Y2)\nKMX61 (400)\n");

    // Not a first start: only what failed.
    RecordedHardwareMessages().clear();
    DeviceTreeCloseHardware();
    kmxsim::FailCall("400", "KMX61_Open", KMX_ERR_NO_MODULE);
    DeviceTreeInitHardware();
    InformUserAboutNewHardware(0);
    ASSERT_EQ(RecordedHardwareMessages().size(), 1u);
    EXPECT_EQ(RecordedHardwareMessages()[0],
              "Warning!|The following Ardenics devices are not connected:\nKMX61 (400)\n");

    // First start without any hardware.
    RecordedHardwareMessages().clear();
    // The server still answers but holds no crate, and the tree is emptied as well, so that no row
    // from the earlier cases is left to be reported.
    ChangeHardware("crate_server 127.0.0.1 11111\n");
    DevicesN = 0;
    CheckDeviceTreeVars();
    OpenDevicesAtStartUp(1);
    EXPECT_EQ(DevicesN, 0);
    ASSERT_EQ(RecordedHardwareMessages().size(), 1u);
    EXPECT_EQ(RecordedHardwareMessages()[0], "Warning!|No Ardenic modules or boards found.");
}

// A new device records its first channel: on the default set of devices
// each device's curve is drawn in a colour of its own, so that the user can
// tell them apart, and every one of them shows on the default background.
TEST_F(Discovery, TheDefaultSetsDevicesDrawTheirFirstChannelsInColoursOfTheirOwn)
{
    SetServer(0, {127, 0, 0, 1}, 11111, true);
    GetKmxActiveList();
    FindArdenicDevices();
    CreateDeviceTreeFromSerials();
    std::vector<int> modules;
    // Only rows that draw a curve from the start count: those that have channels and whose first
    // channel is switched on.
    for (int r = 0; r < DevicesN; ++r)
        if (CatalogueOf(DevicesTree[r]).channels > 0 && DevicesTree[r].chan_on[0] != 0) modules.push_back(r);
    ASSERT_GE(modules.size(), 16u);
    constexpr int DefaultGraphBackground = 0x000000;
    // As many colours as the palette holds: the first sixteen devices, each
    // against all the others among them.
    modules.resize(16);
    // Each colour is compared with those before it only, which covers each pair once: 16 devices
    // make 120 pairs.
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const int colour = DevicesTree[modules[i]].chan_color[0];
        EXPECT_GE(testing_support::Contrast(colour, DefaultGraphBackground), 3.0)
            << Serial(modules[i]) << std::hex << " 0x" << colour;
        for (std::size_t k = 0; k < i; ++k)
            EXPECT_NE(colour, DevicesTree[modules[k]].chan_color[0])
                << Serial(modules[i]) << " and " << Serial(modules[k]) << std::hex << ": 0x" << colour;
    }
}

TEST_F(Discovery, RowsWithoutAFamilyFailToOpenAndKeepTheirMark)
{
    for (const char* name : {"File", "P34", "U74", "KMX7"}) {
        SCOPED_TRACE(name);
        DevicesN = 1;
        DevicesTree[0] = DeviceTreeStr{};
        DevicesTree[0].type_index = FindCatalogueRowByShortName(name);
        EXPECT_NE(DeviceOpen(0), 0);
        EXPECT_EQ(DevicesTree[0].opened, 0);
        // No open succeeded, so the mark is set by hand to see what closing does to it. Only KMX7
        // has it cleared; for the other three CloseModule leaves it at 1.
        DevicesTree[0].opened = 1;
        CloseModule(0);
        EXPECT_EQ(DevicesTree[0].opened, std::string(name) == "KMX7" ? 0 : 1);
    }
    // The hand-made row may still be marked as opened, so it is wiped and the tree emptied before
    // the fixture is taken down.
    DevicesTree[0] = DeviceTreeStr{};
    DevicesN = 0;
}

} // namespace
