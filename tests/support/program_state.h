// The state a test program shares between its tests, and how every test
// starts from the same one: the program-wide tables as start-up leaves them
// before it loads anything, the simulated devices of the default scenario
// under the real clock, and the user-interface layer without a script.
//
// The main of every test program (test_main.cpp) takes the start-up state
// once, puts it back before each test and, after each test, fails a test
// that leaves behind what putting the tables back cannot undo: a worker
// thread still running, a dialog still open (its module keeps its handle),
// the working directory, the locale or the environment changed.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// One part of the shared state.
struct StateLayer {
    const char* name;
    // Takes the start-up state (once, before the first test).
    std::function<void()> capture;
    // Puts the start-up state back.
    std::function<void()> reset;
    // What a test left behind that `reset` cannot undo, one line each; the
    // layer ends or closes it as it reports it.
    std::function<std::vector<std::string>()> leftovers;
};

// The layers of this test program, in the order they are reset. Each test
// program links one definition: the whole program's layers, or none for
// programs that do not link the program.
std::vector<StateLayer>& StateLayers();

// ---- The program-wide tables ----------------------------------------------

// One table: restoring puts its start-up value back; `differs` tells
// whether it holds another value now (false for tables that cannot be
// compared).
struct ProgramTable {
    std::string name;
    std::function<void()> restore;
    std::function<bool()> differs;
};

// Every program-wide table the headers declare: those put back before each
// test, and, by name, those that are not (constants the compiler cannot
// see as such, scratch buffers whose contents no step reads before
// writing, and what the leftover check covers instead).
struct ProgramTableList {
    std::vector<ProgramTable> reset;
    std::vector<std::string> not_reset;
};

// Takes the start-up values (first call) and returns the list.
ProgramTableList& ProgramTables();

// The names of the tables that differ from their start-up values.
std::vector<std::string> TablesChangedSinceStartUp();

} // namespace testing_support
