// The sound system as a whole: start and stop, volume, processor load, the layer's diagnostics.
// Stands on: the output backend linked into the program (fsound_output_open/close) and the
// mixer, which keeps the layer's record.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "fsound_internal.h"

FsoundState fsound;

void fsound_report(const char *backend, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fprintf(stderr, "%s: ", backend);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

double fsound_monotonic_seconds(void)
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// An output thread must not outlive the layer's record when a program ends without
// FSOUND_Close (as the show does when no stream opened).
static void fsound_close_at_exit(void)
{
    FSOUND_Close();
}

signed char FSOUND_Init(int mixrate, int, unsigned int)
{
    if (mixrate <= 0)
        return 0;
    if (fsound.initialised)
        FSOUND_Close();
    {
        std::lock_guard<std::mutex> hold(fsound.lock);
        fsound.rate = mixrate;
        fsound.volume = 255;
        fsound.handed = 0;
        fsound.fft_active = false;
        fsound.busy_seconds = 0.0;
        fsound.busy_frames = 0;
        fsound.cpu_percent = 0.0f;
    }
    if (!fsound_output_open(mixrate))
        return 0;
    {
        std::lock_guard<std::mutex> hold(fsound.lock);
        fsound.initialised = true;
    }
    if (!fsound.exit_hook)
        fsound.exit_hook = atexit(fsound_close_at_exit) == 0;
    return 1;
}

void FSOUND_Close(void)
{
    if (!fsound.initialised)
        return;
    // The output stops first, with no lock held: its thread may be waiting for one.
    fsound_output_close();
    std::lock_guard<std::recursive_mutex> gate(fsound.gate);
    std::lock_guard<std::mutex> hold(fsound.lock);
    for (FSOUND_STREAM *stream : fsound.streams) {
        fsound_vorbis_close(stream);
        delete stream;
    }
    fsound.streams.clear();
    fsound.initialised = false;
    fsound.fft_active = false;
    fsound.cpu_percent = 0.0f;
}

signed char FSOUND_SetVolume(int channel, int volume)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    if (!fsound.initialised)
        return 0;
    volume = std::clamp(volume, 0, 255);
    bool found = channel == FSOUND_ALL;
    for (FSOUND_STREAM *stream : fsound.streams) {
        if (channel == FSOUND_ALL || (stream->playing && stream->channel == channel)) {
            stream->volume = volume;
            found = true;
        }
    }
    if (channel == FSOUND_ALL)
        fsound.volume = volume;
    return found;
}

float FSOUND_GetCPUUsage(void)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    return fsound.initialised ? fsound.cpu_percent : 0.0f;
}
