// The progress log: opened and closed around every message, so that the file on disk always
// holds every message written so far.
#include "log.h"

#include <cstdio>

int log_started = 0;

void log_message(const char *text)
{
    FILE *file = fopen("_vtl_.log", log_started ? "a" : "w");
    if (!file) {
        // The message is lost, and the next one starts the file afresh.
        log_started = 0;
        return;
    }
    log_started = 1;
    fputs(text, file);
    fclose(file);
}
