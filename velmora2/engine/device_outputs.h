// What plug-ins ask of their source devices' outputs during a run: TTL
// output words, DAC values and reads of the TTL inputs. Nothing that feeds
// the plug-ins waits for a device: each device's requests are handed, in
// the order they were asked, to a call thread (RunOnCallThread), which
// makes them one after another. A call that has not answered within
// DeviceCallLimitMs has its device told as not answering its outputs; its
// requests meanwhile are not made but counted, and nothing else is held:
// the run goes on and every device records. At the end of the run the
// requests still queued are made, waited for at most the limit; a call
// still unanswered then holds its row (HoldRowInCall) until it answers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

// One request of a plug-in call: the TTL word first, then the DAC values.
struct OutputRequestStr {
    bool set_ttl = false;
    std::int32_t ttl_word = 0;
    std::array<bool, 8> set_dac{};
    std::array<double, 8> dac_volts{};
    // The DAC form (NewSetDac): 1 while the device converts, 0 at rest.
    int dac_in_acquisition = 1;
};

// Interface thread, as a run starts: no device told, nothing counted; the
// TTL input word of each device is the panel's (ttl_in) until it is read.
void PrepareDeviceOutputs();
// Hands the request to the row's call thread; counted as not made while
// the device does not answer. Never waits for the device.
void AskDeviceOutputs(int row, const OutputRequestStr& request);
// Asks a read of the row's TTL inputs, unless one is asked already, and
// returns the last word read, without waiting for the read.
std::int32_t AskTtlInputs(int row);
// Interface thread, once nothing asks any more (the acquisition thread has
// ended): the requests still queued are made, waited for at most
// DeviceCallLimitMs while the window answers; those
// the limit leaves are counted as not made, and a device whose call is
// still under way is told and its row held until the call answers.
void EndDeviceOutputs();
// Interface thread, outside the acquisition (a plug-in's stop call, a
// recalculation): makes the requests on the row's device on a call thread,
// waited for at most DeviceCallLimitMs while the window answers; the words set
// or read go to AdcSetting. False when the device did not answer in time
// (told as above, the requests not made counted) or is still in an earlier
// call (then nothing is made and all are counted).
bool MakeOutputsWithinLimit(int row, std::span<const OutputRequestStr> requests);
// Whether the row's outputs call was still unanswered at the run's end:
// the row is held, and its stop is made once the call answers.
bool OutputsHeldAtRunEnd(int row);
// Interface thread: the TTL words the plug-ins set and read that the
// digital-I/O panel shows (AdcSetting.ttl_out, ttl_in) are brought there.
void ShowDeviceOutputWords();
// The devices whose outputs call has not answered within the limit and has
// not answered yet, for the status line while the run goes on.
std::string OutputsUnansweredNowText();
// The devices told as not answering their outputs in the run, each with
// the requests not made, one line each, for the run's report; then
// forgotten.
std::string TakeOutputsUnansweredReport();

extern const char* const U7027String[2]; // during a run: a device's outputs did not answer (%s, %s, %u s, %u)
extern const char* const U7028String[2]; // the run's report: a device's outputs did not answer (%s, %s, %u s, %u)
