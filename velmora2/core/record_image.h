// Field visitors that read or write a record image at explicit offsets.
//
// A record format is written once, as a function that names every field
// with its offset:  template <class Rec, class F> void Visit(Rec& r, F&& f)
// { f(0, r.a); f(4, r.b); ... }. Reading passes `ImageLoad`, writing
// `ImageStore`, so the reader and the writer cannot disagree on the layout.
// Arrays are laid out element by element without gaps.
#pragma once

#include <cstddef>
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
