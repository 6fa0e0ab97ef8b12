#pragma once

#if defined(__linux__)
#include <pthread.h>
#endif

namespace quillet {

// Names the calling thread where the system keeps thread names (at most 15 characters on
// Linux), so a profiler or /proc/<pid>/task/<tid>/comm tells the shell's threads apart.
inline void name_this_thread(const char* name)
{
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

} // namespace quillet
