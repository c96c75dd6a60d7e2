// Controls of the offline output (output_offline.cpp), for the programs that link it: tests and
// the capture tool. Nothing plays on a device: the caller pulls the output, so play time is
// exactly the time pulled. The show itself never includes this.
#pragma once

// Mixes the next `seconds` of output (rounded to whole samples at the output rate, with the
// remainder carried to the next call). Callbacks run on the caller's thread.
void fsound_offline_advance(double seconds);

// Receives every mixed block: interleaved stereo 16-bit samples at the output rate.
typedef void (*FsoundAudioSink)(const short *samples, int frames, void *user);
void fsound_offline_set_sink(FsoundAudioSink sink, void *user);
