// Shared libraries (plug-ins, device libraries) loaded by absolute path, in
// place of the operating system's library loader.
#pragma once

#include <filesystem>
#include <string>

namespace os {

using LibraryHandle = void*;

// Loads the library at `path`, resolving all its symbols at once and keeping
// them out of the global namespace. Only absolute paths are taken, so no
// search path decides which file is loaded. On failure returns nullptr and
// puts the loader's text into `error`. A library once loaded stays mapped
// until the process ends: a thread it started may still run its code, and
// its destructors run in the process's exit.
LibraryHandle LoadLibrary(const std::filesystem::path& path, std::string& error);

// The address of the exported `name`; nullptr with the loader's text in
// `error` when the library has no such export.
void* FindSymbol(LibraryHandle library, const char* name, std::string& error);

// Lets go of one reference to the library (nullptr is ignored); its code
// and data stay where they are.
void FreeLibrary(LibraryHandle library);

} // namespace os
