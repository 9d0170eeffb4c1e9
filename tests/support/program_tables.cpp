// The program-wide tables every test starts from: each table the program's
// headers declare, kept as start-up leaves it and put back before each test.
// A table added to a header fails ProgramStateTest until it is listed here.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/program_state.h"

#include "analysis/block.h"
#include "analysis/hystogram.h"
#include "analysis/math_data.h"
#include "analysis/math_function_def.h"
#include "analysis/math_menu.h"
#include "analysis/math_param.h"
#include "analysis/search.h"
#include "analysis/segments.h"
#include "analysis/spektr.h"
#include "engine/adc.h"
#include "engine/adc_blocks.h"
#include "shell/error_log.h"
#include "shell/gps.h"
#include "shared/hardware.h"
#include "engine/hardware_search.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shell/command_line.h"
#include "shell/main_exit.h"
#include "shell/language_uir_main.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shell/run.h"
#include "shared/var.h"
#include "display/calibr_dialog.h"
#include "record_files/calibr.h"
#include "display/channels.h"
#include "display/cursor.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "display/stripchart.h"
#include "display/window.h"
#include "drivers/kmx.h"
#include "drivers/kmx3.h"
#include "drivers/kmx40.h"
#include "drivers/kmx41.h"
#include "drivers/kmx42.h"
#include "drivers/kmx5.h"
#include "drivers/kmx61.h"
#include "drivers/kmx7.h"
#include "drivers/kmx90.h"
#include "drivers/kmx_dio.h"
#include "drivers/rx920.h"
#include "drivers/vorax.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/boardmenu_bridge.h"
#include "hardware_setup/boardmenu_plugin.h"
#include "hardware_setup/dac.h"
#include "hardware_setup/menu_adc_parm.h"
#include "hardware_setup/synchro.h"
#include "hardware_setup/ttl.h"
#include "plugin_host/plugin.h"
#include "plugin_host/plugin_graph.h"
#include "record_files/file.h"
#include "record_files/file_export.h"
#include "record_files/file_new.h"
#include "shared/file_new_vars.h"
#include "record_files/file_samples.h"
#include "record_files/file_save.h"
#include "record_files/matlab.h"
#include "record_files/print.h"

namespace testing_support {
namespace {

// The base answer is false, and one partial specialisation per template turns it true. The match
// is on the exact type, so a const-qualified std::atomic does not count; callers strip const
// before asking where that matters.
template <class T>
struct IsAtomic : std::false_type {};
// The atomics need a category of their own because a library may report std::atomic as trivially
// copyable, and raw memcpy or memset is not how an atomic may be read or written.
template <class U>
struct IsAtomic<std::atomic<U>> : std::true_type {};

// Tells owning pointers from other class types, since the way back for them is reset() and not a
// copy.
template <class T>
struct IsUniquePtr : std::false_type {};
// The deleter is a parameter too, so a std::unique_ptr with its own deleter and the array form
// std::unique_ptr<U[]> both match, and reset() runs whichever deleter the table was declared with.
template <class U, class D>
struct IsUniquePtr<std::unique_ptr<U, D>> : std::true_type {};

// std::is_array_v is false for std::array, which is a class, so it needs this trait to be handled
// element by element like a built-in array.
template <class T>
struct IsStdArray : std::false_type {};
// Any length matches. A std::array of plain numbers also gets true here, but Bytes claims it
// first, because ArrayOfRecords leaves out everything trivially copyable.
template <class U, std::size_t N>
struct IsStdArray<std::array<U, N>> : std::true_type {};

// The concepts from here on sort each table type into one way of saving it. They exclude one
// another so that a single Saved specialisation fits; if two fitted and neither was more
// constrained, the Keep call for that table would not compile.
template <class T>
concept Atomic = IsAtomic<T>::value;
// Plain bytes: copied and compared as they lie in memory.
template <class T>
concept Bytes = std::is_trivially_copyable_v<T> && !Atomic<T>;
// Only std::unique_ptr counts. A std::shared_ptr can be copied and so falls under Record, where
// the saved copy shares the object; a raw pointer is Bytes, where the address alone is kept and
// not what it points to.
template <class T>
concept Owner = IsUniquePtr<T>::value;
// For example, int[10] and std::array<int, 10> are Bytes and are handled as one block, while
// std::string[10] arrives here because each string has to be copied by its own rules.
template <class T>
concept ArrayOfRecords = !Bytes<T> && (std::is_array_v<T> || IsStdArray<T>::value);
// A record with members of their own (strings, vectors, std::function).
template <class T>
concept Record = !Bytes<T> && !Atomic<T> && !Owner<T> && !ArrayOfRecords<T> && std::is_copy_assignable_v<T>;

// The start-up value of one table.
template <class T>
struct Saved;

// Tells whether all size bytes at value are zero. Both the snapshots and the later comparisons
// rest on it, so it looks at raw memory, padding included. A double that went from 0.0 to -0.0 is
// therefore not all zero, though the two compare equal as numbers.
bool AllZero(const void* value, std::size_t size)
{
    // unsigned char may alias an object of any type, so the bytes of any table can be read through
    // this pointer.
    const auto* bytes = static_cast<const unsigned char*>(value);
    // Compares the block with itself moved on by one byte. If the first byte is zero and each byte
    // equals the next, all are zero. With the bytes 0 0 5 0, memcmp sets 0 0 5 against 0 5 0 and
    // they differ at the second place. Size 1 compares nothing and rests on bytes[0]; size 0 must
    // be answered first, as there is no bytes[0] to read.
    return size == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size - 1) == 0);
}

// Most tables are still zero after start-up and some are tens of MiB: a
// zero table keeps no copy, and a table the test left as it found it is not
// written again. Every test program starts and ends each test with these,
// so their cost is paid once per test and once per process.
template <Bytes T>
struct Saved<T> {
    // The null pointer is itself the saved value, so both Restore and Differs have to treat it as
    // a full block of zeros and not as a missing snapshot.
    std::unique_ptr<std::byte[]> bytes; // null: the table was all zero
    // Takes the snapshot at construction, so the table must already hold its start-up value by
    // then. For a table of pointers only the addresses are saved; changes to what they point to
    // are neither seen nor undone.
    explicit Saved(const T& value)
    {
        // Leaves bytes null, which spares the allocation for a zero table whatever its size.
        if (AllZero(&value, sizeof(T))) return;
        // The buffer holds exactly sizeof(T) bytes, the same count that the memcpy and memcmp
        // calls use.
        bytes = std::make_unique<std::byte[]>(sizeof(T));
        std::memcpy(bytes.get(), &value, sizeof(T));
    }
    // Puts back the very bytes of the snapshot, so Differs is false straight afterwards. It is
    // const because one snapshot serves every reset and must not be used up by the first.
    void Restore(T& value) const
    {
        // The comparison only reads. Without it each reset would write tens of MiB of zeros over
        // memory that is zero already.
        if (!Differs(value)) return;
        // The cast to void* marks this as a deliberate write of raw bytes. A trivially copyable
        // type may still have a constructor or default member values, and neither is run here.
        if (bytes)
            std::memcpy(static_cast<void*>(&value), bytes.get(), sizeof(T));
        else
            std::memset(static_cast<void*>(&value), 0, sizeof(T));
    }
    bool Differs(const T& value) const
    {
        // Padding is compared along with the members, so a table can be reported as changed when
        // only padding bytes differ. The reset then writes those back too, and the next comparison
        // is clean.
        return bytes ? std::memcmp(&value, bytes.get(), sizeof(T)) != 0 : !AllZero(&value, sizeof(T));
    }
};

// An atomic cannot be copied, so the snapshot keeps the plain value inside it and goes through
// load and store for every access.
template <Atomic T>
struct Saved<T> {
    // The type that load() returns, for example bool for std::atomic<bool>. declval names an
    // object in the unevaluated expression without one having to exist.
    decltype(std::declval<T&>().load()) value;
    // A single atomic read. It gives one whole value even if another thread writes the table at
    // that moment, but it does not stop that thread.
    explicit Saved(const T& table) : value(table.load()) {}
    // Stores without comparing first: one small write costs no more than the check would. A thread
    // still running after this can change the value again.
    void Restore(T& table) const { table.store(value); }
    bool Differs(const T& table) const { return table.load() != value; }
};

// Owned memory: nothing at start-up, and nothing after the reset.
template <Owner T>
struct Saved<T> {
    // The table is not looked at, which makes a null pointer at start-up a precondition. An owner
    // that start-up fills does not belong here, since Restore would free it and could not bring it
    // back.
    explicit Saved(const T&) {}
    // Frees whatever the test left behind through the pointer's own deleter and leaves it null. On
    // a pointer that is already null no deleter runs.
    void Restore(T& table) const { table.reset(); }
    // Compares with null and not with a snapshot, so an object that was there before the snapshot
    // would also be reported.
    bool Differs(const T& table) const { return table != nullptr; }
};

// Owned memory in an array of any rank (the segment table holds a million
// pointers): nothing was owned at start-up, so nothing is copied, and the
// reset frees only what a test made.
template <class T>
concept ArrayOfOwners = std::is_array_v<T> && Owner<std::remove_all_extents_t<T>>;

// Gives an array of any rank as one flat run of owners, so that a single loop serves them all.
// Nested arrays lie in memory without gaps, row after row. A const table makes T a const type, and
// the span then hands out const owners.
template <class T>
    requires ArrayOfOwners<std::remove_const_t<T>>
std::span<std::remove_all_extents_t<T>> Flat(T& table)
{
    using Element = std::remove_all_extents_t<T>;
    // The count is the whole size divided by the size of one owner. With 8-byte pointers a [4][3]
    // table takes 96 bytes, and 96 / 8 gives 12 elements.
    return {reinterpret_cast<Element*>(&table), sizeof(T) / sizeof(Element)};
}

// Only built-in arrays come here. A std::array of owners goes to the element-wise version further
// down, which keeps one small object for each element.
template <ArrayOfOwners T>
struct Saved<T> {
    // As with a single owner, every pointer must be null when the snapshot is taken, because
    // nothing is recorded that could show otherwise.
    explicit Saved(const T&) {}
    void Restore(T& table) const
    {
        // The test before reset() matters in a large table: reset() may write even to a null
        // pointer, while the test only reads, so entries that no test touched stay unwritten.
        for (auto& owner : Flat(table))
            if (owner) owner.reset();
    }
    bool Differs(const T& table) const
    {
        // Stops at the first owner that is set. An unchanged table is the slow case, as it is read
        // to its end.
        for (const auto& owner : Flat(table))
            if (owner) return true;
        return false;
    }
};

// An array of owners meets ArrayOfRecords as well, so it is excluded by hand; otherwise two
// specialisations would fit and neither would be preferred. Each element is then saved by the
// rules for its own type.
template <ArrayOfRecords T>
    requires(!ArrayOfOwners<T>)
struct Saved<T> {
    using Element = std::remove_cvref_t<decltype(std::declval<T&>()[0])>;
    // One snapshot per element, in table order. For std::string[3][4] the element type is
    // std::string[4], so this holds three snapshots, each of which again holds four.
    std::vector<Saved<Element>> elements;
    explicit Saved(const T& table)
    {
        // emplace_back builds the snapshot in place from the element, which the explicit
        // constructor allows. The snapshots hold unique_ptr members in many cases, so they can be
        // moved when the vector grows but not copied.
        for (const Element& e : table) elements.emplace_back(e);
    }
    void Restore(T& table) const
    {
        // The index runs in step with the loop over the table. Its length is part of its type and
        // the constructor walked the same range, so i stays inside elements.
        std::size_t i = 0;
        for (Element& e : table) elements[i++].Restore(e);
    }
    bool Differs(const T& table) const
    {
        // Elements are visited in the order they were saved, which is what pairs each one with its
        // own snapshot. The first difference settles the answer.
        std::size_t i = 0;
        for (const Element& e : table)
            if (elements[i++].Differs(e)) return true;
        return false;
    }
};

// Whether a value-initialised record lies in memory as zero bytes only:
// then a record that does has the value-initialised value (empty vectors,
// null pointers and zero numbers), and making it anew gives the very bytes
// it had. A member that starts otherwise (a string, a number given a default)
// keeps the record out of this.
template <class T>
bool ValueInitialisedIsAllZero()
{
    // Worked out on the first call for each T and kept from then on, because the answer depends on
    // the type alone. Several tables of one type share it.
    static const bool all_zero = [] {
        // Built on the heap because a record can be too big for the stack. The empty parentheses
        // inside make_unique value-initialise it: where the class has no constructor of its own
        // writing, the memory is zeroed first, padding included, and the members are constructed
        // after that. T must be default constructible.
        const auto probe = std::make_unique<T>();
        // If the answer is false, the only cost is that a zero record keeps a full copy, so a
        // doubtful type falls back to the slower way.
        return AllZero(probe.get(), sizeof(T));
    }();
    return all_zero;
}

// A record with members of its own. The plug-in tables hold some 300
// records of about 175 KB, all value-initialised at start-up: such a record
// keeps no copy, a record still all zero is as start-up left it, and one
// that is not is made anew, so a test that changes nothing costs a scan of
// memory and not a copy of it.
template <Record T>
struct Saved<T> {
    std::unique_ptr<T> value; // null: the record was value-initialised
    explicit Saved(const T& table)
    {
        // Both conditions are needed to go without a copy. Take a record whose member starts at
        // 100 by default but which start-up set to 0: its memory can be all zero, yet making it
        // anew would give 100, so it is copied. The scan comes first, so the probe is built only
        // for a table that is all zero.
        if (!AllZero(&table, sizeof(T)) || !ValueInitialisedIsAllZero<T>()) value = std::make_unique<T>(table);
    }
    // Follows one of two ways, fixed when the snapshot was taken: build the record anew if there
    // is no copy, or assign from the copy.
    void Restore(T& table) const
    {
        if (!value) {
            // An unchanged record is left alone, its constructors are not run and its memory is
            // not written.
            if (Differs(table)) {
                // Ends the old object so that its strings, vectors and other members release what
                // the test gave them. The new one must follow at once, as the global may not be
                // used, or destroyed at exit, while no object lives there.
                std::destroy_at(&table);
                // Value-initialises a new object at the same address, so pointers to the table
                // stay good. Plain assignment of an empty value might leave a vector its old
                // capacity; its pointers would then not be zero and Differs would go on reporting
                // the record.
                std::construct_at(&table);
            }
            return;
        }
        // Only comparable types may skip the write. For the others Differs answers false whenever
        // a copy is kept, so without this compile-time condition they would never be put back.
        if constexpr (std::equality_comparable<T>)
            if (!Differs(table)) return;
        // Copy assignment, so the saved value stays intact for the next reset and the table gets
        // its own copies of strings and vectors.
        table = *value;
    }
    bool Differs(const T& table) const
    {
        // Works on raw memory and so needs no operator==. A vector that was filled and then
        // cleared still has non-zero pointers and counts as changed, although it is empty again.
        if (!value) return !AllZero(&table, sizeof(T));
        // With a copy in hand the members decide and not the bytes, since two equal strings may
        // hold different addresses. A type without operator== is reported as unchanged here but is
        // still assigned by Restore, so its changes are undone without being named.
        if constexpr (std::equality_comparable<T>)
            return !(table == *value);
        else
            return false; // std::function members cannot be compared
    }
};

// Adds one table to the list with a way to put it back and a way to compare it. Saved is chosen by
// the table's type; a type that fits none of the concepts stops the build, because the general
// template has no definition. The table is held by reference and must outlive the list, as a
// global does.
template <class T>
void Keep(ProgramTableList& list, const char* name, T& table)
{
    // The snapshot is taken here, at the time of the call. It is shared because both functions
    // below need it and because the lambdas stay copyable that way, which a move-only Saved held
    // by value would prevent.
    auto saved = std::make_shared<const Saved<T>>(table);
    // The table is captured by reference and the snapshot by shared pointer, so copying or moving
    // the entry makes no second snapshot, and the last copy of the functions to go frees it.
    list.reset.push_back({name, [&table, saved] { saved->Restore(table); },
                          [&table, saved] { return saved->Differs(table); }});
}

// Records the name only: no snapshot is taken and no comparison is made. The table counts as
// listed, and the remark beside each call says why it is left alone.
void NotReset(ProgramTableList& list, const char* name) { list.not_reset.push_back(name); }

// The run memory of each row: no buffers and no data file, as start-up
// leaves it; an open data file is the leftover check's (program_state.cpp).
void KeepMemoryRows(ProgramTableList& list)
{
    // Written by hand and not through Keep: the start-up state is set out as fixed values, so it
    // does not depend on what the rows hold when the list is built.
    list.reset.push_back({"Memory",
                          [] {
                              for (DeviceMemoryStr& m : Memory) {
                                  // Replaces the whole row, so members that the comparison below
                                  // does not look at are put back as well.
                                  m = DeviceMemoryStr{};
                                  // Set after the assignment because -1, and not zero, stands for
                                  // no data file here; the comparison below expects the same
                                  // value.
                                  m.dat_file = -1;
                              }
                          },
                          [] {
                              // Looks at four members only: either buffer present, a file number
                              // other than -1, or a path whose first character is not the
                              // terminator. A change to any other member is undone by the reset
                              // but not reported.
                              for (const DeviceMemoryStr& m : Memory)
                                  if (m.sample_buffer || m.display_ring || m.dat_file != -1 || m.dat_path[0] != 0)
                                      return true;
                              return false;
                          }});
}

// Builds the list and takes every snapshot on the way, so it has to run after start-up and before
// a test changes anything. To add a table, use Keep if its start-up value can be saved and
// NotReset with a reason if not. The name is free text that the compiler does not check against
// the variable, so the two must be kept alike by hand.
ProgramTableList ListEveryTable()
{
    ProgramTableList list;
    // display/cursor.h
    Keep(list, "BlockPlotSetting", BlockPlotSetting);
    Keep(list, "BlockStartReady", BlockStartReady);
    Keep(list, "BlockEndReady", BlockEndReady);
    // analysis/block.h
    Keep(list, "BlockPanel", BlockPanel);
    // record_files/file_save.h
    Keep(list, "temp_par_name", temp_par_name);
    // analysis/hystogram.h
    Keep(list, "GistExportState", GistExportState);
    // analysis/math_data.h
    Keep(list, "MathTable", MathTable);
    Keep(list, "MathTableLines", MathTableLines);
    Keep(list, "MathVarNames", MathVarNames);
    Keep(list, "MathVarN", MathVarN);
    // analysis/math_function_def.h
    Keep(list, "MathPrecision", MathPrecision);
    // analysis/math_menu.h
    Keep(list, "MathPanel", MathPanel);
    Keep(list, "MathCurrentLine", MathCurrentLine);
    Keep(list, "MathLineSelected", MathLineSelected);
    Keep(list, "MathCurrentFormula", MathCurrentFormula);
    // analysis/math_param.h
    Keep(list, "MathParmPanel", MathParmPanel);
    Keep(list, "MathParmCtrl", MathParmCtrl);
    // analysis/search.h
    Keep(list, "SearchStopRequest", SearchStopRequest);
    Keep(list, "SearchPanel", SearchPanel);
    // shared/segments_table.h
    Keep(list, "SegmentsNew", SegmentsNew);
    Keep(list, "SegmentsN", SegmentsN);
    // Left out of the snapshots, so a value that a test leaves here is not overwritten before the
    // leftover check can see it.
    NotReset(list, "SegmentsMutex"); // leftover check
    Keep(list, "SegmentsComment", SegmentsComment);
    Keep(list, "SegmentIndex", SegmentIndex);
    Keep(list, "SegmentsColor", SegmentsColor);
    Keep(list, "SegmentsShowBorders", SegmentsShowBorders);
    Keep(list, "SegmentsShowText", SegmentsShowText);
    // analysis/segments.h
    Keep(list, "AnalysisDisplayCalls", AnalysisDisplayCalls);
    // analysis/spektr.h
    Keep(list, "SpektrExportState", SpektrExportState);
    Keep(list, "Conv_Spectrum", Conv_Spectrum);
    // engine/adc.h
    Keep(list, "AdcCalls", AdcCalls);
    Keep(list, "PreLookSizeMb", PreLookSizeMb);
    Keep(list, "ProcessorLoad", ProcessorLoad);
    Keep(list, "LookMode", LookMode);
    Keep(list, "ChartMode", ChartMode);
    Keep(list, "write_mode", write_mode);
    Keep(list, "PauseMode", PauseMode);
    Keep(list, "StripTextEvent", StripTextEvent);
    Keep(list, "StripTextLastX", StripTextLastX);
    Keep(list, "AddSegmentFlag", AddSegmentFlag);
    Keep(list, "AddSegmentTime", AddSegmentTime);
    Keep(list, "Seconds", Seconds);
    Keep(list, "OldSeconds", OldSeconds);
    Keep(list, "LostDeviceRow", LostDeviceRow);
    Keep(list, "LostDeviceOverflowed", LostDeviceOverflowed);
    Keep(list, "PluginFinishWait", PluginFinishWait);
    Keep(list, "PluginWaitStopEvent", PluginWaitStopEvent);
    Keep(list, "data_ptr", data_ptr);
    Keep(list, "WritedAllPoints", WritedAllPoints);
    Keep(list, "ExpectedAllPoints", ExpectedAllPoints);
    // Putting back an old value would not end a thread; it would only lose the record of one that
    // a test left running.
    NotReset(list, "hThread"); // leftover check
    NotReset(list, "Tid"); // leftover check
    Keep(list, "BigIndexArray", BigIndexArray);
    Keep(list, "PointsInputedArray", PointsInputedArray);
    Keep(list, "PointsBeforeBlockArray", PointsBeforeBlockArray);
    Keep(list, "n_pointsArray", n_pointsArray);
    Keep(list, "current_segment_lengthArray", current_segment_lengthArray);
    Keep(list, "RealSamplesQuantityArray", RealSamplesQuantityArray);
    Keep(list, "ZapuskPeriodSavedArray", ZapuskPeriodSavedArray);
    Keep(list, "ZapuskPeriodBlockSizeArray", ZapuskPeriodBlockSizeArray);
    Keep(list, "PreLookSizeArray", PreLookSizeArray);
    Keep(list, "PreLookIndexArray", PreLookIndexArray);
    Keep(list, "PreLookNextSampleArray", PreLookNextSampleArray);
    Keep(list, "DataRealTimeIndexArray", DataRealTimeIndexArray);
    Keep(list, "RealTimeIndexArray", RealTimeIndexArray);
    Keep(list, "RealTimeOveflowFlagArray", RealTimeOveflowFlagArray);
    Keep(list, "DebugTestVar1", DebugTestVar1);
    Keep(list, "RealTimeSuspendFlagArray", RealTimeSuspendFlagArray);
    Keep(list, "RowStartPending", RowStartPending);
    Keep(list, "RealTimeFirstIndexArray", RealTimeFirstIndexArray);
    Keep(list, "UpdateStripFirstFlag", UpdateStripFirstFlag);
    Keep(list, "SamplesHandedArray", SamplesHandedArray);
    Keep(list, "ServiceFamilyCode", ServiceFamilyCode);
    Keep(list, "ServiceCallback", ServiceCallback);
    Keep(list, "ServiceThreadRunning", ServiceThreadRunning);
    // shell/error_log.h
    NotReset(list, "ErrorLog"); // leftover check
    // shell/gps.h
    Keep(list, "GpsRmc", GpsRmc);
    Keep(list, "GpsGsv", GpsGsv);
    Keep(list, "StartGpsRmc", StartGpsRmc);
    Keep(list, "StartGpsGsv", StartGpsGsv);
    // record_files/file.h
    Keep(list, "OldGpsRmc", OldGpsRmc);
    // shell/gps.h
    Keep(list, "GpsStringsN", GpsStringsN);
    Keep(list, "GpsStringHandleMode", GpsStringHandleMode);
    Keep(list, "ComPort", ComPort);
    Keep(list, "GpsValid", GpsValid);
    // shared/hardware.h
    Keep(list, "Hardware", Hardware);
    Keep(list, "DevicesTree", DevicesTree);
    Keep(list, "DevicesN", DevicesN);
    Keep(list, "DevicesTreeCopy", DevicesTreeCopy);
    Keep(list, "DevicesCopyN", DevicesCopyN);
    Keep(list, "DataStream", DataStream);
    Keep(list, "ActiveDevices", ActiveDevices);
    Keep(list, "OpenedDevices", OpenedDevices);
    Keep(list, "SecondsOffset", SecondsOffset);
    Keep(list, "DeviceTreeMoves", DeviceTreeMoves);
    Keep(list, "DeviceTreeVarsCalls", DeviceTreeVarsCalls);
    // shared/hardware_search_list.h
    Keep(list, "HardwareSearch", HardwareSearch);
    Keep(list, "HardwareSearchN", HardwareSearchN);
    Keep(list, "HardwareSearchCalls", HardwareSearchCalls);
    // shared/language.h
    Keep(list, "Language", Language);
    // shell/language_uir_main.h
    Keep(list, "LanguageCalls", LanguageCalls);
    // shell/command_line.h
    Keep(list, "arg_grb", arg_grb);
    Keep(list, "arg_data_file", arg_data_file);
    Keep(list, "arg_start", arg_start);
    Keep(list, "arg_exit_on_error", arg_exit_on_error);
    Keep(list, "ExternalProgramPath", ExternalProgramPath);
    Keep(list, "StartExternalProgramFlag", StartExternalProgramFlag);
    Keep(list, "TtlOnStart", TtlOnStart);
    Keep(list, "TtlOnStartFlag", TtlOnStartFlag);
    Keep(list, "ArgumentsNotUsed", ArgumentsNotUsed);
    // shell/main_exit.h
    Keep(list, "ShutDownDone", ShutDownDone);
    // shell/main_start.h
    Keep(list, "StartUpCalls", StartUpCalls);
    Keep(list, "ProgramCallsInstalled", ProgramCallsInstalled);
    // shared/main_state.h
    Keep(list, "panelHandle", panelHandle);
    Keep(list, "GraphPanel", GraphPanel);
    Keep(list, "StatPanel", StatPanel);
    Keep(list, "MenuHandle", MenuHandle);
    Keep(list, "MenuHandle1", MenuHandle1);
    Keep(list, "VelmoraPath", VelmoraPath);
    Keep(list, "TimeScaleName", TimeScaleName);
    Keep(list, "TimeNames", TimeNames);
    // shell/run.h
    Keep(list, "RunCalls", RunCalls);
    Keep(list, "RunErrorText", RunErrorText);
    Keep(list, "DevicesWriteN", DevicesWriteN);
    // shared/var.h
    Keep(list, "TimeS", TimeS);
    // shell/run.h
    Keep(list, "AddSegmentTimeSamples", AddSegmentTimeSamples);
    Keep(list, "AddSegmentSamples", AddSegmentSamples);
    Keep(list, "AddSegmentAllSamples", AddSegmentAllSamples);
    Keep(list, "AddSegmentsN", AddSegmentsN);
    // display/stripchart.h
    Keep(list, "StripSegmentText", StripSegmentText);
    // shared/var.h
    Keep(list, "AdcSetting", AdcSetting);
    Keep(list, "AdcSettingKadrsMode", AdcSettingKadrsMode);
    Keep(list, "AdcSettingKadrs", AdcSettingKadrs);
    Keep(list, "AdcSettingKadrsSerial", AdcSettingKadrsSerial);
    Keep(list, "AdcSettingKadrsDevicesIndex", AdcSettingKadrsDevicesIndex);
    Keep(list, "ZapuskMode", ZapuskMode);
    Keep(list, "ZapuskScheduleN", ZapuskScheduleN);
    Keep(list, "ZapuskScheduleOnlyFirst", ZapuskScheduleOnlyFirst);
    Keep(list, "ZapuskScheduleDate", ZapuskScheduleDate);
    Keep(list, "ZapuskSynchroDelay", ZapuskSynchroDelay);
    Keep(list, "ZapuskSynchroOnlyFirst", ZapuskSynchroOnlyFirst);
    Keep(list, "ZapuskSynchroTimeMode", ZapuskSynchroTimeMode);
    Keep(list, "ZapuskSynchroN", ZapuskSynchroN);
    Keep(list, "WriteSerialSegmentsToOneFile", WriteSerialSegmentsToOneFile);
    Keep(list, "ZapuskPeriodMinutes", ZapuskPeriodMinutes);
    Keep(list, "ZapuskPeriodTimeMode", ZapuskPeriodTimeMode);
    Keep(list, "ZapuskPeriodN", ZapuskPeriodN);
    Keep(list, "ZapuskDirCreateOn", ZapuskDirCreateOn);
    Keep(list, "ZapuskDirSimpleFile", ZapuskDirSimpleFile);
    Keep(list, "KmxServerIp", KmxServerIp);
    Keep(list, "KmxServerIpBackup", KmxServerIpBackup);
    // shared/hardware.h
    Keep(list, "DevicesTreeOption", DevicesTreeOption);
    // The one table with a function of its own, as its rows need -1 in one member. It still adds a
    // single entry to the same list.
    KeepMemoryRows(list);
    // shared/var.h
    Keep(list, "ChannelSetting", ChannelSetting);
    Keep(list, "ChanExportOn", ChanExportOn);
    // Keep would not suit it: as an owner it would be reset to null and its memory freed, and as a
    // plain pointer only the address would come back, not the contents.
    NotReset(list, "DataAdcTempPointer"); // allocated once by start-up
    Keep(list, "DataAdcTempBytesN", DataAdcTempBytesN);
    Keep(list, "DataAdcTempN", DataAdcTempN);
    NotReset(list, "DoubleScreenBufer"); // allocated once by start-up
    Keep(list, "run_mode", run_mode);
    Keep(list, "StopEvent", StopEvent);
    Keep(list, "StartFlag", StartFlag);
    Keep(list, "complete", complete);
    Keep(list, "WriteEnable", WriteEnable);
    Keep(list, "PauseEvent", PauseEvent);
    Keep(list, "HaltgateEvent", HaltgateEvent);
    Keep(list, "DataOn", DataOn);
    Keep(list, "DiskOn", DiskOn);
    Keep(list, "GlobalSync", GlobalSync);
    Keep(list, "GlobalHardwareSeriesEnabled", GlobalHardwareSeriesEnabled);
    Keep(list, "GlobalHardwareInitDisable", GlobalHardwareInitDisable);
    Keep(list, "InputEmptyMode", InputEmptyMode);
    Keep(list, "ExitFlag", ExitFlag);
    Keep(list, "DemoAutoStart", DemoAutoStart);
    Keep(list, "ZapuskPeriodPauseFlag", ZapuskPeriodPauseFlag);
    Keep(list, "ZapuskPeriodStopFlag", ZapuskPeriodStopFlag);
    Keep(list, "EndOfDiskFlag", EndOfDiskFlag);
    Keep(list, "LoadedFileName", LoadedFileName);
    Keep(list, "AutoLoadFile", AutoLoadFile);
    Keep(list, "Autoload", Autoload);
    Keep(list, "first_flag", first_flag);
    // display/calibr_dialog.h
    Keep(list, "CalibrCalls", CalibrCalls);
    // display/channels.h
    Keep(list, "GraphChannels", GraphChannels);
    Keep(list, "ChanOnePanel", ChanOnePanel);
    // display/cursor.h
    Keep(list, "CursorXPosition", CursorXPosition);
    Keep(list, "CursorYPosition", CursorYPosition);
    // shared/file_new_vars.h
    Keep(list, "WindowSetting", WindowSetting);
    Keep(list, "GraphSetting", GraphSetting);
    Keep(list, "ZoomType", ZoomType);
    Keep(list, "WindowLastXAxe", WindowLastXAxe);
    Keep(list, "WindowNameRight", WindowNameRight);
    Keep(list, "AxeYLeft", AxeYLeft);
    Keep(list, "ShowTimeMs", ShowTimeMs);
    Keep(list, "NotEqualWindows", NotEqualWindows);
    Keep(list, "NotEqualK", NotEqualK);
    // shared/main_state.h
    Keep(list, "GraphHandle", GraphHandle);
    Keep(list, "SplitCtrlHandle", SplitCtrlHandle);
    Keep(list, "CursorGraphHandle", CursorGraphHandle);
    Keep(list, "NWindow", NWindow);
    Keep(list, "SpecWindow", SpecWindow);
    // display/graph.h
    Keep(list, "PlotSetting", PlotSetting);
    // Neither saved nor compared, so a test cannot take it from this list that the four screen
    // buffers are empty when it starts.
    NotReset(list, "ArrayKadrY"); // screen buffer
    NotReset(list, "ArrayKadrX"); // screen buffer
    NotReset(list, "ArrayX"); // screen buffer
    NotReset(list, "ArrayY"); // screen buffer
    Keep(list, "PluginRectangleHandle", PluginRectangleHandle);
    Keep(list, "GraphDisplayCalls", GraphDisplayCalls);
    // display/graph_new.h
    Keep(list, "ChanMenuHandle", ChanMenuHandle);
    Keep(list, "OneWindowHeight", OneWindowHeight);
    Keep(list, "WindowsAllHeight", WindowsAllHeight);
    Keep(list, "WindowsTop", WindowsTop);
    Keep(list, "SplitTopLimit", SplitTopLimit);
    Keep(list, "SplitBottomLimit", SplitBottomLimit);
    Keep(list, "WindowSelector", WindowSelector);
    Keep(list, "WindowSelectorHandle", WindowSelectorHandle);
    Keep(list, "SpektrCtrlHandle", SpektrCtrlHandle);
    Keep(list, "SpektrChannelHandle", SpektrChannelHandle);
    Keep(list, "SpektrChannelHandle1", SpektrChannelHandle1);
    Keep(list, "SpecPluginCtrl", SpecPluginCtrl);
    Keep(list, "SpecWindowPluginDevicesIndex", SpecWindowPluginDevicesIndex);
    Keep(list, "SpecWindowPluginSerial", SpecWindowPluginSerial);
    Keep(list, "ScreenHeight", ScreenHeight);
    Keep(list, "ScreenWidth", ScreenWidth);
    // display/stripchart.h
    Keep(list, "StripChartCalls", StripChartCalls);
    Keep(list, "XScaleChangeFlag", XScaleChangeFlag);
    Keep(list, "WindowChangeFlag", WindowChangeFlag);
    Keep(list, "WindowChangeIndex", WindowChangeIndex);
    Keep(list, "StripSampleIndexArray", StripSampleIndexArray);
    Keep(list, "StripStepArray", StripStepArray);
    Keep(list, "StripStepSamplesArray", StripStepSamplesArray);
    Keep(list, "StripLastFrameArray", StripLastFrameArray);
    Keep(list, "StripLastPlotArray", StripLastPlotArray);
    Keep(list, "StripOffsetArray", StripOffsetArray);
    Keep(list, "StripScaleArray", StripScaleArray);
    Keep(list, "StripZeroArray", StripZeroArray);
    Keep(list, "ChannelNForWindows", ChannelNForWindows);
    Keep(list, "ChannelIndexForWindows", ChannelIndexForWindows);
    Keep(list, "ChannelOffsetForWindows", ChannelOffsetForWindows);
    Keep(list, "PlotRealTimeArray", PlotRealTimeArray);
    Keep(list, "PlotRealTimeBegin", PlotRealTimeBegin);
    Keep(list, "PlotRealTimeEnd", PlotRealTimeEnd);
    Keep(list, "StripBatchCount", StripBatchCount);
    Keep(list, "StripOneWindow", StripOneWindow);
    Keep(list, "StripWindowsN", StripWindowsN);
    // display/window.h
    Keep(list, "WindowCalls", WindowCalls);
    Keep(list, "SettingsPanel", SettingsPanel);
    Keep(list, "FreeRamMb", FreeRamMb);
    Keep(list, "OneWindowIndex", OneWindowIndex);
    // drivers/kmx.h
    NotReset(list, "KmxBufferTemp"); // receive buffer
    NotReset(list, "KmxBufferTempStart"); // receive buffer
    NotReset(list, "KmxBuffer2"); // receive buffer
    Keep(list, "KmxActiveList", KmxActiveList);
    Keep(list, "KmxActiveListN", KmxActiveListN);
    Keep(list, "kmx_info", kmx_info);
    Keep(list, "hkmx", hkmx);
    Keep(list, "conf_kmx", conf_kmx);
    Keep(list, "KmxTimeout", KmxTimeout);
    Keep(list, "KmxStartFlag", KmxStartFlag);
    Keep(list, "KmxMarkBase", KmxMarkBase);
    // drivers/kmx3.h
    Keep(list, "Kmx3State", Kmx3State);
    // drivers/kmx40.h
    Keep(list, "Kmx40State", Kmx40State);
    Keep(list, "Kmx40Calls", Kmx40Calls);
    // drivers/kmx41.h
    Keep(list, "Kmx41State", Kmx41State);
    // drivers/kmx42.h
    Keep(list, "Kmx42State", Kmx42State);
    Keep(list, "Kmx42Calls", Kmx42Calls);
    // drivers/kmx5.h
    Keep(list, "Kmx5State", Kmx5State);
    Keep(list, "Kmx60State", Kmx60State);
    Keep(list, "Kmx62State", Kmx62State);
    Keep(list, "Kmx63State", Kmx63State);
    // drivers/kmx61.h
    Keep(list, "Kmx61State", Kmx61State);
    // drivers/kmx7.h
    Keep(list, "Kmx7State", Kmx7State);
    // drivers/kmx90.h
    Keep(list, "Kmx90State", Kmx90State);
    // drivers/kmx_dio.h
    Keep(list, "hkmx80", hkmx80);
    Keep(list, "hkmx81", hkmx81);
    Keep(list, "hkmx82", hkmx82);
    // drivers/rx920.h
    Keep(list, "hrx920", hrx920);
    Keep(list, "Rx920State", Rx920State);
    // drivers/vorax.h
    Keep(list, "VoraxState", VoraxState);
    // hardware_setup/boardmenu.h
    Keep(list, "HardwarePanel", HardwarePanel);
    Keep(list, "ChanTabPanel", ChanTabPanel);
    Keep(list, "TreeRows", TreeRows);
    Keep(list, "TreeItems", TreeItems);
    Keep(list, "TreeItemsN", TreeItemsN);
    Keep(list, "HardwareActiveRow", HardwareActiveRow);
    Keep(list, "HardwareActiveTab", HardwareActiveTab);
    Keep(list, "HardwareChanged", HardwareChanged);
    Keep(list, "InputSettingsChanged", InputSettingsChanged);
    Keep(list, "PreviewOn", PreviewOn);
    Keep(list, "PreviewChan", PreviewChan);
    Keep(list, "PreviewCycle", PreviewCycle);
    Keep(list, "ShowCellColor", ShowCellColor);
    Keep(list, "SyncTabPanel", SyncTabPanel);
    Keep(list, "AdvTabPanel", AdvTabPanel);
    Keep(list, "DspTabPanel", DspTabPanel);
    Keep(list, "HardwarePages", HardwarePages);
    // hardware_setup/boardmenu_bridge.h
    Keep(list, "TarePanel", TarePanel);
    // hardware_setup/boardmenu_plugin.h
    Keep(list, "PluginTabPanel", PluginTabPanel);
    // hardware_setup/dac.h
    Keep(list, "DacPanel", DacPanel);
    Keep(list, "DacRow", DacRow);
    Keep(list, "DacSerial", DacSerial);
    // hardware_setup/menu_adc_parm.h
    Keep(list, "HardwareDialog", HardwareDialog);
    // shared/menu_adc_parm_units.h
    Keep(list, "MenuAdcParmCalls", MenuAdcParmCalls);
    // hardware_setup/menu_adc_parm.h
    Keep(list, "TotalFileBytes", TotalFileBytes);
    Keep(list, "BoardSetting", BoardSetting);
    Keep(list, "CurrentBoardSetting", CurrentBoardSetting);
    // hardware_setup/synchro.h
    Keep(list, "SetupPagePanels", SetupPagePanels);
    // hardware_setup/ttl.h
    Keep(list, "TtlPanel", TtlPanel);
    Keep(list, "TtlRow", TtlRow);
    Keep(list, "TtlSerial", TtlSerial);
    Keep(list, "TtlLoopOn", TtlLoopOn);
    Keep(list, "TtlCycle", TtlCycle);
    // plugin_host/plugin.h
    Keep(list, "PluginList", PluginList);
    Keep(list, "PluginN", PluginN);
    Keep(list, "PluginListRestore", PluginListRestore);
    Keep(list, "SpecPlugin", SpecPlugin);
    Keep(list, "PluginLastDirectory", PluginLastDirectory);
    Keep(list, "PluginHostCalls", PluginHostCalls);
    // plugin_host/plugin_graph.h
    Keep(list, "SpecPluginPanel", SpecPluginPanel);
    Keep(list, "PluginSaveFileName", PluginSaveFileName);
    Keep(list, "BlockPlugin", BlockPlugin);
    Keep(list, "PluginDialogPanel", PluginDialogPanel);
    Keep(list, "PluginDialogPlugin", PluginDialogPlugin);
    Keep(list, "PluginDialogObject", PluginDialogObject);
    Keep(list, "PluginDialogRow", PluginDialogRow);
    // record_files/file.h
    Keep(list, "OldVelmoraPars", OldVelmoraPars);
    Keep(list, "ReadParTemp", ReadParTemp);
    Keep(list, "TempCalibr", TempCalibr);
    Keep(list, "SegmentsTemp", SegmentsTemp);
    Keep(list, "SegmentsNewN", SegmentsNewN);
    Keep(list, "ReadParTempTimePerDiv", ReadParTempTimePerDiv);
    Keep(list, "FileConfirmSetting", FileConfirmSetting);
    Keep(list, "RecordFileCalls", RecordFileCalls);
    // record_files/file_export.h
    Keep(list, "ExportSeparator", ExportSeparator);
    Keep(list, "ExportHeaderOn", ExportHeaderOn);
    Keep(list, "ExportAll", ExportAll);
    Keep(list, "ExportDecimation", ExportDecimation);
    Keep(list, "ExportAllChannels", ExportAllChannels);
    Keep(list, "ExportTimeScale", ExportTimeScale);
    Keep(list, "OutStart", OutStart);
    Keep(list, "OutEnd", OutEnd);
    Keep(list, "ExportPoints", ExportPoints);
    Keep(list, "ExportRows", ExportRows);
    Keep(list, "ExportRowsN", ExportRowsN);
    Keep(list, "ExportBaseRow", ExportBaseRow);
    Keep(list, "ExportStartKadr", ExportStartKadr);
    Keep(list, "ExportEndKadr", ExportEndKadr);
    Keep(list, "ExportLineStarted", ExportLineStarted);
    // record_files/file_new.h
    Keep(list, "SettingsFileCalls", SettingsFileCalls);
    // shared/file_new_vars.h
    Keep(list, "SpektrSetting", SpektrSetting);
    Keep(list, "ZoomSetting", ZoomSetting);
    Keep(list, "SearchSetting", SearchSetting);
    Keep(list, "GistSetting", GistSetting);
    Keep(list, "U72NewSetting", U72NewSetting);
    Keep(list, "CalibrSetting", CalibrSetting);
    Keep(list, "LastKadrLeft", LastKadrLeft);
    Keep(list, "ShowErrorMessageRescale", ShowErrorMessageRescale);
    Keep(list, "AxeXMode", AxeXMode);
    Keep(list, "BlockSetting", BlockSetting);
    Keep(list, "BlockSettingNew", BlockSettingNew);
    Keep(list, "HystPrecision", HystPrecision);
    Keep(list, "GistStart", GistStart);
    Keep(list, "GistEnd", GistEnd);
    Keep(list, "SpektrStart", SpektrStart);
    Keep(list, "SpektrEnd", SpektrEnd);
    Keep(list, "SpektrBlockMode", SpektrBlockMode);
    Keep(list, "SpektrStepX", SpektrStepX);
    Keep(list, "FifoSizeAutoDetect", FifoSizeAutoDetect);
    Keep(list, "U73_DigitalSynchroType", U73_DigitalSynchroType);
    Keep(list, "U73_DigitalSynchroLine", U73_DigitalSynchroLine);
    Keep(list, "NoBoardWarning", NoBoardWarning);
    Keep(list, "BoardChangeWarningOn", BoardChangeWarningOn);
    Keep(list, "AutoSetInterDelay", AutoSetInterDelay);
    Keep(list, "VoraxBufferSizeMs", VoraxBufferSizeMs);
    Keep(list, "LastActiveDevice", LastActiveDevice);
    Keep(list, "GpsSynchroOn", GpsSynchroOn);
    Keep(list, "GpsSynchroType", GpsSynchroType);
    Keep(list, "GpsSynchroPeriod", GpsSynchroPeriod);
    Keep(list, "GpsComPort", GpsComPort);
    Keep(list, "GpsStopNoGps", GpsStopNoGps);
    Keep(list, "GpsStopNoConnect", GpsStopNoConnect);
    Keep(list, "GpsOnlineControl", GpsOnlineControl);
    Keep(list, "GpsSynchroDate", GpsSynchroDate);
    Keep(list, "GpsComBaudIndex", GpsComBaudIndex);
    Keep(list, "ExportPrecision", ExportPrecision);
    Keep(list, "ExportPrecisionX", ExportPrecisionX);
    Keep(list, "ExportOutputFormat", ExportOutputFormat);
    Keep(list, "ExportTimeColumn", ExportTimeColumn);
    Keep(list, "ExportBinaryOn", ExportBinaryOn);
    Keep(list, "ExportDoubleOn", ExportDoubleOn);
    Keep(list, "ImportDataType", ImportDataType);
    Keep(list, "PluginOption", PluginOption);
    // shared/file_samples_format.h
    Keep(list, "DataType", DataType);
    Keep(list, "PointBytes", PointBytes);
    Keep(list, "KadrBytes", KadrBytes);
    // record_files/file_samples.h
    Keep(list, "FileCasheStartArray", FileCasheStartArray);
    Keep(list, "FileCasheEndArray", FileCasheEndArray);
    Keep(list, "WasFileLoaded", WasFileLoaded);
    Keep(list, "BigFilePtr", BigFilePtr);
    Keep(list, "BigFileBytes", BigFileBytes);
    Keep(list, "GlobalFile", GlobalFile);
    // record_files/file_save.h
    Keep(list, "ParFilePath", ParFilePath);
    // shared/file_new_vars.h
    Keep(list, "MatLabSetting", MatLabSetting);
    // record_files/print.h
    Keep(list, "PrintSetting", PrintSetting);
    Keep(list, "BitmapSetting", BitmapSetting);
    // Returning the list by value is fine for the functions in it: they refer to the global tables
    // and to snapshots on the heap, and not to the list itself.
    return list;
}

} // namespace

// The way in for all users of the list. The first call decides what counts as the start-up state,
// so it must come once start-up is done and before the first test changes a table. The reference
// is not const, and a change made through it stays for the rest of the process.
ProgramTableList& ProgramTables()
{
    // Initialised once, on the first call, even if several threads arrive together. Later calls
    // take no new snapshots.
    static ProgramTableList list = ListEveryTable();
    return list;
}

// Gives the names of the changed tables in list order, and an empty vector if there are none. If
// this is the very first use of the list, the snapshots are taken now and match at once; only
// tables checked against fixed values, such as the owners and the Memory rows, could then be
// reported.
std::vector<std::string> TablesChangedSinceStartUp()
{
    std::vector<std::string> changed;
    // Only the reset entries can be compared; the names in not_reset have no snapshot and are
    // passed over. Nothing is put back here, so calling it twice gives the same answer if no table
    // changes in between.
    for (const ProgramTable& table : ProgramTables().reset)
        if (table.differs()) changed.push_back(table.name);
    return changed;
}

} // namespace testing_support
