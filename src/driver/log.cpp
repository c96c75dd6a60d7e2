// The progress log: opened and closed around every message, so that the file on disk always
// holds every message written so far. A log that cannot be written (a read-only or full run
// folder) costs the show nothing: it plays on, and says so once on standard error.
#include "log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int log_started = 0;
int log_trouble_told = 0;

static void log_report(int error)
{
    if (log_trouble_told)
        return;
    log_trouble_told = 1;
    fprintf(stderr,
            "vantrel: cannot write the log file _vtl_.log: %s; the show goes on without it\n",
            strerror(error));
}

void log_message(const char *text)
{
    FILE *file = fopen("_vtl_.log", log_started ? "a" : "w");
    if (!file) {
        // The message is lost, and the next one starts the file afresh.
        log_started = 0;
        log_report(errno);
        return;
    }
    log_started = 1;
    bool written = fputs(text, file) >= 0;
    int error = errno;
    if (fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        log_report(error);
}
