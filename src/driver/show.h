// Display settings, the loop flag and the program's entry: what every side of the show reads.
#pragma once

#include <atomic>

extern int screen_width;
extern int screen_height;
extern int window_mode;
extern float cinemascope_percent;
extern int bar_height;
extern int band_height;

// The main loop goes on while this is non-zero; the sound thread may clear it.
extern std::atomic<int> running;

#include <string>

// Runs the whole show: start-up, the main loop, shutdown. Returns the process exit code.
// `command_line` is the process's whole command line, program path first, as Windows gives it.
int show_run(const char *command_line);
// The same from arguments already split (Linux): joined back into one line with spaces.
int show_main(int argc, char **argv);
std::string join_arguments(int argc, char **argv);

// The command line's pieces, as start-up reads them: split at each space alone (a tab is part
// of a piece, runs of spaces make no empty piece). Returns the start of the first piece at or
// after `at` and sets *end just past it; null when only spaces are left.
const char *command_piece(const char *at, const char **end);

// Start-up's command-line reading: scans `command_line` (program path first) and sets
// window_mode, logging the two lines for each piece that asks for a window.
void read_command_line(const char *command_line);

// Computes bar_height and band_height from screen_height and prints them.
void glSetCinemascope(void);
