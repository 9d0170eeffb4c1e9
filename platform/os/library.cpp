#include "platform/os/library.h"

#include <dlfcn.h>

namespace os {

namespace {

std::string LoaderError()
{
    const char* text = ::dlerror();
    return text ? text : "unknown loader error";
}

} // namespace

LibraryHandle LoadLibrary(const std::filesystem::path& path, std::string& error)
{
    if (!path.is_absolute()) {
        error = path.string() + ": not an absolute path";
        return nullptr;
    }
    ::dlerror();
    LibraryHandle library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) error = LoaderError();
    return library;
}

void* FindSymbol(LibraryHandle library, const char* name, std::string& error)
{
    // A null handle would search the whole process instead of one library.
    if (!library) {
        error = std::string(name) + ": no library loaded";
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(library, name);
    // A symbol may legitimately sit at address zero; only dlerror tells.
    if (!address) {
        if (const char* text = ::dlerror()) error = text;
        else error = std::string(name) + ": symbol has a null address";
    }
    return address;
}

void FreeLibrary(LibraryHandle library)
{
    if (library) ::dlclose(library);
}

} // namespace os
