// Build step: writes the header of named constants of a resource file.
//   uir_header_gen <file.uir> <header.h>
// The header is rewritten only when its text changes, so unchanged panels do
// not rebuild the program.
#include "platform/ui/uir_format.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

bool ReadAll(const std::filesystem::path& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: uir_header_gen <file.uir> <header.h>\n";
        return 2;
    }
    const std::filesystem::path input = argv[1];
    const std::filesystem::path output = argv[2];
    std::string text;
    if (!ReadAll(input, text)) {
        std::cerr << input.string() << ": cannot read\n";
        return 1;
    }
    const uir::ParseResult parsed = uir::Parse(text, input.string());
    if (!parsed.ok) {
        std::cerr << parsed.error << "\n";
        return 1;
    }
    const std::string header = uir::GenerateConstantsHeader(parsed.doc, input.filename().string());
    std::string old;
    if (ReadAll(output, old) && old == header)
        return 0;
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << header;
    if (!out) {
        std::cerr << output.string() << ": cannot write\n";
        return 1;
    }
    return 0;
}
