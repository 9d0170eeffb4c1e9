/*
 * Decides from the bytes of a shared library's file whether it defines a given function. The
 * search goes from the ELF header to the section headers, then to a dynamic symbol table and the
 * string table that holds its names. A read that comes up short, or a table above the size limit,
 * ends the search with false.
 */
#include "platform/os/library_exports.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace os {

namespace {

// `size` bytes at `offset` of the file; false when the file holds fewer.
bool ReadAt(std::ifstream& file, std::uint64_t offset, void* to, std::uint64_t size)
{
    // A stream whose fail bit is set ignores seekg, so the state is reset before each read.
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(static_cast<char*>(to), static_cast<std::streamsize>(size));
    return file && static_cast<std::uint64_t>(file.gcount()) == size;
}

// A table a section header describes, read whole: at most this many bytes,
// far beyond the symbol tables of any library.
constexpr std::uint64_t MostTableBytes = 64ull << 20;

bool ReadSection(std::ifstream& file, const Elf64_Shdr& section, std::vector<char>& to)
{
    // The size comes from the file itself, so it is checked before resize turns it into an
    // allocation.
    if (section.sh_size > MostTableBytes) return false;
    to.resize(section.sh_size);
    return ReadAt(file, section.sh_offset, to.data(), section.sh_size);
}

} // namespace

bool LibraryExportsFunction(const std::filesystem::path& path, std::string_view name)
{
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file || !ReadAt(file, 0, &header, sizeof header)) return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_type != ET_DYN || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0)
        return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!ReadAt(file, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return false;
    for (const Elf64_Shdr& section : sections) {
        // For a symbol table, sh_link is the index of the section holding its names.
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) continue;
        std::vector<char> symbols, names;
        if (!ReadSection(file, section, symbols) || !ReadSection(file, sections[section.sh_link], names)) return false;
        for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.size(); at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, symbols.data() + at, sizeof symbol);
            const unsigned char binding = ELF64_ST_BIND(symbol.st_info);
            // An undefined symbol is an import, and a local one is invisible to other modules.
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_FUNC ||
                (binding != STB_GLOBAL && binding != STB_WEAK) || symbol.st_name >= names.size())
                continue;
            const char* text = names.data() + symbol.st_name;
            // The name may lack its terminating zero: at st_name 90 in a 100-byte table, at most
            // 10 bytes are looked at.
            if (std::string_view(text, strnlen(text, names.size() - symbol.st_name)) == name) return true;
        }
    }
    return false;
}

} // namespace os
