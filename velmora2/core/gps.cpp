#include "core/gps.h"

#include "core/record_image.h"
#include "platform/rs232/rs232.h"
#include "platform/utility/fields.h"
#include "record_files/file_new_vars.h"
#include "record_files/file_par_format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// Messages of the port open (they exist in Russian only).
namespace {
constexpr const char* GpsPortFailedText = "Порт открыть не удалось.";
constexpr const char* GpsPortOpenedText = "Порт открыт успешно!";
} // namespace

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
constexpr std::size_t SentencePrefixLength = 7;   // "$GPRMC," and "$GPGSV,"

struct GpsReader {
    std::array<char, ReceiveBufferSize> received{};
    std::size_t filled = 0;
    // A slot keeps its text until a later sentence overwrites it; a field
    // longer than the slot keeps its first FieldSlotSize - 1 characters.
    std::array<std::array<char, FieldSlotSize>, FieldSlots> slots{};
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

void TakeGsv()
{
    ++GpsGsv.gsv_count;
    GpsGsv.satellites_in_view = DecimalValue(Slot(2));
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
}

int HandleGpsString(const char* line, std::int32_t length)
{
    const std::string_view text =
        line != nullptr && length > 0 ? std::string_view(line, static_cast<std::size_t>(length)) : std::string_view{};
    if (text.starts_with("$GPRMC,")) {
        const std::size_t fields = SplitFields(text, RmcFields);
        if (fields >= RmcFieldsNeeded)
            TakeRmc(fields);
    }
    if (text.starts_with("$GPGSV,")) {
        if (SplitFields(text, GsvFields) == GsvFields)
            TakeGsv();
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
    return GpsFile ? 0 : 1;
}

int GpsWriteFileHeader()
{
    if (!GpsFile)
        return 1;
    const std::size_t n = std::fwrite(GpsStampFileHeader.data(), 1, GpsStampFileHeader.size(), GpsFile.get());
    return n == GpsStampFileHeader.size() ? 0 : 1;
}

int GpsWriteDataToFile(const GpsRmcStr& rmc, const GpsGsvStr& gsv)
{
    if (!GpsFile)
        return 0;
    const auto rmcImage = GpsRmcImage(rmc);
    const auto gsvImage = GpsGsvImage(gsv);
    std::fwrite(rmcImage.data(), 1, rmcImage.size(), GpsFile.get());
    std::fwrite(gsvImage.data(), 1, gsvImage.size(), GpsFile.get());
    return 0;
}

int CloseGpsFile()
{
    GpsFile.reset();
    return 0;
}
