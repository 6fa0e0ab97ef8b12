// Preloaded into the shell by the end-to-end test (never linked into a program). The X
// server's idle clock cannot be moved forward on a virtual display, so this stands in for
// the screen saver extension's one reading: the shell's idle source and monitor run
// unchanged, and only the number of milliseconds since the last input comes from the test.
//
// QUILLET_E2E_IDLE_FILE names a file holding that number; while it is missing or empty the
// server's own answer passes through. Every reading is appended to QUILLET_E2E_IDLE_LOG
// (when set), so the test knows that a check of the idle monitor has seen its value.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

using query_function = Status (*)(Display*, Drawable, XScreenSaverInfo*);

bool read_override(unsigned long& idle_ms)
{
    const char* path = std::getenv("QUILLET_E2E_IDLE_FILE");
    if (!path) {
        return false;
    }
    std::FILE* file = std::fopen(path, "r");
    if (!file) {
        return false;
    }
    const bool found = std::fscanf(file, "%lu", &idle_ms) == 1;
    std::fclose(file);
    return found;
}

void log_reading(unsigned long idle_ms)
{
    const char* path = std::getenv("QUILLET_E2E_IDLE_LOG");
    if (!path) {
        return;
    }
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%lu\n", idle_ms);
        std::fclose(file);
    }
}

} // namespace

extern "C" Status XScreenSaverQueryInfo(Display* display, Drawable drawable, XScreenSaverInfo* info)
{
    static const auto real = reinterpret_cast<query_function>(dlsym(RTLD_NEXT, "XScreenSaverQueryInfo"));
    if (!real) {
        return 0;
    }
    const Status answered = real(display, drawable, info);
    if (answered == 0) {
        return answered;
    }
    unsigned long idle_ms = 0;
    if (read_override(idle_ms)) {
        info->idle = idle_ms;
    }
    log_reading(info->idle);
    return answered;
}
