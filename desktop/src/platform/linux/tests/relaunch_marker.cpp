// A stand-in update package for the whole-program self-repair test: a real x86-64
// executable that says how it was started, then exits.
#include <cstdio>

int main(int argc, char** argv)
{
    std::fprintf(stderr, "[relaunched]");
    for (int i = 0; i < argc; ++i) {
        std::fprintf(stderr, " %s", argv[i]);
    }
    std::fprintf(stderr, "\n");
    return 0;
}
