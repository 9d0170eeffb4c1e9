// What a shared library exports, read from its file without loading it:
// loading a library runs its code, which only a library known to be a
// plug-in may do.
#pragma once

#include <filesystem>
#include <string_view>

namespace os {

// Whether the ELF shared object at `path` exports the function `name` in its
// dynamic symbol table. False for anything else: not a readable file, not an
// ELF object of this machine's word size, no such defined function.
bool LibraryExportsFunction(const std::filesystem::path& path, std::string_view name);

} // namespace os
