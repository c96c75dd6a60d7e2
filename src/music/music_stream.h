// The music: the sound system, the stream over the music file held in memory, its end and
// sync callback, and the spectrum the parts read.
#pragma once

#include "fsound.h"

extern FSOUND_STREAM *music_stream;
extern float *spectrum;
// The music file, whole: the stream's data from the music stage until the process ends.
extern char *music_buffer;

// Music stage of start-up: 1 after a file error, 0 otherwise.
int soundStream_Init(const char *path);

// End of the stream (name null) or a sync point (name set).
signed char stream_callback(FSOUND_STREAM *stream, void *name, int length, void *user_data);

// Playback stage of start-up: plays the stream, logs it, turns the spectrum on, sets the volume.
void start_playback(void);

// Points `spectrum` at this frame's values and returns it.
float *sample_spectrum(void);
