// Shared set-up of the plug-in host tests: empty device and plug-in tables,
// the host wired in, headless popups, and small device trees.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "shared/hardware.h"
#include "shared/var.h"
#include "platform/ui/ui_gtest.h"
#include "plugin_host/plugin.h"

// Absolute path of a test plug-in built beside the tests ("tp_full", ...).
std::string TestPlugin(const std::string& target);

// The box the program shows while it waits for a plug-in's call, as a
// person finds it on the screen: the newest shown window titled "Waiting for
// a plugin" (in either language) and its button that gives the call up;
// 0 when none is shown. Call it on the user-interface thread.
struct PluginWaitBoxStr {
    int panel = 0;
    int give_up = 0;
};
PluginWaitBoxStr PluginWaitBox();

// The misbehaving test plug-in (wayward_plugin.c) and its own controls,
// reached by loading the same library the host loads. A hang is released
// by a watchdog after a minute, so that a host that waits for the plug-in
// fails the test instead of hanging it. At the end the plug-in is released,
// the threads the host left behind in it are waited for, and it behaves
// again.
class WaywardPlugin {
public:
    enum Behaviour { Behaves = 0, Hangs = 1, Sleeps = 2, Lies = 3, AnswersNaN = 4, StopsInput = 5, AnswersHuge = 6 };
    // The calls besides the block calls that hang until released (a set).
    enum HungCall { HangsInStart = 1, HangsInStop = 2, HangsInSetUp = 4, HangsInInfo = 8, HangsInVisualSetting = 16 };
    explicit WaywardPlugin(const std::string& target = "tp_wayward");
    ~WaywardPlugin();
    WaywardPlugin(const WaywardPlugin&) = delete;
    WaywardPlugin& operator=(const WaywardPlugin&) = delete;

    // Resets the most frames a call takes to 1000.
    void Behave(Behaviour behaviour, int sleep_ms = 0, long long stop_frame = 0);
    // Before the plug-in's set-up: the most frames each call takes.
    void FramesPerCall(int frames);
    // After Behave: the calls of `calls` (HungCall values) hang.
    void HangIn(int calls);
    // After Behave: a hang, and the time Sleeps or StopTakes gives a call,
    // spins, as a call still working does, rather than sleeping blocked.
    void Spin();
    // After Behave: its stop call takes `ms` (real time).
    void StopTakes(int ms);
    // After Behave: its set-up answers an error ("refused by the test").
    void RefuseSetUp();
    // After Behave: the rate its set-up answers for its new channel.
    void ChannelRate(double rate);
    // After Behave, before its set-up: what it asks of its source's outputs
    // (AskedOutput values, a set); its stop call asks the word and volts
    // below.
    enum AskedOutput { AsksTtlWord = 1, AsksDac = 2, ReadsTtlInputs = 4 };
    static constexpr std::uint32_t StopTtlWord = 0xABCD;
    static constexpr double StopDacVolts = 1.5;
    void AskOutputs(int asks);
    // Frames its block calls were handed since its start call.
    long long Frames() const;
    void Release();
    int Calls() const;
    bool ReleasedByWatchdog() const { return watchdog_fired_.load(); }
    const std::string& Path() const { return path_; }
    // Until every thread the host left inside the plug-in has come out.
    static void WaitUntilNoneLeftBehind();

private:
    std::string path_;
    void* library_ = nullptr;
    void (*behave_)(int, int, long long) = nullptr;
    void (*frames_per_call_)(int) = nullptr;
    void (*hang_in_)(int) = nullptr;
    void (*spin_)(int) = nullptr;
    void (*stop_takes_)(int) = nullptr;
    void (*release_)() = nullptr;
    int (*calls_)() = nullptr;
    void (*refuse_setup_)(int) = nullptr;
    void (*channel_rate_)(double) = nullptr;
    long long (*frames_)() = nullptr;
    void (*ask_outputs_)(int) = nullptr;
    std::mutex mutex_;
    std::condition_variable done_;
    bool ending_ = false;
    std::atomic<bool> watchdog_fired_{false};
    std::thread watchdog_;
};

// The program's calls wired for a run a test drives through the engine,
// headless, its popups scripted, no plug-in in the list and nothing drawn
// while it records.
void WireProgramForEngineRun();

// Catalogue rows of a crate, of a crate module and of the plug-in entry.
int CrateTypeIndex();
int ModuleTypeIndex();

class PluginHostTest : public UiHarnessTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Empty device and plug-in tables, for the cases of one test that each
    // start afresh.
    static void ResetTables();

    // A switched-on, opened source row with `nch` channels on (channel c at
    // frame position c unless `channels` names them), kadr_period in µs.
    static int AddSource(const char* serial, int nch, double kadr_period = 1000.0, int type_index = -1);
    static int AddCrate(const char* serial);
    // A plug-in row fed by `source` with one input on channel 0, whose
    // record is `record` (entry points may be the test's own functions).
    static int AddPluginRow(const PluginStr& record, int source);
    // Until the plug-in of `row` has made every call its ring holds.
    static void WaitForPlugin(int row);
};
