// What every GLFW 2 backend shares: the library's state record, our diagnostics and the count
// of cores that helper threads may use.
#include "glfw2_internal.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cstdio>
#include <thread>

Glfw2State glfw2;

void glfw2_report(const char *backend, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fprintf(stderr, "%s: ", backend);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

int glfw2_cores(void)
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(CPU_COUNT(&set), 1);
#endif
    return std::max(int(std::thread::hardware_concurrency()), 1);
}
