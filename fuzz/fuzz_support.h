// Shared set-up of the fuzz targets: the program's own start-up wiring, the
// default of every setting, popups that never wait for a person, and the
// fuzz input as a file where a reader wants a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// Once per process: the user-interface layer headless and scripted (a popup
// gets the "cancelled" answer at once), the globals at their defaults, and
// every call start-up installs.
void StartProgramOnce();
// Before each input: the settings at their defaults, no record loaded, no
// popup remembered from the input before.
void ResetProgram();
// Writes the input to a file of this process in the temporary directory,
// named "fuzz<ext>"; returns its path.
std::string WriteInput(std::string_view ext, const std::uint8_t* data, std::size_t size);

} // namespace fuzz
