// What the acquisition thread's files share among themselves: the reading
// and serving of a row's block (adc_thread.cpp) and the start and end of
// the input (adc_run_edges.cpp). Not for other subsystems.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/adc_blocks.h"

// The most samples a read of the row may put into the block buffer.
std::uint32_t BlockLimit(int row);
// Reads a block of the row into the block buffer; the samples it holds.
std::uint32_t ReadRow(int row, std::uint32_t limit);
// Serves the block of `row` (record, plug-ins, display); false when the
// thread must end.
bool ServeBlock(int row, std::uint32_t count);
// The row lost part of its record, or a call of its end failed; the first
// such row is the run's cause, unless it only refused its stop or its start
// was given up.
void NoteDeviceLost(int row, DeviceLoss loss);
// Before a run: no end taken, no end moment.
void ForgetEndsOfRun();
// Takes every device's end at the moment the input ended, reads each up to
// it and notes the devices that lost part of their records.
void EndEveryDeviceAtOnce();
// Whether the row's end call ended its input as the last run's input ended
// (its stop then needs no second call). Once the thread has ended.
bool DeviceInputEnded(int row);
// A device error text of `table` (%s name, %s serial, %d code).
void WriteDeviceError(char* text, std::size_t size, const char* const (&table)[2], int row, int code);
