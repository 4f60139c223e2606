// Writes the words of its command line after the first to the file the first names, each
// ended by a NUL, so that a test sees exactly what a batch file handed a program.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: argv_probe OUTFILE [WORD...]\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "argv_probe: %s: cannot be written\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
