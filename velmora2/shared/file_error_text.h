// The cause of a failed file operation as the user is told it.
#pragma once

#include <cerrno>
#include <string>

// Why a file could not be made or written, as one sentence in the language
// in force: `error` is the system's errno value.
std::string FileErrorCause(int error);

// The errno values of a disk with no room left for the user's files.
constexpr bool DiskFull(int error) { return error == ENOSPC || error == EDQUOT; }
