/*
 * Turns an errno value into one sentence in the current language: the disk-full codes are tested
 * first, then the permission and missing-folder codes, and any other code gets the system's
 * strerror text between a prefix and a full stop.
 */
#include "shared/file_error_text.h"

#include <cerrno>
#include <cstring>

#include "shared/language.h"

std::string FileErrorCause(int error)
{
    static MessageTable<2> full = {"Нет места на диске.", "No free space on the disk."};
    static MessageTable<2> refused = {"Нет права на запись.", "No permission to write."};
    static MessageTable<2> missing = {"Папки нет.", "The folder does not exist."};
    static MessageTable<2> other = {"Ошибка системы: ", "System error: "};
    if (DiskFull(error)) return Msg(full);
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return Msg(refused);
    case ENOENT:
    case ENOTDIR: return Msg(missing);
    default: return std::string(Msg(other)) + std::strerror(error) + ".";
    }
}
