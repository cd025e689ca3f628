// The program the Authenticode suite signs and starts: it notes its arguments in "started.txt"
// in its current directory, so a test sees that it ran, where, and with what.
#include <cstdio>

int main(int argc, char** argv) {
    std::FILE* note = std::fopen("started.txt", "wb");
    if (note == nullptr) {
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        std::fprintf(note, "%s\n", argv[i]);
    }
    return std::fclose(note) == 0 ? 0 : 1;
}
