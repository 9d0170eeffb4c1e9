// Little-endian fields at explicit offsets, for every binary file format.
//
// A record image is read and written field by field at its documented
// offsets, never by copying a struct. Every access is bounds-checked: an
// access past the end of the buffer does nothing (a read yields zero) and
// latches the error flag, so a reader can parse a whole record and test
// ok() once before it commits anything.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace fields {

static_assert(std::endian::native == std::endian::little, "the file formats are little-endian");

class Reader {
public:
    explicit Reader(std::span<const std::byte> bytes) : bytes_(bytes) {}
    Reader(const void* data, std::size_t size)
        : bytes_(static_cast<const std::byte*>(data), size) {}

    template <class T>
    T get(std::size_t offset)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        if (!fits(offset, sizeof(T))) return value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    // Copies `out.size()` raw bytes.
    void get_bytes(std::size_t offset, std::span<std::byte> out)
    {
        if (!fits(offset, out.size())) return;
        std::memcpy(out.data(), bytes_.data() + offset, out.size());
    }

    // A text field of `width` bytes: the text ends at the first zero byte or
    // at the end of the field, whichever comes first.
    std::string get_text(std::size_t offset, std::size_t width)
    {
        if (!fits(offset, width)) return {};
        const char* p = reinterpret_cast<const char*>(bytes_.data() + offset);
        std::size_t n = 0;
        while (n < width && p[n] != '\0') ++n;
        return std::string(p, n);
    }

    // Copies a text field into a fixed char array of the same width.
    template <std::size_t N>
    void get_chars(std::size_t offset, char (&out)[N])
    {
        std::memset(out, 0, N);
        if (!fits(offset, N)) return;
        std::memcpy(out, bytes_.data() + offset, N);
    }

    bool ok() const { return ok_; }
    std::size_t size() const { return bytes_.size(); }

private:
    bool fits(std::size_t offset, std::size_t width)
    {
        if (offset > bytes_.size() || width > bytes_.size() - offset) {
            ok_ = false;
            return false;
        }
        return true;
    }

    std::span<const std::byte> bytes_;
    bool ok_ = true;
};

class Writer {
public:
    explicit Writer(std::span<std::byte> bytes) : bytes_(bytes) {}
    Writer(void* data, std::size_t size) : bytes_(static_cast<std::byte*>(data), size) {}

    template <class T>
    void put(std::size_t offset, T value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!fits(offset, sizeof(T))) return;
        std::memcpy(bytes_.data() + offset, &value, sizeof(T));
    }

    void put_bytes(std::size_t offset, std::span<const std::byte> in)
    {
        if (!fits(offset, in.size())) return;
        std::memcpy(bytes_.data() + offset, in.data(), in.size());
    }

    // Writes a text into a field of `width` bytes, zero-filled. A text that
    // does not fit is cut so that the field still ends in a zero byte.
    void put_text(std::size_t offset, std::size_t width, std::string_view text)
    {
        if (!fits(offset, width) || width == 0) return;
        std::byte* p = bytes_.data() + offset;
        std::memset(p, 0, width);
        std::memcpy(p, text.data(), std::min(text.size(), width - 1));
    }

    // Writes a fixed char array unchanged (all N bytes).
    template <std::size_t N>
    void put_chars(std::size_t offset, const char (&in)[N])
    {
        if (!fits(offset, N)) return;
        std::memcpy(bytes_.data() + offset, in, N);
    }

    bool ok() const { return ok_; }
    std::size_t size() const { return bytes_.size(); }

private:
    bool fits(std::size_t offset, std::size_t width)
    {
        if (offset > bytes_.size() || width > bytes_.size() - offset) {
            ok_ = false;
            return false;
        }
        return true;
    }

    std::span<std::byte> bytes_;
    bool ok_ = true;
};

} // namespace fields
