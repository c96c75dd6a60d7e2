// Offline output: nothing plays; the program pulls the mix (offline.h) and may take the sound.
// Stands on: the shared mixer only. Leaves out: any device, thread and real time. What is mixed
// is heard at once (no latency), so play time is exactly the time pulled.
#include <cmath>
#include <vector>

#include "fsound_internal.h"
#include "offline.h"

static struct {
    bool open = false;
    int rate = 44100;
    double carried = 0.0;  // frames asked for but not yet whole
    int64_t pulled = 0;    // frames since FSOUND_Init
    std::vector<short> block;
    FsoundAudioSink sink = nullptr;
    void *sink_user = nullptr;
} fsound_offline;

bool fsound_output_open(int rate)
{
    fsound_set_clock(0, false);
    fsound_offline.open = true;
    fsound_offline.rate = rate;
    fsound_offline.carried = 0.0;
    fsound_offline.pulled = 0;
    return true;
}

void fsound_output_close(void)
{
    fsound_offline.open = false;
}

void fsound_offline_set_sink(FsoundAudioSink sink, void *user)
{
    fsound_offline.sink = sink;
    fsound_offline.sink_user = user;
}

static void fsound_offline_pull(int64_t frames)
{
    if (fsound.firing)
        return;
    const int block = 1024;
    fsound_offline.block.resize(2 * block);
    while (frames > 0 && fsound_offline.open) {
        int count = static_cast<int>(std::min<int64_t>(frames, block));
        fsound_pull(fsound_offline.block.data(), count, 0.0);
        fsound_offline.pulled += count;
        frames -= count;
        if (fsound_offline.sink)
            fsound_offline.sink(fsound_offline.block.data(), count, fsound_offline.sink_user);
    }
}

void fsound_offline_advance(double seconds)
{
    if (!fsound_offline.open || !(seconds > 0.0))
        return;
    // A little slack, so that steps such as 1/60 s land on their whole frame count.
    double wanted = fsound_offline.carried + seconds * fsound_offline.rate;
    double whole = std::floor(wanted + 1e-6);
    fsound_offline.carried = std::max(wanted - whole, 0.0);
    fsound_offline_pull(static_cast<int64_t>(whole));
}

void fsound_offline_advance_to(double now)
{
    if (!fsound_offline.open || !(now > 0.0))
        return;
    int64_t target = static_cast<int64_t>(std::floor(now * fsound_offline.rate + 1e-6));
    if (target > fsound_offline.pulled)
        fsound_offline_pull(target - fsound_offline.pulled);
}
