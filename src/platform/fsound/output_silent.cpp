// Silent output: when no sound device opens, a thread of ours consumes the mix in real time, so
// that the music, its play time and its callbacks run their course without sound.
// Stands on: std::thread and the monotonic clock; every block is pulled on a deadline counted
// from the start, so the pace does not drift. Leaves out: any sound.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "fsound_internal.h"

static const int fsound_silent_block = 1024;

static struct {
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
} fsound_silent;

static void fsound_silent_run(int rate)
{
    using clock = std::chrono::steady_clock;
    std::vector<short> block(2 * fsound_silent_block);
    const clock::time_point start = clock::now();
    const double start_seconds = fsound_monotonic_seconds();
    for (int64_t count = 0;; count++) {
        double offset = double(count) * fsound_silent_block / rate;
        auto deadline = start + std::chrono::duration_cast<clock::duration>(
                                    std::chrono::duration<double>(offset));
        {
            std::unique_lock<std::mutex> hold(fsound_silent.lock);
            if (fsound_silent.wake.wait_until(hold, deadline, [] { return fsound_silent.stop; }))
                return;
        }
        fsound_pull(block.data(), fsound_silent_block, start_seconds + offset);
    }
}

bool fsound_silent_open(int rate)
{
    // Each block is heard from its deadline on.
    fsound_set_clock(0, true);
    fsound_silent.stop = false;
    try {
        fsound_silent.thread = std::thread(fsound_silent_run, rate);
    } catch (const std::system_error &error) {
        fsound_report("FSOUND silent output", "cannot start its thread: %s", error.what());
        return false;
    }
    return true;
}

void fsound_silent_close(void)
{
    {
        std::lock_guard<std::mutex> hold(fsound_silent.lock);
        fsound_silent.stop = true;
    }
    fsound_silent.wake.notify_all();
    if (fsound_silent.thread.joinable())
        fsound_silent.thread.join();
}
