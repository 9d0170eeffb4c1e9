// Memory areas of a crate controller over the crate API's generic control
// call. Every exported call checks its arguments before it touches the link,
// then sends one request (a version query, an area command, a read or a write)
// and maps the crate API's result onto the library's codes.
#include "kmxmcs.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "kmxapi.h"
#include "status_word.h"

namespace {

// The connection descriptor behind a handle: the crate API's own fields at
// the start of a zeroed 164-byte block.
constexpr std::size_t kDescriptorBytes = 164;
struct Descriptor {
    KMX link;
    std::array<std::uint8_t, kDescriptorBytes - sizeof(KMX)> reserved;
};
static_assert(sizeof(Descriptor) == kDescriptorBytes);

// The value the crate API hands back when the controller does not answer;
// any other failure comes back as another non-zero value.
constexpr std::int32_t kNoAnswerValue = -123;
constexpr std::uint32_t kTimeoutMs = 3000;

constexpr std::uint32_t kRequestStart = 0xFFFFFFFFu;
constexpr std::size_t kHeaderBytes = 16;
constexpr std::uint32_t kAreaArgumentBytes = 4;
constexpr std::uint32_t kVersionReplyBytes = 2;
constexpr std::uint8_t kSupportedMajorVersion = 1;
// The status word holds the size in 20 bits, and a size shifted into the
// allocation argument must stay clear of the command bits 28 and up.
constexpr std::uint32_t kMaxAreaSize = KMXMCS_AREA_LIMIT - 1;

KMX* LinkOf(KmxMcsHandle handle) { return &static_cast<Descriptor*>(handle)->link; }

bool IsOpen(KMX* link) { return KMX_IsOpened(link) == 0; }

void PutWord(std::span<std::uint8_t> out, std::size_t word_index, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) out[word_index * 4 + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetWord(std::span<const std::uint8_t, 4> in)
{
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
           std::uint32_t(in[3]) << 24;
}

void PutHeader(std::span<std::uint8_t> out, bool expects_reply, std::uint32_t command, std::uint32_t length)
{
    PutWord(out, 0, kRequestStart);
    PutWord(out, 1, expects_reply ? KMX_CTL_REPLY : KMX_CTL_NO_REPLY);
    PutWord(out, 2, command);
    PutWord(out, 3, length);
}

std::int32_t MapResult(int rc)
{
    if (rc == 0) return KMXMCS_OK;
    return rc == kNoAnswerValue ? KMXMCS_ERR_NO_ANSWER : KMXMCS_ERR_EXCHANGE;
}

std::int32_t Send(KMX* link, std::span<const std::uint8_t> request, void* reply, std::uint32_t reply_len)
{
    return MapResult(KMX__GenericCtlFunc(link, request.data(), static_cast<std::uint32_t>(request.size()), reply,
                                         reply_len, kNoAnswerValue, kTimeoutMs));
}

// A request that expects `reply_len` bytes back and carries nothing after
// its header.
std::int32_t Query(KMX* link, std::uint32_t command, void* reply, std::uint32_t reply_len)
{
    std::array<std::uint8_t, kHeaderBytes> request{};
    PutHeader(request, true, command, reply_len);
    return Send(link, request, reply, reply_len);
}

std::int32_t AreaCommand(KMX* link, std::uint8_t area, std::uint32_t argument)
{
    std::array<std::uint8_t, kHeaderBytes + kAreaArgumentBytes> request{};
    PutHeader(request, false, KMX_CTL_AREA_BASE + area, kAreaArgumentBytes);
    PutWord(request, 4, argument);
    return Send(link, request, nullptr, 0);
}

std::uint32_t MemoryAddress(std::uint8_t area, std::uint32_t offset)
{
    return (KMX_CTL_MEMORY_BASE + area) * KMX_CTL_AREA_MAX + offset;
}

// The checks every area operation makes before it sends anything.
std::int32_t CheckArea(KmxMcsHandle handle, std::uint8_t area)
{
    if (!handle || area >= KMXMCS_AREAS) return KMXMCS_ERR_ARGUMENT;
    return IsOpen(LinkOf(handle)) ? KMXMCS_OK : KMXMCS_ERR_NOT_OPEN;
}

std::int32_t CheckTransfer(KmxMcsHandle handle, std::uint8_t area, std::uint32_t offset, const void* buffer,
                           std::uint32_t length)
{
    // 64-bit sum: an offset near 4 GiB must not wrap back into the area.
    if (!handle || area >= KMXMCS_AREAS || !buffer || length == 0 ||
        std::uint64_t{offset} + length > KMXMCS_AREA_LIMIT)
        return KMXMCS_ERR_ARGUMENT;
    return IsOpen(LinkOf(handle)) ? KMXMCS_OK : KMXMCS_ERR_NOT_OPEN;
}

std::int32_t SendAreaCommand(KmxMcsHandle handle, std::uint8_t area, std::uint32_t argument)
{
    if (const std::int32_t rc = CheckArea(handle, area)) return rc;
    return AreaCommand(LinkOf(handle), area, argument);
}

void WriteAddress(KMX* link, std::uint32_t address, std::uint16_t port, const char* serial)
{
    link->address = address;
    link->port = port;
    // At most 15 characters and a terminating zero, never reading past the end
    // of a shorter caller text.
    std::memset(link->serial, 0, sizeof link->serial);
    if (serial) std::memcpy(link->serial, serial, strnlen(serial, sizeof link->serial - 1));
    link->channel = 0;
}

// Asks the controller for its protocol version; closes the link again when the
// query fails or the version is not one this library speaks.
std::int32_t CheckVersion(KMX* link)
{
    std::array<std::uint8_t, kVersionReplyBytes> version{};
    std::int32_t rc = Query(link, KMX_CTL_VERSION, version.data(), kVersionReplyBytes);
    if (rc == KMXMCS_OK && version[0] > kSupportedMajorVersion) rc = KMXMCS_ERR_VERSION;
    if (rc != KMXMCS_OK) KMX_Close(link);
    return rc;
}

} // namespace

extern "C" {

KMXMCS_API KmxMcsHandle kmxmcs_init(void)
{
    std::unique_ptr<Descriptor> d;
    try {
        d = std::make_unique<Descriptor>(); // zero-filled
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (KMX_Init(&d->link) != 0) return nullptr;
    return d.release();
}

KMXMCS_API void kmxmcs_exit(KmxMcsHandle handle)
{
    if (!handle) return;
    const std::unique_ptr<Descriptor> d(static_cast<Descriptor*>(handle));
    if (IsOpen(&d->link)) KMX_Close(&d->link);
}

KMXMCS_API int32_t kmxmcs_open(KmxMcsHandle handle, uint32_t address, uint16_t port, const char* serial)
{
    if (!handle) return KMXMCS_ERR_ARGUMENT;
    KMX* link = LinkOf(handle);
    if (IsOpen(link)) return KMXMCS_ERR_ALREADY_OPEN;
    WriteAddress(link, address, port, serial);
    if (KMX_Open(link) != 0) return KMXMCS_ERR_OPEN;
    return CheckVersion(link);
}

KMXMCS_API uint8_t kmxmcs_is_open(KmxMcsHandle handle) { return handle && IsOpen(LinkOf(handle)) ? 1 : 0; }

KMXMCS_API int32_t kmxmcs_close(KmxMcsHandle handle)
{
    if (!handle) return KMXMCS_ERR_ARGUMENT;
    if (IsOpen(LinkOf(handle))) KMX_Close(LinkOf(handle));
    return KMXMCS_OK;
}

KMXMCS_API int32_t kmxmcs_get_status(KmxMcsHandle handle, uint8_t area, KmxMcsStatus* status)
{
    if (!status) return KMXMCS_ERR_ARGUMENT;
    if (const std::int32_t rc = CheckArea(handle, area)) return rc;
    std::array<std::uint8_t, 4> word{};
    if (const std::int32_t rc = Query(LinkOf(handle), KMX_CTL_AREA_BASE + area, word.data(), 4)) return rc;
    *status = kmxmcs::DecodeStatusWord(GetWord(word));
    return KMXMCS_OK;
}

KMXMCS_API int32_t kmxmcs_alloc(KmxMcsHandle handle, uint8_t area, uint32_t size, uint8_t code)
{
    if (size > kMaxAreaSize) return KMXMCS_ERR_ARGUMENT;
    return SendAreaCommand(handle, area, size << 8 | code);
}

KMXMCS_API int32_t kmxmcs_set_valid(KmxMcsHandle handle, uint8_t area)
{
    return SendAreaCommand(handle, area, KMX_CTL_AREA_VALID);
}

KMXMCS_API int32_t kmxmcs_set_invalid(KmxMcsHandle handle, uint8_t area)
{
    return SendAreaCommand(handle, area, KMX_CTL_AREA_INVALID);
}

KMXMCS_API int32_t kmxmcs_free(KmxMcsHandle handle, uint8_t area)
{
    return SendAreaCommand(handle, area, KMX_CTL_AREA_FREE);
}

KMXMCS_API int32_t kmxmcs_read(KmxMcsHandle handle, uint8_t area, uint32_t offset, void* buffer, uint32_t length)
{
    if (const std::int32_t rc = CheckTransfer(handle, area, offset, buffer, length)) return rc;
    return Query(LinkOf(handle), MemoryAddress(area, offset), buffer, length);
}

KMXMCS_API int32_t kmxmcs_write(KmxMcsHandle handle, uint8_t area, uint32_t offset, const void* data,
                                uint32_t length)
{
    if (const std::int32_t rc = CheckTransfer(handle, area, offset, data, length)) return rc;
    std::vector<std::uint8_t> request;
    try {
        request.resize(kHeaderBytes + length);
    } catch (const std::bad_alloc&) {
        return KMXMCS_ERR_NO_MEMORY;
    }
    PutHeader(request, false, MemoryAddress(area, offset), length);
    std::memcpy(request.data() + kHeaderBytes, data, length);
    return Send(LinkOf(handle), request, nullptr, 0);
}

KMXMCS_API const char* kmxmcs_get_error_string(int32_t code)
{
    switch (code) {
    case KMXMCS_OK: return nullptr;
    case KMXMCS_ERR_NO_MEMORY: return "not enough memory for the write request";
    case KMXMCS_ERR_ARGUMENT: return "bad argument";
    case KMXMCS_ERR_OPEN: return "the connection to the crate could not be opened";
    case KMXMCS_ERR_VERSION: return "the controller's protocol version is not supported";
    case KMXMCS_ERR_EXCHANGE: return "the exchange with the controller failed";
    case KMXMCS_ERR_NOT_OPEN: return "the connection is not open";
    case KMXMCS_ERR_ALREADY_OPEN: return "the connection is already open";
    case KMXMCS_ERR_NO_ANSWER: return "the controller did not answer";
    default: return "unknown error code";
    }
}

KMXMCS_API int32_t kmxmcs_clear(KmxMcsHandle handle, uint8_t area)
{
    KmxMcsStatus status{};
    if (const std::int32_t rc = kmxmcs_get_status(handle, area, &status)) return rc;
    return status.state == KMXMCS_STATE_FREE ? KMXMCS_OK : kmxmcs_free(handle, area);
}

KMXMCS_API int32_t kmxmcs_alloc_with_check(KmxMcsHandle handle, uint8_t area, uint32_t size, uint8_t code)
{
    // Refused before anything is sent: otherwise the area would be freed
    // first and its data lost to an allocation that cannot succeed.
    if (size > kMaxAreaSize) return KMXMCS_ERR_ARGUMENT;
    KmxMcsStatus status{};
    if (const std::int32_t rc = kmxmcs_get_status(handle, area, &status)) return rc;
    if (status.state == KMXMCS_STATE_FREE) return kmxmcs_alloc(handle, area, size, code);
    if (status.size == size && status.code == code)
        return status.state == KMXMCS_STATE_VALID ? kmxmcs_set_invalid(handle, area) : KMXMCS_OK;
    if (const std::int32_t rc = kmxmcs_free(handle, area)) return rc;
    return kmxmcs_alloc(handle, area, size, code);
}

} // extern "C"
