#include "platform/rs232/rs232.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

constexpr int TestPort = 7;

// A pseudo-terminal pair: the port opens the slave side through the device
// override, the test plays the receiver on the master side.
class PtyPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[256] = {};
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        slaveName_ = name;
        SetComDevice(TestPort, slaveName_);
    }

    void TearDown() override
    {
        CloseCom(TestPort);
        SetComDevice(TestPort, "");
        if (master_ >= 0) close(master_);
        close(slave_);
    }

    int Open(long baud = 19200) { return OpenComConfig(TestPort, "", baud, ComParityNone, 8, 1, 512, 512); }

    void Send(const std::string& bytes)
    {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The pseudo-terminal passes bytes on asynchronously: waits until the
    // port's queue holds `count` bytes (or a generous deadline passes).
    int WaitForQueue(int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        int waiting = GetInQLen(TestPort);
        while (waiting < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            waiting = GetInQLen(TestPort);
        }
        return waiting;
    }

    int master_ = -1;
    int slave_ = -1;
    std::string slaveName_;
};

TEST(ComDevicePath, NumbersMapToTheDeviceFamilies)
{
    struct Case {
        int port;
        const char* path;
    };
    const Case cases[] = {
        {1, "/dev/ttyS0"},    {99, "/dev/ttyS98"},   {101, "/dev/ttyUSB0"}, {199, "/dev/ttyUSB98"},
        {201, "/dev/ttyACM0"}, {299, "/dev/ttyACM98"}, {0, ""},             {100, ""},
        {200, ""},            {300, ""},             {-1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComDevicePath(c.port), c.path) << c.port;
    SetComDevice(3, "/tmp/elsewhere");
    EXPECT_EQ(ComDevicePath(3), "/tmp/elsewhere");
    SetComDevice(3, "");
    EXPECT_EQ(ComDevicePath(3), "/dev/ttyS2");
}

TEST(OpenComConfig, RefusesBadNumbersSettingsAndDevices)
{
    EXPECT_EQ(OpenComConfig(0, "", 9600, ComParityNone, 8, 1, 512, 512), ComErrInvalidPort);
    EXPECT_EQ(OpenComConfig(100, "", 9600, ComParityNone, 8, 1, 512, 512), ComErrInvalidPort);
    EXPECT_EQ(OpenComConfig(1, "", 0, ComParityNone, 8, 1, 512, 512), ComErrInvalidParameter);
    EXPECT_EQ(OpenComConfig(1, "", 9600, 7, 8, 1, 512, 512), ComErrInvalidParameter);
    EXPECT_EQ(OpenComConfig(1, "", 9600, ComParityNone, 9, 1, 512, 512), ComErrInvalidParameter);
    EXPECT_EQ(OpenComConfig(1, "", 9600, ComParityNone, 8, 3, 512, 512), ComErrInvalidParameter);

    SetComDevice(5, "/nonexistent/ttyGPS");
    EXPECT_EQ(OpenComConfig(5, "", 9600, ComParityNone, 8, 1, 512, 512), ComErrCannotOpen);
    // An ordinary file is no serial line.
    const testing_support::TempDir temp;
    const std::filesystem::path file = temp / "rs232_not_a_tty";
    std::ofstream(file) << "x";
    SetComDevice(5, file.string());
    EXPECT_EQ(OpenComConfig(5, "", 9600, ComParityNone, 8, 1, 512, 512), ComErrCannotOpen);
    SetComDevice(5, "");
    std::filesystem::remove(file);

    // Nothing is open: every other call says so.
    char buffer[4];
    EXPECT_EQ(CloseCom(5), ComErrNotOpen);
    EXPECT_EQ(FlushInQ(5), ComErrNotOpen);
    EXPECT_EQ(GetInQLen(5), ComErrNotOpen);
    EXPECT_EQ(ComRd(5, buffer, sizeof buffer), ComErrNotOpen);
    EXPECT_EQ(CloseCom(300), ComErrInvalidPort);
}

TEST_F(PtyPort, EveryRateOfTheReceiverSettingIsSetExactly)
{
    // Rates without a classic termios constant (56000, 128000, 256000) too.
    for (const long rate : {300L, 600L, 1200L, 2400L, 4800L, 9600L, 19200L, 38400L, 56000L, 57600L, 115200L, 128000L,
                            256000L}) {
        ASSERT_EQ(Open(rate), 0) << rate;
        EXPECT_EQ(GetComBaudRate(TestPort), rate);
    }
}

TEST_F(PtyPort, BytesArriveUnchangedAndAreNotEchoed)
{
    ASSERT_EQ(Open(), 0);
    // CR, LF, a zero byte and a byte above 127 pass untranslated.
    const std::string sent("$GPRMC,1\r\n\x00\xFF\rx\n", 15);
    Send(sent);
    ASSERT_EQ(WaitForQueue(static_cast<int>(sent.size())), static_cast<int>(sent.size()));
    std::string got(sent.size(), '?');
    EXPECT_EQ(ComRd(TestPort, got.data(), got.size()), static_cast<int>(sent.size()));
    EXPECT_EQ(got, sent);
    EXPECT_EQ(GetInQLen(TestPort), 0);

    // Nothing came back to the receiver's side.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    char echo[32];
    EXPECT_LT(read(master_, echo, sizeof echo), 1);
}

TEST_F(PtyPort, ShortReadAfterTimeoutAndFlush)
{
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(SetComTime(TestPort, 0.0), 0);
    Send("abc");
    ASSERT_EQ(WaitForQueue(3), 3);
    char buffer[16] = {};
    EXPECT_EQ(ComRd(TestPort, buffer, sizeof buffer), 3);   // asked for more than came
    EXPECT_STREQ(buffer, "abc");

    Send("stale data");
    ASSERT_EQ(WaitForQueue(10), 10);
    EXPECT_EQ(FlushInQ(TestPort), 0);
    EXPECT_EQ(GetInQLen(TestPort), 0);
    EXPECT_EQ(ComRd(TestPort, buffer, sizeof buffer), 0);
}

TEST_F(PtyPort, ReopenAndCloseAndAHungUpPeer)
{
    ASSERT_EQ(Open(9600), 0);
    ASSERT_EQ(Open(4800), 0);   // an open port is reopened with the new settings
    EXPECT_EQ(GetComBaudRate(TestPort), 4800);
    EXPECT_EQ(CloseCom(TestPort), 0);
    EXPECT_EQ(CloseCom(TestPort), ComErrNotOpen);

    ASSERT_EQ(Open(), 0);
    Send("ok");
    ASSERT_EQ(WaitForQueue(2), 2);
    close(master_);
    master_ = -1;
    // The receiver is gone: reading ends at once instead of waiting or
    // spinning (the kernel may or may not keep what was still queued).
    char buffer[8] = {};
    const int got = ComRd(TestPort, buffer, sizeof buffer);
    EXPECT_TRUE(got == 0 || got == 2 || got == ComErrIo) << got;
}

} // namespace
