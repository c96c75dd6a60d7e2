// What every GLFW 2 backend shares: the library's state record and our diagnostics.
#include "glfw2_internal.h"

#include <cstdio>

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
