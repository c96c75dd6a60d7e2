// The FSOUND interface (FMOD 3) that the show calls: the calls, types and constants it uses,
// with FMOD 3's values. Behind it: an Ogg Vorbis stream decoded from memory with libvorbisfile,
// a spectrum by kissfft, and one of two outputs chosen at link time: the sound card through
// PipeWire, PulseAudio or SDL2 (output_device.cpp) or an output pulled by its caller
// (output_offline.cpp, see offline.h).
// Every call is safe before FSOUND_Init, after a failed init and on a null stream.
#pragma once

typedef struct FSOUND_STREAM FSOUND_STREAM;
typedef struct FSOUND_DSPUNIT FSOUND_DSPUNIT;

// End of stream: name is null. Sync point: name is the point's zero-terminated name, taken from
// a comment "SYNCPOINT=<milliseconds> <name>" in the Ogg Vorbis file. Called on the output's
// thread (offline: the puller's); may use any stream call, even close its stream, but not
// FSOUND_Close.
typedef signed char (*FSOUND_STREAMCALLBACK)(FSOUND_STREAM *stream, void *name, int length,
                                             void *user_data);

#define FSOUND_FREE -1
#define FSOUND_ALL  -3

#define FSOUND_LOOP_OFF      0x00000001
#define FSOUND_LOOP_NORMAL   0x00000002
#define FSOUND_8BITS         0x00000008
#define FSOUND_16BITS        0x00000010
#define FSOUND_MONO          0x00000020
#define FSOUND_STEREO        0x00000040
#define FSOUND_UNSIGNED      0x00000080
#define FSOUND_SIGNED        0x00000100
#define FSOUND_LOADMEMORY    0x00008000
#define FSOUND_MPEGACCURATE  0x00020000
#define FSOUND_NORMAL        (FSOUND_16BITS | FSOUND_SIGNED | FSOUND_MONO)

#define FSOUND_SPECTRUM_BANDS 512

signed char FSOUND_Init(int mixrate, int maxsoftwarechannels, unsigned int flags);
void FSOUND_Close(void);
signed char FSOUND_SetVolume(int channel, int volume);
float FSOUND_GetCPUUsage(void);

FSOUND_STREAM *FSOUND_Stream_Open(const char *name_or_data, unsigned int mode, int offset,
                                  int length);
signed char FSOUND_Stream_Close(FSOUND_STREAM *stream);
int FSOUND_Stream_Play(int channel, FSOUND_STREAM *stream);
signed char FSOUND_Stream_SetEndCallback(FSOUND_STREAM *stream, FSOUND_STREAMCALLBACK callback,
                                         void *user_data);
signed char FSOUND_Stream_SetSyncCallback(FSOUND_STREAM *stream, FSOUND_STREAMCALLBACK callback,
                                          void *user_data);
// Position and length in bytes of the compressed data, the position where the music is heard
// now; time and length in milliseconds, the time of the music heard when the frame the program
// is drawing is seen (on a device; see README.md), never going back while the music plays.
unsigned int FSOUND_Stream_GetPosition(FSOUND_STREAM *stream);
signed char FSOUND_Stream_SetPosition(FSOUND_STREAM *stream, unsigned int position);
int FSOUND_Stream_GetLength(FSOUND_STREAM *stream);
int FSOUND_Stream_GetTime(FSOUND_STREAM *stream);
int FSOUND_Stream_GetLengthMs(FSOUND_STREAM *stream);

FSOUND_DSPUNIT *FSOUND_DSP_GetFFTUnit(void);
void FSOUND_DSP_SetActive(FSOUND_DSPUNIT *unit, signed char active);
// FSOUND_SPECTRUM_BANDS floats in [0, 1], lowest band first; always readable.
float *FSOUND_DSP_GetSpectrum(void);
