// The start-up progress log, "_vtl_.log" in the working directory.
#pragma once

extern int log_started;

// Appends `text` unchanged; the first message of a run (or the first after a failed open)
// starts the file afresh.
void log_message(const char *text);
