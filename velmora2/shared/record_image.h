// Field visitors that read or write a record image at explicit offsets.
//
// A record format is written once, as a function that names every field
// with its offset:  template <class Rec, class F> void Visit(Rec& r, F&& f)
// { f(0, r.a); f(4, r.b); ... }. Reading passes `ImageLoad`, writing
// `ImageStore`, so the reader and the writer cannot disagree on the layout.
// Arrays are laid out element by element without gaps.
#pragma once

#include <cstddef>
#include <span>
#include <type_traits>

#include "platform/utility/fields.h"

struct ImageLoad {
    fields::Reader& in;

    template <class T>
    void operator()(std::size_t offset, T& value)
    {
        if constexpr (std::is_array_v<T>) {
            using Element = std::remove_extent_t<T>;
            for (std::size_t i = 0; i < std::extent_v<T>; ++i)
                (*this)(offset + i * sizeof(Element), value[i]);
        } else {
            value = in.get<T>(offset);
        }
    }
};

struct ImageStore {
    fields::Writer& out;

    template <class T>
    void operator()(std::size_t offset, const T& value)
    {
        if constexpr (std::is_array_v<T>) {
            using Element = std::remove_extent_t<T>;
            for (std::size_t i = 0; i < std::extent_v<T>; ++i)
                (*this)(offset + i * sizeof(Element), value[i]);
        } else {
            out.put<T>(offset, value);
        }
    }
};

// Checks that every text field (char[N], or an array of them) of a record
// image holds its terminating zero byte inside the field. Pass it to a
// record's visitor with the image the visitor describes.
struct ImageTextCheck {
    std::span<const std::byte> image;
    bool ok = true;

    template <class T>
    void operator()(std::size_t offset, const T& value)
    {
        if constexpr (std::is_array_v<T>) {
            using Element = std::remove_extent_t<T>;
            if constexpr (std::is_same_v<Element, char>) {
                if (offset > image.size() || std::extent_v<T> > image.size() - offset) {
                    ok = false;
                    return;
                }
                const auto field = image.subspan(offset, std::extent_v<T>);
                bool terminated = false;
                for (std::byte b : field) terminated = terminated || b == std::byte{0};
                ok = ok && terminated;
            } else if constexpr (std::is_array_v<Element>) {
                for (std::size_t i = 0; i < std::extent_v<T>; ++i)
                    (*this)(offset + i * sizeof(Element), value[i]);
            }
        }
    }
};

// Passes on only the fields that start below `limit`: older versions of a
// format end a record early.
template <class F>
struct ImageBelow {
    F& visitor;
    std::size_t limit;

    template <class T>
    void operator()(std::size_t offset, T& value)
    {
        if (offset < limit) visitor(offset, value);
    }
};

// Passes every field on at `base` + its offset: a record stored inside a
// larger image.
template <class F>
struct ImageShift {
    F& visitor;
    std::size_t base;

    template <class T>
    void operator()(std::size_t offset, T& value)
    {
        visitor(base + offset, value);
    }
};
