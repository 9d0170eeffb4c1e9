// Test helper: writes each of its arguments after the first, each followed
// by a zero byte, to the file named by the first, then exits 0. Writes to a
// temporary name and renames, so a reader never sees half a file.
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    const std::string target = argv[1];
    const std::string temporary = target + ".part";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) return 3;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        std::fwrite(arg.data(), 1, arg.size(), out);
        std::fputc('\0', out);
    }
    if (std::fclose(out) != 0) return 4;
    return std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : 5;
}
