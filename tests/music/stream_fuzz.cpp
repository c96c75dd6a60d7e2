// libFuzzer target for the music stream (built by scripts/fuzz.sh with clang): any bytes opened
// as a stream from memory either open nothing or play. A stream that opens has its sync points
// read, is played through the offline output across seeks to positions taken from the bytes
// themselves, and has its spectrum read; play time, position and spectrum stay within bounds.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fsound.h"
#include "offline.h"

static int sync_points_seen = 0;

static signed char fuzz_callback(FSOUND_STREAM *, void *name, int length, void *)
{
    if (name) {
        if (strlen(static_cast<const char *>(name)) != size_t(length))
            abort();
        sync_points_seen++;
    }
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = FSOUND_Init(44100, 32, 0) == 1;
    if (!ready || size == 0 || size > (1u << 24))
        return 0;
    // The last byte picks looping (as the show opens its music) or not.
    unsigned int mode = FSOUND_LOADMEMORY | FSOUND_16BITS | FSOUND_SIGNED | FSOUND_MONO |
                        (data[size - 1] & 1 ? FSOUND_LOOP_NORMAL : FSOUND_LOOP_OFF);
    FSOUND_STREAM *stream =
        FSOUND_Stream_Open(reinterpret_cast<const char *>(data), mode, 0, int(size));
    if (!stream)
        return 0;
    FSOUND_Stream_SetEndCallback(stream, fuzz_callback, nullptr);
    FSOUND_Stream_SetSyncCallback(stream, fuzz_callback, nullptr);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    if (FSOUND_Stream_GetLength(stream) != int(size) || FSOUND_Stream_Play(FSOUND_FREE, stream) < 0)
        abort();
    const int length_ms = FSOUND_Stream_GetLengthMs(stream);
    if (length_ms < 0)
        abort();

    // Each step plays a little and then seeks to a position made of four of the input's bytes:
    // anywhere in the data, or past its end (refused).
    for (size_t step = 0; step < 8; step++) {
        fsound_offline_advance(0.02 + 0.01 * double(step));
        int time = FSOUND_Stream_GetTime(stream);
        unsigned int position = FSOUND_Stream_GetPosition(stream);
        if (time < 0 || time > length_ms || position > size)
            abort();
        const float *bands = FSOUND_DSP_GetSpectrum();
        for (int i = 0; i < FSOUND_SPECTRUM_BANDS; i++)
            if (!(bands[i] >= 0.0f && bands[i] <= 1.0f))
                abort();
        uint32_t target = 0;
        for (size_t i = 0; i < 4; i++)
            target = target << 8 | data[(step * 4 + i) % size];
        if (step % 2 == 0)
            target %= uint32_t(size);
        signed char moved = FSOUND_Stream_SetPosition(stream, target);
        if (moved != (target < size ? 1 : 0))
            abort();
    }
    if (FSOUND_Stream_Close(stream) != 1)
        abort();
    return 0;
}
