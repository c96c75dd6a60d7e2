// The play clock: which frame of the timeline (the frames handed to the output since FSOUND_Init)
// is heard now, and which will be heard when the picture the program is drawing is seen.
// Stands on: the monotonic clock, the output's reports (a bound at every pull, and the sound
// server's own measure where the output has one) and the times at which the program reads the
// play time. A sound card plays at a steady rate, so the heard frame is a straight line through
// the reports; a late pull lags more than it should and never sets the line. A program draws a
// frame from the play time it reads, then shows it: a frame is seen from the next frame's first
// read until the one after, and the play time it reads is the music heard in the middle of that
// span. Where the window layer learns that the screen shows a frame later than its swap returns
// (screen_delay.h: a compositor's feedback), the frame is seen that much later; and
// VANTREL_AV_OFFSET_MS moves the picture against the sound by what no one can measure (a
// television's processing, a receiver's delay). Leaves out: the offline output, where what is
// handed is heard at once and play time stays exactly the time pulled.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fsound_internal.h"
#include "screen_delay.h"

// After the sound server ran dry the music is heard later than before: the clock follows within
// half a second.
static const size_t fsound_bounds_kept = 64;
static const size_t fsound_measures_kept = 5;
static const double fsound_bound_span = 0.5;     // seconds of bounds taken together
static const double fsound_measure_span = 1.0;   // seconds without a measure before bounds count
static const double fsound_lead_most = 0.25;     // seconds
static const int fsound_av_offset_most = 1000;   // milliseconds either way

// VANTREL_AV_OFFSET_MS=N: the picture N ms later against the sound (negative: earlier); 0 when
// unset, and when not a whole number within the bounds, which is said once.
static double fsound_av_offset_setting(void)
{
    const char *text = getenv("VANTREL_AV_OFFSET_MS");
    if (!text || !*text)
        return 0.0;
    char *end;
    long ms = strtol(text, &end, 10);
    if (*end || ms < -fsound_av_offset_most || ms > fsound_av_offset_most) {
        static bool said;
        if (!said)
            fsound_report("FSOUND",
                          "VANTREL_AV_OFFSET_MS=%s is not a whole number of milliseconds from %d "
                          "to %d: ignored",
                          text, -fsound_av_offset_most, fsound_av_offset_most);
        said = true;
        return 0.0;
    }
    return ms / 1000.0;
}

void fsound_set_clock(int lag, bool clocked)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    FsoundClock &clock = fsound.clock;
    clock = FsoundClock{};
    clock.lag = std::max(lag, 0);
    clock.clocked = clocked;
    clock.pulls_bound = clocked;
    clock.base = fsound_monotonic_seconds();
    clock.picture_later = clocked ? fsound_av_offset_setting() : 0.0;
    // The spectrum looks back one window from what is heard or seen: up to a few tenths of a
    // second behind the last frame handed out, and as much again as the picture is held back.
    fsound_spectrum_reset(32768 + int(std::max(clock.picture_later, 0.0) * fsound.rate));
}

void fsound_clock_source(int lag, bool pulls_bound, bool silent)
{
    FsoundClock &clock = fsound.clock;
    clock.lag = std::max(lag, 0);
    clock.pulls_bound = pulls_bound;
    clock.silent = silent;
    clock.bounds.clear();
    clock.measured.clear();
    clock.last_pull_at = -1e300;
}

static void fsound_keep(std::vector<FsoundHeardReport> &reports, size_t most, FsoundHeardReport report)
{
    if (reports.size() >= most)
        reports.erase(reports.begin());
    reports.push_back(report);
}

static FsoundHeardReport fsound_report_of(int64_t frame, double at)
{
    double since = at - fsound.clock.base;
    return {since, double(frame) - since * fsound.rate};
}

void fsound_clock_pulled(int64_t first, int frames, double at)
{
    FsoundClock &clock = fsound.clock;
    if (!clock.clocked || !clock.pulls_bound)
        return;
    // A pull that follows the one before at once was not asked for by the device making room
    // (an output that takes two blocks at a time, or one catching up): it says nothing of what
    // the device holds.
    bool prompted = at - clock.last_pull_at >= 0.5 * frames / fsound.rate;
    clock.last_pull_at = at;
    if (prompted)
        fsound_keep(clock.bounds, fsound_bounds_kept, fsound_report_of(first - clock.lag, at));
}

void fsound_clock_measured(int64_t frame, double at)
{
    if (fsound.clock.clocked)
        fsound_keep(fsound.clock.measured, fsound_measures_kept, fsound_report_of(frame, at));
}

bool fsound_clock_offset(const FsoundClock &clock, double &offset)
{
    double newest_bound = clock.bounds.empty() ? -1e300 : clock.bounds.back().at;
    if (!clock.measured.empty() && clock.measured.back().at >= newest_bound - fsound_measure_span) {
        std::vector<double> offsets;
        for (const FsoundHeardReport &report : clock.measured)
            offsets.push_back(report.offset);
        std::nth_element(offsets.begin(), offsets.begin() + long(offsets.size() / 2), offsets.end());
        offset = offsets[offsets.size() / 2];
        return true;
    }
    if (clock.bounds.empty())
        return false;
    offset = -1e300;
    for (const FsoundHeardReport &report : clock.bounds)
        if (report.at >= newest_bound - fsound_bound_span)
            offset = std::max(offset, report.offset);
    return true;
}

bool fsound_heard_line(const FsoundClock &clock, double now, int rate, double &frame)
{
    double offset;
    if (!clock.clocked || !fsound_clock_offset(clock, offset))
        return false;
    frame = (now - clock.base) * rate + offset;
    return true;
}

int64_t fsound_heard_estimate(const FsoundClock &clock, int64_t handed, double now, int rate)
{
    double heard;
    if (!fsound_heard_line(clock, now, rate, heard))
        return std::max<int64_t>(handed - clock.lag, 0);
    // Nothing can be heard beyond what was handed, unless nothing is heard at all.
    double most = clock.silent ? std::max(heard, 0.0) : double(handed);
    return static_cast<int64_t>(std::clamp(std::floor(heard), 0.0, most));
}

static void fsound_recent_add(FsoundRecent &recent, double value)
{
    recent.values[size_t(recent.next)] = value;
    recent.next = (recent.next + 1) % int(recent.values.size());
    recent.count = std::min(recent.count + 1, int(recent.values.size()));
}

static double fsound_recent_median(const FsoundRecent &recent)
{
    if (recent.count == 0)
        return 0.0;
    std::array<double, 15> sorted = recent.values;
    std::sort(sorted.begin(), sorted.begin() + recent.count);
    return sorted[size_t(recent.count / 2)];
}

void fsound_frame_read(FsoundFrameTimes &frames, double now)
{
    // A program reads the play time once or twice a frame, and a frame that draws nothing (the
    // show's boundaries between parts) passes in under a millisecond, to be taken as one with
    // its neighbour. More reads than three frames make, taken as one frame, mean that frames
    // have become much shorter than those remembered (the first frames of a show can take a
    // second each): those say nothing of the frames now, and are forgotten.
    if (frames.reads > 6)
        frames = FsoundFrameTimes{};
    if (frames.last_read < 0.0) {
        frames.frame_start = now;
        frames.reads = 1;
    } else {
        // Reads within one frame come close together; between frames lies the drawing.
        double gap = std::max(0.001, 0.25 * fsound_recent_median(frames.periods));
        if (now - frames.last_read > gap) {
            fsound_recent_add(frames.delays, now - frames.last_read);
            fsound_recent_add(frames.periods, now - frames.frame_start);
            frames.frame_start = now;
            frames.reads = 1;
        } else {
            frames.reads++;
        }
    }
    frames.last_read = now;
}

double fsound_frame_lead(const FsoundFrameTimes &frames)
{
    if (frames.delays.count < 3)
        return 0.0;
    double lead = fsound_recent_median(frames.delays) + 0.5 * fsound_recent_median(frames.periods);
    return std::min(lead, fsound_lead_most);
}

int64_t fsound_heard_frame(void)
{
    FsoundClock &clock = fsound.clock;
    double now = clock.clocked ? fsound_monotonic_seconds() : 0.0;
    int64_t heard = fsound_heard_estimate(clock, fsound.handed, now, fsound.rate);
    clock.last_heard = std::max(heard, clock.last_heard);
    return clock.last_heard;
}

int64_t fsound_seen_frame(bool read)
{
    FsoundClock &clock = fsound.clock;
    int64_t heard = fsound_heard_frame();
    if (!clock.clocked)
        return heard;
    if (read)
        fsound_frame_read(clock.frames, fsound_monotonic_seconds());
    clock.screen_delay = screen_delay_now();
    double lead = fsound_frame_lead(clock.frames) + clock.screen_delay - clock.picture_later;
    int64_t seen = std::max<int64_t>(heard + std::llround(lead * fsound.rate), 0);
    clock.last_seen = std::max(seen, clock.last_seen);
    return clock.last_seen;
}

int64_t fsound_spectrum_frame(void)
{
    // Before the first read, and whenever the picture is not later than the sound, what is
    // heard is the least the picture shows.
    const FsoundClock &clock = fsound.clock;
    int64_t heard = fsound_heard_frame() - std::llround(std::max(clock.picture_later, 0.0) * fsound.rate);
    return std::min(std::max(heard, clock.last_seen), fsound.handed);
}

void fsound_clock_log(int64_t seen, int time)
{
    static FILE *log = nullptr;
    static bool looked = false;
    if (!looked) {
        looked = true;
        const char *path = getenv("VANTREL_CLOCK_LOG");
        if (path && *path && !(log = fopen(path, "w")))
            fsound_report("FSOUND", "cannot write the clock log %s", path);
        if (log)
            setvbuf(log, nullptr, _IOLBF, 0);
    }
    if (!log)
        return;
    const FsoundClock &clock = fsound.clock;
    fprintf(log, "read %.6f heard %lld lead %.5f seen %lld time %d handed %lld measures %zu bounds %zu "
                 "screen %.5f\n",
            clock.frames.last_read, static_cast<long long>(clock.last_heard),
            fsound_frame_lead(clock.frames), static_cast<long long>(seen), time,
            static_cast<long long>(fsound.handed), clock.measured.size(), clock.bounds.size(),
            clock.screen_delay);
}
