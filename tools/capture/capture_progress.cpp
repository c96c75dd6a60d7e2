// Progress on standard error: frames, play time, frames per second of wall time, time left.
// A bar redrawn in place on a terminal; a plain line about every 5 seconds otherwise. Running
// ahead to --from and capturing are two stages with a rate each; the end of the first is
// always reported on a line of its own.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "capture.h"

static struct {
    bool terminal = false;
    long ahead_to = 0;     // frames before the stretch; 0 when there is nothing to run ahead
    bool ahead_drawn = false;
    long limit = 0;
    int fps = 60;
    double started = 0.0;  // when the stage's first frame was done: start-up is not in the rate
    long started_frames = -1;
    double last_shown = 0.0;
    bool shown = false;
    int report_fd = -1;    // --progress-fd: frames reported there, nothing shown
    bool counting = false;  // frames kept by segments, from 0
} progress;

static double progress_clock(void)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void progress_start_segments(long frames, int fps)
{
    progress_start(0, false, frames, fps);
    progress.counting = true;
}

void progress_start(long run_ahead_to, bool drawn, long frame_limit, int fps)
{
    progress.counting = false;
    progress.terminal = isatty(STDERR_FILENO);
    progress.ahead_to = run_ahead_to;
    progress.ahead_drawn = drawn;
    progress.limit = frame_limit;
    progress.fps = fps;
    progress.started = progress.last_shown = progress_clock();
    progress.started_frames = -1;
    progress.shown = false;
}

// The line that closes the running ahead, when frame `frames_done` is the stretch's first.
static void progress_ran_ahead(long frames_done, double now)
{
    double elapsed = now - progress.started;
    long measured = frames_done - progress.started_frames;
    if (progress.terminal && progress.shown)
        fputs("\r\033[K", stderr);
    fprintf(stderr, "vantrel-capture: %s to %.3f s: %ld frames in %.1f s",
            progress.ahead_drawn ? "drew every frame up" : "ran ahead without drawing",
            double(progress.ahead_to) / progress.fps, progress.ahead_to, elapsed);
    if (measured > 0 && elapsed > 0.0)
        fprintf(stderr, ", %.1f fps", measured / elapsed);
    fputc('\n', stderr);
    fflush(stderr);
    progress.shown = false;
    progress.ahead_to = 0;
    progress.started = now;
    progress.started_frames = frames_done;
}

void progress_update(long frames_done, bool force)
{
    if (progress.report_fd >= 0)
        return;
    double now = progress_clock();
    if (progress.started_frames < 0) {
        progress.started = now;
        progress.started_frames = frames_done;
    }
    if (progress.ahead_to > 0 && frames_done >= progress.ahead_to) {
        progress_ran_ahead(frames_done, now);
        return;
    }
    double interval = progress.terminal ? 0.2 : 5.0;
    if (!force && now - progress.last_shown < interval)
        return;
    progress.last_shown = now;
    bool ahead = progress.ahead_to > 0;
    long goal = ahead ? progress.ahead_to : progress.limit;
    double elapsed = now - progress.started;
    double rate = elapsed > 0.0 ? (frames_done - progress.started_frames) / elapsed : 0.0;
    long left = rate > 0.0 ? long((goal - frames_done) / rate + 0.5) : 0;
    double play = double(frames_done) / progress.fps;
    double total = double(goal) / progress.fps;
    // While running ahead: "running ahead to 86.0 s: 2400/5160 frames, 350.2 fps, 8 s left".
    char stage[64] = "";
    if (ahead)
        snprintf(stage, sizeof stage, "%s to %.1f s: ",
                 progress.ahead_drawn ? "drawing every frame up" : "running ahead", total);
    if (progress.terminal) {
        const int width = 30;
        int filled = goal ? int(width * frames_done / goal) : width;
        char bar[width + 1];
        for (int i = 0; i < width; i++)
            bar[i] = i < filled ? '#' : '.';
        bar[width] = 0;
        if (ahead)
            fprintf(stderr, "\r[%s] %s%ld/%ld frames  %.1f fps  %ld s left\033[K", bar, stage,
                    frames_done, goal, rate, left);
        else
            fprintf(stderr, "\r[%s] %ld/%ld frames  %.1f/%.1f s  %.1f fps  %ld s left\033[K",
                    bar, frames_done, goal, play, total, rate, left);
    } else if (ahead) {
        fprintf(stderr, "vantrel-capture: %s%ld/%ld frames, %.1f fps, about %ld s left\n", stage,
                frames_done, goal, rate, left);
    } else {
        // Segments count the frames they keep, which are not the play time of one of them.
        fprintf(stderr,
                "vantrel-capture: %ld/%ld frames, %s %.1f/%.1f s, %.1f fps, about %ld s left\n",
                frames_done, goal, progress.counting ? "of the show" : "play time", play, total,
                rate, left);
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

void progress_clear(void)
{
    if (progress.terminal && progress.shown) {
        fputs("\r\033[K", stderr);
        progress.shown = false;
    }
}

void progress_report_to(int fd) { progress.report_fd = fd; }

bool progress_frame_kept(long frame)
{
    if (progress.report_fd < 0)
        return true;
    char line[32];
    int length = snprintf(line, sizeof line, "%ld\n", frame);
    for (int done = 0; done < length;) {
        ssize_t written = write(progress.report_fd, line + done, std::size_t(length - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += int(written);
    }
    return true;
}
