// What the acquisition thread's files share among themselves: the reading
// and serving of a row's block (adc_thread.cpp), the start and end of the
// input (adc_run_edges.cpp) and each device's reader (adc_readers.cpp).
// Not for other subsystems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
// Lets the user's window answer, while device calls are waited for on the
// interface thread (CallEachRow's `meanwhile`); false: no more to do now.
bool AnswerTheWindow();
// A device error text of `table` (%s name, %s serial, %d code).
void WriteDeviceError(char* text, std::size_t size, const char* const (&table)[2], int row, int code);

// The bytes of one sample of the row's blocks.
std::int32_t RowPointBytes(const DeviceTreeStr& d);
// Serves the block of a read that had been left to its reader, copied into
// the block buffer; false when the thread must end.
bool ServeHandedBlock(int row, std::uint32_t count);
// Of `count` samples a held read brought, those the row's record takes: once
// the input has ended, a device whose end was not taken then (its read was
// held) takes no sample made after that moment, as far as its frames from
// its start tell (adc_run_edges.cpp).
std::uint32_t SamplesUpToTheInputsEnd(int row, std::uint32_t count);

// ---- Each device's reader (adc_readers.cpp) -----------------------------------
// Before the devices of a run start: a reader for each device row of it.
void StartRowReaders();
// Once the input has ended: the readers end, each once its read (if one is
// still held) has answered.
void EndRowReaders();
// Has the row's reader read a block of it into the block buffer (data_ptr)
// and returns its samples; 0 also when the read did not answer within a
// moment, and was left to the reader (RowReadHeld): its block is served
// once it answers (ServeHeldReads).
std::uint32_t ReadOnItsReader(int row, std::uint32_t limit);
// Before a run.
void ForgetHeldReads();
// The row's read is left to its reader, or was given up in this run: it is
// not read, its stream not judged, meanwhile.
bool RowReadHeld(int row);
// The row's read was given up in this run (told as not answering).
bool ReadGivenUp(int row);
// A held read served: its row, and the samples it brought (none: the
// device had nothing more when it answered).
struct ServedRead {
    int row = -1;
    std::uint32_t count = 0;
};
// Serves the blocks of held reads that answered within the limit (drops
// them unless `serve`), and gives up the rows past it (told as not
// answering their reads, which ends the input); the reads served go into
// `served` when given. False when the thread must end.
bool ServeHeldReads(std::vector<ServedRead>* served = nullptr, bool serve = true);
// Waits for the held reads to answer or pass their limit, taking nothing of
// what they bring (a full disk takes nothing more): a device whose read
// merely answered late is then at rest and released as usual, and one past
// its limit is told as not answering its read, not as not answering the
// stop that is owed to it meanwhile.
void AwaitHeldReadsTakingNothing();
// The thread ends without waiting for the held reads: none is served.
void LetGoOfHeldReads();
