// What the program gets of the simulated device library: the devices and
// nothing of the tests' controls over them. A test program links its own
// controls (velmora_sim_test_controls), which come first in the dynamic
// lookup; asked by name, the library answers with what it holds itself.
#include <dlfcn.h>

#include <gtest/gtest.h>
#include <string>

namespace {

struct LibraryHandle {
    void* handle = nullptr;
    LibraryHandle()
    {
        // Already loaded with the test program: the same library, not a copy.
        const std::string path = std::string(VELMORA_TEST_BIN_DIR) + "/libvelmora_devices.so";
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    ~LibraryHandle()
    {
        if (handle) dlclose(handle);
    }
    LibraryHandle(const LibraryHandle&) = delete;
    LibraryHandle& operator=(const LibraryHandle&) = delete;
};

// Linker names of the controls a test has over the simulated devices.
constexpr const char* kTestControls[] = {
    "_ZN3sim14UseManualClockEb",      // sim::UseManualClock(bool)
    "_ZN3sim14AdvanceClockNsEm",      // sim::AdvanceClockNs(unsigned long)
    "_ZN3sim7CallLogB5cxx11Ev",       // sim::CallLog()
    "_ZN3sim12ClearCallLogEv",        // sim::ClearCallLog()
    "_ZN3sim5vorax5ResetEv",          // sim::vorax::Reset()
    "_ZN3sim5vorax16SetDriverMissingEb",
    "_ZN3sim5vorax8SetFaultEiNS0_5FaultEb",
    "_ZN3sim5vorax14SetBufferLimitEij",
    "_ZN3sim5vorax13FireStartEdgeEi",
    "_ZN3sim5vorax12ForceOverrunEi",
    "_ZN3sim5vorax8OverrunsEi",
    "_ZN3sim5vorax14SamplesWrittenEi",
    "_ZN3sim5vorax16MakeSamplesAheadEi",   // sim::vorax::MakeSamplesAhead(int)
    "_ZN3sim5vorax16SamplesMadeAheadEi",
    "_ZN3sim5vorax6IsOpenEi",
    "_ZN3sim5vorax11IsStreamingEi",
    "_ZN3sim5vorax10BiosLoadedEi",
    "_ZN3sim5vorax7DacCodeEii",
    "_ZN3sim5vorax6TtlOutEi",
    "_ZN3sim5vorax17CorrectionEnabledEi",
    "_ZN3sim5vorax13FactoryOffsetEii",
    "_ZN3sim5vorax12FactoryScaleEii",
    "_ZN3sim5vorax5CallsEv",          // sim::vorax::Calls()
    "_ZN3sim5vorax10ClearCallsEv",
    "_ZNK3sim5vorax4Call5blockEv",    // sim::vorax::Call::block() const
    "_ZN3sim2rx5ResetEv",             // sim::rx::Reset()
    "_ZN3sim2rx14SetCreateFailsEb",
    "_ZN3sim2rx8SetFaultERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEENS0_5FaultEb",
    "_ZN3sim2rx10SetPresentERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEb",
    "_ZN3sim2rx12SetRecvChunkERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEj",
    "_ZN3sim2rx13FireStartEdgeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZN3sim2rx13ForceOverflowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZN3sim2rx9OverflowsERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZN3sim2rx14DeviceSettingsERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZN3sim2rx8DacVoltsERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi",
    "_ZN3sim2rx10DigitalOutERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZN3sim2rx5CallsB5cxx11Ev",      // sim::rx::Calls()
    "_ZN3sim2rx10ClearCallsEv",
    "_ZN6kmxsim5ResetEv",             // kmxsim::Reset()
    "_ZN6kmxsim8FailCallERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_iii",
    "_ZN6kmxsim11ClearFaultsEv",
    "_ZN6kmxsim13SetServerDownERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEib",
    "_ZN6kmxsim17SetReceivePatternERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt6vectorIiSaIiEE",
    "_ZN6kmxsim17SetWordsMadeAheadEm",
    "_ZN6kmxsim20FewestWordsMadeAheadEv",
    "_ZN6kmxsim19StreamWordsOneByOneERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEmm",
    "_ZN6kmxsim20SetModuleBufferWordsERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEm",
    "_ZN6kmxsim13ForceOverflowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZN6kmxsim14SetFrameStatusERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEhi",
    "_ZN6kmxsim18FramesNotAnnouncedERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZN6kmxsim10FramesHeldERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZN6kmxsim10FramesLostERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZN6kmxsim12ExternalEdgeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEib",
    "_ZN6kmxsim14StartMarkCountERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZN6kmxsim11CrateConfigERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZN6kmxsim20SetControllerVersionEhh",
    "_ZN6kmxsim19GenericRequestCountEv",
    "_ZN6kmxsim14ModuleUserDataERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZN6kmxsim14ModuleTareMaskERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZN6kmxsim10RefuseTareERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEt",
    // The faults a test injects into the crate calls, and the board and
    // high-speed families' records of the calls: the library refers to them
    // only weakly.
    "_ZN6kmxsim19InjectedFaultLockedESt17basic_string_viewIcSt11char_traitsIcEES3_",
    "_ZN3sim5vorax13CallsRecordedEv",
    "_ZN3sim5vorax10RecordCallESt17basic_string_viewIcSt11char_traitsIcEEiS4_St4spanIKhLm18446744073709551615EE",
    "_ZN3sim2rx13CallsRecordedEv",
    "_ZN3sim2rx10RecordCallENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
};

TEST(ShippedDeviceLibrary, HoldsNoControlOfTheTests)
{
    LibraryHandle library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    for (const char* name : kTestControls) EXPECT_EQ(dlsym(library.handle, name), nullptr) << name;
}

// The program's devices format and keep nothing of the calls they receive:
// the call log the families share answers that it records nothing (the
// families' own records are not in the library at all, above).
TEST(ShippedDeviceLibrary, KeepsNoRecordOfTheCalls)
{
    LibraryHandle library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const auto logged = reinterpret_cast<bool (*)()>(dlsym(library.handle, "_ZN3sim11CallsLoggedEv"));
    ASSERT_NE(logged, nullptr);
    EXPECT_FALSE(logged());
}

} // namespace
