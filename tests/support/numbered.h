// Names made of a stem and a number, for the many rows and files a test
// makes: "R0", "R1"...
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// Appended, not written as "R" + std::to_string(n): GCC 12 warns falsely of
// overlapping copies (-Wrestrict) where it inlines that into an optimised
// build.
inline std::string Numbered(std::string_view stem, long long number)
{
    std::string name(stem);
    name += std::to_string(number);
    return name;
}

} // namespace testing_support
