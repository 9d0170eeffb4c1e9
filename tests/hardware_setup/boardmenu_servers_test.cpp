// The crate-server address dialog against the simulated crate server at
// 127.0.0.1:11111 of the default set.
#include <string>

#include "../drivers/driver_fixture.h"
#include "hardware_setup/boardmenu_servers.h"
#include "platform/ui/ui_test_harness.h"
#include "tests/support/headless_ui.h"
#include "velmora_uir.h"

namespace {

class KmxAddressDialog : public DriverTest {
protected:
    int panel_ = -1;

    void SetUp() override
    {
        DriverTest::SetUp();
        testing_support::StartHeadlessUi();
        KmxAddressRegisterCallbacks();
        // This must precede the opening, since the exit without saving returns to what the table
        // held then.
        SetServer(1, {10, 0, 0, 7}, 2000, false);
        HARDWARE_KMXADDRESS_F(0, HARDWARE_SERVERS, EVENT_COMMIT, nullptr, 0, 0);
        panel_ = GetActivePanel();
        ASSERT_TRUE(uitest::IsShown(panel_));
    }

    void TearDown() override
    {
        uitest::StopScript();
        DriverTest::TearDown();
    }

    int Attr(int control, int attribute) const
    {
        int v = 0;
        GetCtrlAttribute(panel_, control, attribute, &v);
        return v;
    }
    void Enter(int control, const std::string& text) { uitest::EnterValue(panel_, control, text); }
};

TEST_F(KmxAddressDialog, EditsDefaultAndExitWithoutSavingRestoresEveryRow)
{
    const auto& row1 = KmxAddressRows[0];
    Enter(row1.octets[0], "10");
    Enter(row1.octets[3], "5");
    Enter(row1.port, "2000");
    uitest::PressButton(panel_, row1.enabled); // switched off: dimmed at once, values kept
    EXPECT_EQ(KmxServerIp[0].enabled, 0);
    EXPECT_EQ(KmxServerIp[0].ip[0], 10);
    EXPECT_EQ(KmxServerIp[0].port, 2000);
    EXPECT_EQ(Attr(row1.octets[2], ATTR_DIMMED), 1);
    EXPECT_EQ(Attr(row1.enabled, ATTR_DIMMED), 0);

    uitest::PressButton(panel_, KmxAddressDefault);
    EXPECT_EQ(KmxServerIp[0].enabled, 1);
    EXPECT_EQ(KmxServerIp[0].port, 11111);
    EXPECT_EQ(KmxServerAddress(0), 0x7F000001u);
    EXPECT_EQ(KmxServerAddress(1), 0x0A000007u); // the other rows stay

    // Edited after Default, so the expected 2000 can only come from the restore.
    Enter(KmxAddressRows[1].port, "3000");
    uitest::PressButton(panel_, KmxAddressExit);
    EXPECT_FALSE(uitest::IsShown(panel_));
    EXPECT_EQ(KmxServerIp[1].port, 2000);
    EXPECT_EQ(KmxServerIp[1].enabled, 0);
}

TEST_F(KmxAddressDialog, TypedValuesOutsideAnAddressOrPortAreRefused)
{
    const auto& row1 = KmxAddressRows[0];
    Enter(row1.octets[1], "300");
    Enter(row1.port, "0");
    // Only the bounds are checked, so either clamping 300 or keeping the former octet would pass.
    EXPECT_LE(KmxServerIp[0].ip[1], 255);
    EXPECT_GE(KmxServerIp[0].port, 1);
    Enter(row1.port, "70000");
    EXPECT_LE(KmxServerIp[0].port, 65535);
    uitest::PressButton(panel_, KmxAddressExitSave);
}

TEST_F(KmxAddressDialog, TestPaintsEachRowAndSaveKeepsTheEdits)
{
    SetServer(2, {10, 0, 0, 1}, 11111, true); // nobody listens there
    // The row was set behind the open dialog, so its controls are refreshed before the test button
    // is pressed.
    ShowKmxAddresses();
    uitest::PressButton(panel_, KmxAddressTest);
    EXPECT_EQ(Attr(KmxAddressRows[0].indicator, ATTR_ON_COLOR), KmxServerAnswered);
    EXPECT_EQ(Attr(KmxAddressRows[1].indicator, ATTR_ON_COLOR), KmxServerDisabled);
    EXPECT_EQ(Attr(KmxAddressRows[2].indicator, ATTR_ON_COLOR), KmxServerSilent);
    EXPECT_EQ(Attr(KmxAddressRows[3].indicator, ATTR_ON_COLOR), KmxServerDisabled);

    uitest::PressButton(panel_, KmxAddressExitSave);
    EXPECT_FALSE(uitest::IsShown(panel_));
    EXPECT_EQ(KmxServerIp[2].enabled, 1);
}

} // namespace
