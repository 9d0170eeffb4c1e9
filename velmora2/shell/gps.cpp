#include "shell/gps.h"

#include "shared/record_image.h"
#include "platform/rs232/rs232.h"
#include "platform/utility/fields.h"
#include "shared/file_new_vars.h"
#include "record_files/file_par_format.h"
#include "shared/language.h"
#include "platform/os/files.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>

// Messages of the port open (they exist in Russian only).
namespace {
constexpr const char* GpsPortFailedText = "Порт открыть не удалось.";
constexpr const char* GpsPortOpenedText = "Порт открыт успешно!";
} // namespace

const char* const GpsStampIncompleteString[2] = {
    "Файл GPS информации %s записан не полностью: %s.",
    "The GPS information file %s is incomplete: %s."};

GpsRmcStr GpsRmc{};
GpsGsvStr GpsGsv{};
GpsRmcStr StartGpsRmc{};
GpsGsvStr StartGpsGsv{};
std::int32_t GpsStringsN = 0;
std::int32_t GpsStringHandleMode = 1;
std::int32_t ComPort = -1;
std::int32_t GpsValid = 0;

namespace {

// ---- Reader state, kept between calls ---------------------------------------

// A receiver delivers a few hundred bytes a second; one read takes at most
// ReadChunk bytes, and unterminated data is dropped once DropThreshold bytes
// have gathered, so the buffer never holds more than ReadChunk + 399 bytes.
constexpr std::size_t ReceiveBufferSize = 10000;
constexpr std::size_t ReadChunk = 4096;
constexpr std::size_t DropThreshold = 400;
constexpr std::size_t FieldSlots = 11;
constexpr std::size_t FieldSlotSize = 256;
constexpr std::size_t RmcFields = 11;
constexpr std::size_t RmcFieldsNeeded = 10;
constexpr std::size_t GsvFields = 3;
// "$", the talker of two letters, the sentence kind and a comma: "$GNRMC,".
constexpr std::size_t SentencePrefixLength = 7;
// Satellite systems whose satellites-in-view counts are kept apart.
constexpr std::size_t MaxTalkers = 16;

// The satellites in view that one satellite system reported last.
struct TalkerSatellites {
    std::array<char, 2> talker{};
    std::int32_t in_view = 0;
};

struct GpsReader {
    std::array<char, ReceiveBufferSize> received{};
    std::size_t filled = 0;
    // A slot keeps its text until a later sentence overwrites it; a field
    // longer than the slot keeps its first FieldSlotSize - 1 characters.
    std::array<std::array<char, FieldSlotSize>, FieldSlots> slots{};
    // A receiver of several satellite systems sends one GSV group per
    // system (GPGSV, GLGSV, GAGSV, ...), each counting its own satellites.
    std::array<TalkerSatellites, MaxTalkers> satellites{};
    std::size_t talkers = 0;
};

GpsReader Reader;

// The number the port was opened under. The setting may change while the
// port is open (the dialog, a loaded settings file); the port is read and
// closed under the number it was opened with, so an old port never stays
// open behind a new one.
int OpenedPortNumber = 0;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
std::unique_ptr<std::FILE, FileCloser> GpsFile;
// The stamp file of the current run and the errno of its first failed
// write or close (0 while every byte went out): the run reports it, since a
// record whose stamp file lacks its position looks whole until it is read.
std::string GpsFilePath;
std::string GpsFailedPath;
int GpsFileError = 0;

void NoteGpsFileError(int error)
{
    if (GpsFileError != 0) return;
    GpsFileError = error != 0 ? error : EIO;
    GpsFailedPath = GpsFilePath;
}

bool WriteToGpsFile(std::span<const std::byte> bytes)
{
    const std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), GpsFile.get());
    if (n == bytes.size()) return true;
    NoteGpsFileError(errno);
    return false;
}

std::string_view Slot(std::size_t i)
{
    const auto& s = Reader.slots[i];
    return std::string_view(s.data(), ::strnlen(s.data(), s.size()));
}

// Cuts the fields of a sentence into the slots: each field runs up to the
// next ',' or '*' and counts only when such a delimiter ends it, so the
// checksum after the last '*' never becomes a field. Returns the count.
std::size_t SplitFields(std::string_view line, std::size_t maxFields)
{
    std::size_t taken = 0;
    std::size_t start = SentencePrefixLength;
    while (taken < maxFields && start < line.size()) {
        const std::size_t end = line.find_first_of(",*", start);
        if (end == std::string_view::npos)
            break;
        const std::string_view field = line.substr(start, end - start);
        auto& slot = Reader.slots[taken];
        const std::size_t n = std::min(field.size(), slot.size() - 1);
        std::memcpy(slot.data(), field.data(), n);
        slot[n] = '\0';
        ++taken;
        start = end + 1;
    }
    return taken;
}

// The value of the leading decimal digits of `text` (0 when it has none or
// they do not fit an int32).
std::int32_t DecimalValue(std::string_view text)
{
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    std::int32_t value = 0;
    if (std::from_chars(text.data(), text.data() + digits, value).ec != std::errc{})
        return 0;
    return value;
}

// Characters 2i+1 and 2i+2 of a hhmmss or ddmmyy field as a number; the
// characters the field does not have count as missing.
std::int32_t PairValue(std::string_view field, std::size_t pair)
{
    const std::size_t at = pair * 2;
    return at < field.size() ? DecimalValue(field.substr(at, 2)) : 0;
}

template <std::size_t N>
void CopyText(char (&to)[N], std::string_view from)
{
    // A text longer than the field keeps its first N - 1 characters.
    std::memset(to, 0, N);
    std::memcpy(to, from.data(), std::min(from.size(), N - 1));
}

bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "$", a talker of two letters (GP, GN, GL, GA, GB, BD, ...), then `kind`
// and a comma: receivers that track several satellite systems send their
// sentences under another talker than GP.
bool IsSentence(std::string_view line, std::string_view kind)
{
    return line.size() >= SentencePrefixLength && line[0] == '$' && IsUpperLetter(line[1]) &&
           IsUpperLetter(line[2]) && line.substr(3, kind.size()) == kind && line[6] == ',';
}

int HexValue(char c)
{
    if (IsDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A sentence may end in "*" and two hexadecimal digits, the exclusive or
// of every character between "$" and "*". A line whose checksum is there
// and does not match was damaged on its way (an overrun of the port's
// queue splices two sentences into one); a sentence without one is taken.
bool ChecksumHolds(std::string_view line)
{
    const std::size_t star = line.rfind('*');
    if (star == std::string_view::npos) return true;
    const std::string_view digits = line.substr(star + 1);
    if (digits.size() != 2 || HexValue(digits[0]) < 0 || HexValue(digits[1]) < 0) return false;
    unsigned sum = 0;
    for (const char c : line.substr(1, star - 1)) sum ^= static_cast<unsigned char>(c);
    return sum == static_cast<unsigned>(HexValue(digits[0]) * 16 + HexValue(digits[1]));
}

// hhmmss, or hhmmss followed by a fraction of the second; a second of 60
// is the leap second UTC inserts.
bool TimeFieldInRange(std::string_view field)
{
    if (field.size() < 6 || !std::all_of(field.begin(), field.begin() + 6, IsDigit)) return false;
    if (field.size() > 6 && (field[6] != '.' || !std::all_of(field.begin() + 7, field.end(), IsDigit)))
        return false;
    return PairValue(field, 0) <= 23 && PairValue(field, 1) <= 59 && PairValue(field, 2) <= 60;
}

// ddmmyy of a day that exists; the two-digit year counts from 2000.
bool DateFieldInRange(std::string_view field)
{
    if (field.size() != 6 || !std::all_of(field.begin(), field.end(), IsDigit)) return false;
    constexpr std::array<int, 12> DaysInMonth = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::int32_t day = PairValue(field, 0);
    const std::int32_t month = PairValue(field, 1);
    const std::int32_t year = PairValue(field, 2);
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth[static_cast<std::size_t>(month - 1)]) return false;
    return !(month == 2 && day == 29 && year % 4 != 0);
}

char FirstOrBlank(std::string_view field) { return field.empty() ? ' ' : field.front(); }
char FirstOrZero(std::string_view field) { return field.empty() ? '\0' : field.front(); }

void TakeRmc(std::size_t fields)
{
    GpsRmcStr& r = GpsRmc;
    ++r.rmc_count;
    CopyText(r.latitude, Slot(2));
    r.lat_hemisphere = FirstOrBlank(Slot(3));
    CopyText(r.longitude, Slot(4));
    r.lon_hemisphere = FirstOrBlank(Slot(5));
    r.utc_hour = PairValue(Slot(0), 0);
    r.utc_minute = PairValue(Slot(0), 1);
    r.utc_second = PairValue(Slot(0), 2);
    r.utc_day = PairValue(Slot(8), 0);
    r.utc_month = PairValue(Slot(8), 1);
    r.utc_year = PairValue(Slot(8), 2);
    r.fix_status = FirstOrZero(Slot(1));
    CopyText(r.speed_knots, Slot(6));
    CopyText(r.course_degrees, Slot(7));
    CopyText(r.magnetic_variation, Slot(9));
    if (fields == RmcFields)
        r.variation_direction = FirstOrZero(Slot(10));
    ++GpsStringsN;
}

// The satellites in view of every system together: the last count of each
// talker, summed.
std::int32_t SatellitesOfAllSystems(std::string_view talker, std::int32_t in_view)
{
    auto& known = Reader.satellites;
    const auto end = known.begin() + static_cast<std::ptrdiff_t>(Reader.talkers);
    const auto entry = std::find_if(known.begin(), end, [&](const TalkerSatellites& t) {
        return std::string_view(t.talker.data(), t.talker.size()) == talker;
    });
    if (entry == end && Reader.talkers < known.size()) {
        ++Reader.talkers;
        std::copy(talker.begin(), talker.end(), entry->talker.begin());
    }
    if (entry != known.end()) entry->in_view = in_view;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < Reader.talkers; ++i) sum += known[i].in_view;
    return static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX));
}

void TakeGsv(std::string_view talker)
{
    ++GpsGsv.gsv_count;
    GpsGsv.satellites_in_view = SatellitesOfAllSystems(talker, DecimalValue(Slot(2)));
    ++GpsStringsN;
}

// The index of the first CR LF among the buffered bytes, or npos.
std::size_t FindLineEnd()
{
    const std::string_view buffered(Reader.received.data(), Reader.filled);
    return buffered.find("\r\n");
}

// Appends what the port holds (at most ReadChunk bytes); false when it
// holds nothing or cannot be read.
bool ReadPortIntoBuffer()
{
    const int waiting = GetInQLen(OpenedPortNumber);
    if (waiting <= 0)
        return false;
    const std::size_t room = Reader.received.size() - Reader.filled;
    const std::size_t want = std::min({static_cast<std::size_t>(waiting), ReadChunk, room});
    const int got = ComRd(OpenedPortNumber, Reader.received.data() + Reader.filled, want);
    if (got <= 0)
        return false;
    Reader.filled += static_cast<std::size_t>(got);
    return true;
}

// Hands every complete line to the parser; unterminated data is dropped
// once DropThreshold bytes have gathered. Four bytes or fewer wait for more.
void CutLines()
{
    while (Reader.filled > 4) {
        const std::size_t cr = FindLineEnd();
        if (cr == std::string_view::npos) {
            if (Reader.filled >= DropThreshold)
                Reader.filled = 0;
            return;
        }
        const std::string line(Reader.received.data(), cr);
        HandleGpsString(line.c_str(), static_cast<std::int32_t>(line.size()));
        const std::size_t consumed = cr + 2;
        std::memmove(Reader.received.data(), Reader.received.data() + consumed, Reader.filled - consumed);
        Reader.filled -= consumed;
    }
}

} // namespace

long GpsBaudRate()
{
    const bool valid = GpsComBaudIndex >= 0 && GpsComBaudIndex < static_cast<std::int32_t>(GpsBaudRates.size());
    return GpsBaudRates[static_cast<std::size_t>(valid ? GpsComBaudIndex : GpsDefaultBaudIndex)];
}

// ---- Port and reader -----------------------------------------------------------

int InitGpsPort(int show)
{
    if (ComPort >= 0)
        CloseCom(OpenedPortNumber);
    ComPort = OpenComConfig(GpsComPort, "", GpsBaudRate(), ComParityNone, 8, 1, 512, 512);
    OpenedPortNumber = GpsComPort;
    if (ComPort < 0) {
        if (show != 0)
            GpsShowText(GpsPortFailedText);
        return 1;
    }
    if (show != 0)
        GpsShowText(GpsPortOpenedText);
    FlushInQ(OpenedPortNumber);
    return 0;
}

int ResetGpsPort()
{
    if (ComPort >= 0)
        FlushInQ(OpenedPortNumber);
    return 0;
}

int CloseGpsPort()
{
    if (ComPort < 0)
        return ComPort;
    const int result = CloseCom(OpenedPortNumber);
    ComPort = -1;
    return result;
}

int HandleGpsPort()
{
    if (ComPort < 0)
        return 0;
    while (ReadPortIntoBuffer())
        CutLines();
    return 0;
}

void ResetGpsReader()
{
    Reader.filled = 0;
    for (auto& slot : Reader.slots)
        slot.fill('\0');
    Reader.satellites = {};
    Reader.talkers = 0;
}

int HandleGpsString(const char* line, std::int32_t length)
{
    const std::string_view text =
        line != nullptr && length > 0 ? std::string_view(line, static_cast<std::size_t>(length)) : std::string_view{};
    const bool intact = ChecksumHolds(text);
    if (intact && IsSentence(text, "RMC")) {
        const std::size_t fields = SplitFields(text, RmcFields);
        // A time or date out of range would start a synchronised run at
        // once, or never.
        if (fields >= RmcFieldsNeeded && TimeFieldInRange(Slot(0)) && DateFieldInRange(Slot(8)))
            TakeRmc(fields);
    }
    if (intact && IsSentence(text, "GSV")) {
        if (SplitFields(text, GsvFields) == GsvFields)
            TakeGsv(text.substr(1, 2));
    }
    if (GpsStringHandleMode == 0) {
        GpsShowText(text);
        GpsShowRecords();
    }
    return 0;
}

// ---- What the waits before a run call ------------------------------------------

bool PollGpsForNewRmc()
{
    const std::int32_t before = GpsRmc.rmc_count;
    HandleGpsPort();
    return GpsRmc.rmc_count != before;
}

void TakeGpsStartRecord()
{
    StartGpsRmc = GpsRmc;
    StartGpsGsv = GpsGsv;
}

// ---- Stamp file ------------------------------------------------------------

std::array<std::byte, GpsRmcImageSize> GpsRmcImage(const GpsRmcStr& rmc)
{
    std::array<std::byte, GpsRmcImageSize> image{};
    fields::Writer out(image);
    parfile::VisitGps(0, rmc, ImageStore{out});
    return image;
}

std::array<std::byte, GpsGsvImageSize> GpsGsvImage(const GpsGsvStr& gsv)
{
    std::array<std::byte, GpsGsvImageSize> image{};
    fields::Writer out(image);
    out.put<std::int32_t>(0, gsv.gsv_count);
    out.put<std::int32_t>(4, gsv.satellites_in_view);
    return image;
}

int GpsOpenFile(const char* name)
{
    GpsFile.reset();
    if (name == nullptr)
        return 1;
    std::string path = name;
    // The extension is a '.' within the last path component, not at its
    // first position: a dot in a directory name is not an extension.
    const std::size_t componentStart = [&] {
        const std::size_t slash = path.find_last_of("/\\");
        return slash == std::string::npos ? 0 : slash + 1;
    }();
    if (const std::size_t dot = path.find_last_of('.'); dot != std::string::npos && dot > componentStart)
        path.erase(dot);
    path += ".gps";
    GpsFile.reset(std::fopen(path.c_str(), "wb"));
    GpsFilePath = path;
    return GpsFile ? 0 : 1;
}

int GpsWriteFileHeader()
{
    if (!GpsFile)
        return 1;
    return WriteToGpsFile(std::as_bytes(std::span(GpsStampFileHeader))) ? 0 : 1;
}

int GpsWriteDataToFile(const GpsRmcStr& rmc, const GpsGsvStr& gsv)
{
    if (!GpsFile)
        return 0;
    const auto rmcImage = GpsRmcImage(rmc);
    const auto gsvImage = GpsGsvImage(gsv);
    const bool written = WriteToGpsFile(rmcImage) && WriteToGpsFile(gsvImage);
    return written ? 0 : 1;
}

int CloseGpsFile()
{
    if (!GpsFile)
        return 0;
    // The buffered bytes go out only here: on a full disk it is the close
    // that fails.
    if (std::fclose(GpsFile.release()) != 0)
        NoteGpsFileError(errno);
    return GpsFileError == 0 ? 0 : 1;
}

std::string GpsFileProblem()
{
    if (GpsFileError == 0)
        return {};
    char text[1024];
    std::snprintf(text, sizeof text, Msg(GpsStampIncompleteString), GpsFailedPath.c_str(), os::ErrorText(GpsFileError).c_str());
    return text;
}

void ForgetGpsFileProblem()
{
    GpsFileError = 0;
}
