// A user's locale that writes numbers with a decimal comma and groups the
// thousands with points, as many desktop locales do: in force for C++
// streams for the lifetime of the object. The process's locale is as before
// afterwards, the C library's included (installing a global locale sets it).
#pragma once

#include <clocale>
#include <locale>
#include <string>

namespace testing_support {

class CommaDecimalLocale {
public:
    CommaDecimalLocale() : c_locale_(std::setlocale(LC_ALL, nullptr)), kept_(std::locale::global(Comma())) {}
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;
    ~CommaDecimalLocale()
    {
        std::locale::global(kept_);
        std::setlocale(LC_ALL, c_locale_.c_str());
    }

private:
    struct CommaDecimal : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    static std::locale Comma() { return std::locale(std::locale::classic(), new CommaDecimal); }

    std::string c_locale_;
    std::locale kept_;
};

} // namespace testing_support
