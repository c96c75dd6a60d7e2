// Controls of the offline output (output_offline.cpp), for the programs that link it: tests and
// the capture tool. Nothing plays on a device: the caller pulls the output, so play time is
// exactly the time pulled, and every run mixes the same sound. The show itself never includes
// this.
//
// With the headless GLFW 2 backend, hang the pulling on its swap hook, so that music time is the
// virtual time since FSOUND_Stream_Play:
//     glfw2_headless_set_swap_hook([](double now, void *) { fsound_offline_advance_to(now); },
//                                  nullptr);
#pragma once

// Mixes the next `seconds` of output (rounded to whole samples at the output rate, with the
// remainder carried to the next call). Callbacks run on the caller's thread. Does nothing before
// FSOUND_Init or from inside a stream callback.
void fsound_offline_advance(double seconds);

// Mixes up to `now` seconds on a clock that read 0 when FSOUND_Init ran: the output then holds
// the whole frames of now * rate in all. A time already reached mixes nothing.
void fsound_offline_advance_to(double now);

// Receives every mixed block: interleaved stereo 16-bit samples at the output rate.
typedef void (*FsoundAudioSink)(const short *samples, int frames, void *user);
void fsound_offline_set_sink(FsoundAudioSink sink, void *user);
