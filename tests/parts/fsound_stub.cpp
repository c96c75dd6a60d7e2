// FSOUND stand-in for the part tests: no sound, and a spectrum the test writes.
#include "fsound.h"

// Static storage starts at zero, so the spectrum is silent until a test writes to it. Values stay
// until they are overwritten.
float parts_test_spectrum[FSOUND_SPECTRUM_BANDS];

signed char FSOUND_Init(int, int, unsigned int) { return 0; }
void FSOUND_Close(void) {}
signed char FSOUND_SetVolume(int, int) { return 0; }
float FSOUND_GetCPUUsage(void) { return 0.0f; }
// No stream is ever opened. The other stream functions ignore their handle and return constants,
// so they accept this null.
FSOUND_STREAM *FSOUND_Stream_Open(const char *, unsigned int, int, int) { return nullptr; }
signed char FSOUND_Stream_Close(FSOUND_STREAM *) { return 0; }
int FSOUND_Stream_Play(int, FSOUND_STREAM *) { return -1; }
signed char FSOUND_Stream_SetEndCallback(FSOUND_STREAM *, FSOUND_STREAMCALLBACK, void *) { return 0; }
signed char FSOUND_Stream_SetSyncCallback(FSOUND_STREAM *, FSOUND_STREAMCALLBACK, void *) { return 0; }
unsigned int FSOUND_Stream_GetPosition(FSOUND_STREAM *) { return 0; }
signed char FSOUND_Stream_SetPosition(FSOUND_STREAM *, unsigned int) { return 0; }
int FSOUND_Stream_GetLength(FSOUND_STREAM *) { return 0; }
int FSOUND_Stream_GetTime(FSOUND_STREAM *) { return 0; }
int FSOUND_Stream_GetLengthMs(FSOUND_STREAM *) { return 0; }
FSOUND_DSPUNIT *FSOUND_DSP_GetFFTUnit(void) { return nullptr; }
void FSOUND_DSP_SetActive(FSOUND_DSPUNIT *, signed char) {}
// Hands out the array itself, not a copy, so what a test writes is seen by the next read.
float *FSOUND_DSP_GetSpectrum(void) { return parts_test_spectrum; }
