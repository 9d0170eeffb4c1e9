// Record naming: the base name of the next record, the file-name options and
// the file system of the data directory.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "shared/hardware.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "platform/os/resources.h"
#include "platform/utility/clock.h"
#include "record_files/file.h"

namespace {

std::string FieldText(const char* field, std::size_t width)
{
    return std::string(field, strnlen(field, width));
}

std::string TwoDigits(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u", static_cast<unsigned>(value));
    return text;
}

// A base name becomes part of a path: it must not leave the data directory
// nor hold characters a file name cannot.
void MakeNameSafe(std::string& name)
{
    for (char& ch : name) {
        if (ch == '/' || ch == '\\')
            ch = '-';
        else if (static_cast<unsigned char>(ch) < 0x20)
            ch = '_';
    }
    if (!name.empty() && name.find_first_not_of('.') == std::string::npos) std::fill(name.begin(), name.end(), '-');
}

std::string BaseName()
{
    const AdcSettingStr& s = AdcSetting;
    const std::string base = FieldText(s.file_name_base, sizeof s.file_name_base);
    if (s.name_autoincrement) {
        char counter[16];
        std::snprintf(counter, sizeof counter, "%04u", static_cast<unsigned>(s.name_counter));
        return base + "_" + counter;
    }
    std::string name = s.name_use_base ? base : std::string();
    if (s.name_use_base && (s.name_add_time || s.name_add_date)) name += "_";
    const util::LocalDateTime now = util::CurrentLocalDateTime();
    if (s.name_add_date) {
        char date[32];
        std::snprintf(date, sizeof date, "%02u-%02u-%04u", static_cast<unsigned>(now.day),
                      static_cast<unsigned>(now.month), static_cast<unsigned>(now.year));
        name += date;
        if (s.name_add_time) name += "_";
    }
    if (s.name_add_time) name += TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
    std::replace(name.begin(), name.end(), ':', '-');
    return name;
}

// The suffix of the first switched-on device that is not a crate, else of
// the first device that is not a crate.
std::string PreviewSuffix()
{
    for (int pass = 0; pass < 2; ++pass)
        for (int r = 0; r < DevicesN; ++r) {
            const DeviceTreeStr& d = DevicesTree[r];
            if (CatalogueOf(d).kind == KindCrate) continue;
            if (pass == 0 && !d.used) continue;
            return RowText(d.file_suffix);
        }
    return {};
}

// A name cut in the middle of a letter ends every file name of the record
// in a broken byte: fields are cut on whole UTF-8 characters.
void CopyText(char* field, std::size_t width, const std::string& text)
{
    std::memset(field, 0, width);
    CopyTextField(field, width, text.c_str());
}

// The length of `text` cut to at most `limit` bytes on a whole character.
std::size_t WholeCharacters(const std::string& text, std::size_t limit)
{
    std::size_t n = std::min(text.size(), limit);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

} // namespace

int MakeFileName(char* dest, std::size_t size)
{
    std::string name = BaseName();
    MakeNameSafe(name);
    if (dest == nullptr || size == 0) return static_cast<int>(name.size());
    if (name.size() >= size) name.resize(WholeCharacters(name, size - 1));
    std::memcpy(dest, name.c_str(), name.size() + 1);
    return static_cast<int>(name.size());
}

int GetHDDFileSystem(const char* path, char* name, std::size_t size)
{
    if (name == nullptr || size == 0) return 0;
    name[0] = '\0';
    if (path == nullptr || *path == '\0') return 0;
    const std::string system = os::VolumeFileSystemName(path);
    if (system.empty()) return 0;
    CopyText(name, size, system);
    return 1;
}

int IsNtfs()
{
    char name[255] = {};
    GetHDDFileSystem(FieldText(AdcSetting.data_dir, sizeof AdcSetting.data_dir).c_str(), name, sizeof name);
    return std::strcmp(name, "NTFS") == 0 ? 1 : 0;
}

FileNameOptionsView ShowFileNameOptions()
{
    const AdcSettingStr& s = AdcSetting;
    FileNameOptionsView v{};
    v.data_dir = FieldText(s.data_dir, sizeof s.data_dir);
    v.file_name_base = FieldText(s.file_name_base, sizeof s.file_name_base);
    v.use_counter = s.name_autoincrement;
    v.counter = s.name_counter;
    v.append_time = s.name_add_time;
    v.append_date = s.name_add_date;
    v.use_base_name = s.name_use_base;
    v.ask_overwrite = s.ask_overwrite;
    v.ram_auto_save = s.ram_autosave;
    v.dir_create_on = ZapuskDirCreateOn;
    v.dir_simple_file = ZapuskDirSimpleFile;
    v.auto_load_file = AutoLoadFile;
    v.name_options_dimmed = s.name_autoincrement != 0;
    v.series_options_dimmed = ZapuskMode == SingleRun;
    char name[256];
    MakeFileName(name, sizeof name);
    v.preview = name + PreviewSuffix();
    return v;
}

void ApplyFileNameOptions(const FileNameOptionsView& v)
{
    AdcSettingStr& s = AdcSetting;
    CopyText(s.file_name_base, sizeof s.file_name_base, v.file_name_base);
    s.name_autoincrement = v.use_counter;
    s.name_counter = v.counter;
    s.name_add_time = v.append_time;
    s.name_add_date = v.append_date;
    s.name_use_base = v.use_base_name;
    s.ask_overwrite = v.ask_overwrite;
    s.ram_autosave = v.ram_auto_save;
    ZapuskDirCreateOn = v.dir_create_on;
    ZapuskDirSimpleFile = v.dir_simple_file;
    AutoLoadFile = v.auto_load_file;
}

int FileNameOptionStart()
{
    if (RecordFileCalls.file_name_panel) RecordFileCalls.file_name_panel();
    return 0;
}

void FILENAME_F()
{
    FileNameOptionStart();
}
