// Progress on standard error: frames, play time, frames per second of wall time, time left.
// A bar redrawn in place on a terminal; a plain line about every 5 seconds otherwise.
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "capture.h"

static struct {
    bool terminal = false;
    long limit = 0;
    int fps = 60;
    double started = 0.0;  // when the first frame was done: start-up is not in the rate
    long started_frames = -1;
    double last_shown = 0.0;
    bool shown = false;
} progress;

static double progress_clock(void)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void progress_start(long frame_limit, int fps)
{
    progress.terminal = isatty(STDERR_FILENO);
    progress.limit = frame_limit;
    progress.fps = fps;
    progress.started = progress.last_shown = progress_clock();
    progress.started_frames = -1;
    progress.shown = false;
}

void progress_update(long frames_done, bool force)
{
    double now = progress_clock();
    if (progress.started_frames < 0) {
        progress.started = now;
        progress.started_frames = frames_done;
    }
    double interval = progress.terminal ? 0.2 : 5.0;
    if (!force && now - progress.last_shown < interval)
        return;
    progress.last_shown = now;
    double elapsed = now - progress.started;
    double rate = elapsed > 0.0 ? (frames_done - progress.started_frames) / elapsed : 0.0;
    long left = rate > 0.0 ? long((progress.limit - frames_done) / rate + 0.5) : 0;
    double play = double(frames_done) / progress.fps;
    double total = double(progress.limit) / progress.fps;
    if (progress.terminal) {
        const int width = 30;
        int filled = progress.limit ? int(width * frames_done / progress.limit) : width;
        char bar[width + 1];
        for (int i = 0; i < width; i++)
            bar[i] = i < filled ? '#' : '.';
        bar[width] = 0;
        fprintf(stderr, "\r[%s] %ld/%ld frames  %.1f/%.1f s  %.1f fps  %ld s left\033[K", bar,
                frames_done, progress.limit, play, total, rate, left);
    } else {
        fprintf(stderr,
                "vantrel-capture: %ld/%ld frames, play time %.1f/%.1f s, %.1f fps, about %ld s "
                "left\n",
                frames_done, progress.limit, play, total, rate, left);
    }
    fflush(stderr);
    progress.shown = true;
}

void progress_end(void)
{
    if (progress.terminal && progress.shown)
        fputc('\n', stderr);
    progress.shown = false;
}
