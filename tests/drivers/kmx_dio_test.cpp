// Digital input and output crate modules against the simulated crates of the
// default set: KMX80 80001, KMX81 81001 and KMX82 82002 share crate BOX0002
// (the KMX80 reads the crate's output words); KMX82 82001 sits in HUB0001.
#include "driver_fixture.h"
#include "drivers/kmx_dio.h"

namespace {

class KmxDio : public DriverTest {
protected:
    int in_ = -1, out_ = -1, io_ = -1;

    void SetUp() override
    {
        DriverTest::SetUp();
        OpenModuleRow("80001", in_);
        out_ = RowOf("81001");
        io_ = RowOf("82002");
        ASSERT_GE(out_, 0);
        ASSERT_GE(io_, 0);
        for (int row : {out_, io_}) ASSERT_EQ(DevicesTree[row].opened, 1) << Serial(row);
    }
};

TEST_F(KmxDio, OpeningConfiguresEveryModelAndStoresItsSlot)
{
    EXPECT_EQ(DevicesTree[in_].slot, 0);
    EXPECT_EQ(DevicesTree[out_].slot, 1);
    EXPECT_EQ(DevicesTree[io_].slot, 2);
    DeviceTreeCloseHardware();
    sim::ClearCallLog();
    DeviceTreeInitHardware();
    EXPECT_EQ(Logged("KMX80_Config 80001").size(), 1u);
    EXPECT_EQ(Logged("KMX81_Config 81001").size(), 1u);
    const auto config = Logged("KMX82_Config 82002");
    ASSERT_EQ(config.size(), 1u);
    EXPECT_NE(config[0].find("config=0,0,0,0"), std::string::npos) << config[0];
}

TEST_F(KmxDio, OutputWordsReachTheInputs)
{
    // The KMX81 drives only 16 lines: higher bits are dropped.
    sim::ClearCallLog();
    EXPECT_EQ(Kmx81SetTtl(out_, 0x12345), 0);
    const auto write = Logged("KMX81_WritePort");
    ASSERT_EQ(write.size(), 1u);
    EXPECT_NE(write[0].find("word=0x2345"), std::string::npos) << write[0];

    // The KMX82 reads its own outputs back.
    EXPECT_EQ(Kmx82SetTtl(io_, 0x00C0), 0);
    std::uint32_t loop = 0;
    EXPECT_EQ(Kmx82GetTtl(io_, &loop), 0);
    EXPECT_EQ(loop, 0x00C0u);

    // The KMX80 sees the crate's bus: both output modules of its crate.
    std::uint16_t bus = 0;
    EXPECT_EQ(Kmx80GetTtl(in_, &bus), 0);
    EXPECT_EQ(bus, 0x2345 | 0x00C0);
}

TEST_F(KmxDio, ConfigurationWordsPassThroughInOrder)
{
    sim::ClearCallLog();
    EXPECT_EQ(Kmx82Config(io_, 1, -2, 3, 0x40), 0);
    const auto config = Logged("KMX82_Config 82002");
    ASSERT_EQ(config.size(), 1u);
    EXPECT_NE(config[0].find("config=1,-2,3,64"), std::string::npos) << config[0];
}

TEST_F(KmxDio, LibraryErrorsArePassedOnAndLeaveTheWordAlone)
{
    kmxsim::FailCall("80001", "KMX80_ReadPort", KMX_ERR_LINK, 0, 1);
    std::uint16_t bus = 0x7777;
    EXPECT_EQ(Kmx80GetTtl(in_, &bus), KMX_ERR_LINK);
    EXPECT_EQ(bus, 0x7777);
    kmxsim::FailCall("82002", "KMX82_WritePort", KMX_ERR_COMMAND, 0, 1);
    EXPECT_EQ(Kmx82SetTtl(io_, 1), KMX_ERR_COMMAND);
    EXPECT_EQ(Kmx81SetTtl(-1, 1), KMX_ERR_ARGUMENT);
}

TEST_F(KmxDio, InitOutcomes)
{
    DeviceTreeCloseHardware();

    // A configuration answering -10 (configured by another connection) counts.
    kmxsim::FailCall("82002", "KMX82_Config", KMX_ERR_ALREADY_OPEN, 0, 1);
    EXPECT_EQ(DeviceOpen(io_), 0);
    EXPECT_EQ(DevicesTree[io_].opened, 1);

    // Any other configuration failure: not opened, and nothing left open.
    kmxsim::FailCall("80001", "KMX80_Config", KMX_ERR_COMMAND, 0, 1);
    sim::ClearCallLog();
    EXPECT_EQ(DeviceOpen(in_), 1);
    EXPECT_EQ(DevicesTree[in_].opened, 0);
    EXPECT_EQ(Logged("KMX80_Close").size(), 1u);
    EXPECT_EQ(DeviceOpen(in_), 0);

    // A crate the last scan did not list: no open is tried.
    KmxActiveListN = 0;
    sim::ClearCallLog();
    EXPECT_EQ(DeviceOpen(out_), 1);
    EXPECT_TRUE(Logged("KMX81_Open").empty());
}

TEST_F(KmxDio, ClosingARowThatIsNotOpenCallsNothing)
{
    EXPECT_EQ(CloseModule(out_), 0);
    EXPECT_EQ(DevicesTree[out_].opened, 0);
    sim::ClearCallLog();
    EXPECT_EQ(CloseModule(out_), 0);
    EXPECT_TRUE(Logged("KMX81_Close").empty());
    kmxsim::FailCall("80001", "KMX80_Close", KMX_ERR_COMMAND, 0, 1);
    EXPECT_EQ(CloseModule(in_), 1);
    EXPECT_EQ(DevicesTree[in_].opened, 0);
}

} // namespace
