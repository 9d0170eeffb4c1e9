// The command line of velmora2: the settings file and the record to open,
// "start" and "exit_on_error" for unattended runs, "runbat=" with a program
// to launch at each run and "ttlout=" with the TTL word to set at start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern char arg_grb[1024];        // settings file named on the command line
extern char arg_data_file[1024];  // record named on the command line, always ".par"
extern std::uint8_t arg_start;
extern std::uint8_t arg_exit_on_error;
extern char ExternalProgramPath[1024];
extern std::int32_t StartExternalProgramFlag;
extern std::int32_t TtlOnStart;
extern std::int32_t TtlOnStartFlag;
// The arguments that named nothing the command line takes, in their order.
extern std::vector<std::string> ArgumentsNotUsed;

// Reads arguments 1 .. argc-1. Keywords are matched on a lower-cased copy;
// paths keep their case. Later arguments of a kind overwrite earlier ones.
void ReadCommandLine(int argc, const char* const* argv);
// Clears everything ReadCommandLine sets.
void ClearCommandLine();
