// The frame loop and its timeline of six time windows, driven by the music's play time.
#pragma once

#include <cstdio>

extern double frame_delta;
extern unsigned int stream_time;

// The window (1 to 6) that holds a play time, or 0 when none does.
int timeline_window(unsigned int stream_time);

// Applies the window's settings and draws its part; clears `running` from 103000 ms on.
void run_timeline(unsigned int stream_time, double frame_delta);

// Runs frames until `running` is cleared, then shuts the sound and the window down.
// `start_time` is the timer reading taken at the end of start-up.
void main_loop(double start_time);

// Whether a standard stream reaches anything. A Windows GUI program started from Explorer has
// no standard streams at all (no file, pipe or console); elsewhere they always count.
bool stream_reaches(FILE *stream);
