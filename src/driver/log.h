// The start-up progress log, "_vtl_.log" in the working directory.
#pragma once

extern int log_started;
// 1 once a message could not be written and standard error was told so: it is told only once a
// run.
extern int log_trouble_told;

// Appends `text` unchanged; the first message of a run (or the first after a failed open)
// starts the file afresh. A message that cannot be written is lost.
void log_message(const char *text);
