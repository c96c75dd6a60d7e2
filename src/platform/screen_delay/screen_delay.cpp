// The delay from a swap to the screen, learned from the frames the compositor says it showed:
// the middle of the spread of the last second's, so that one frame held long moves nothing.
// Stands on: the reports alone. A frame the compositor discards reports nothing, and so does a
// compositor that stops answering: after a second without three reports the delay goes back to
// 0, the play clock's own prediction, at the same bounded pace as any change, so a delay that
// jumps (another monitor, a switch to full screen) moves the play time smoothly.
#include "screen_delay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

static const double screen_delay_longest = 0.25;   // seconds: no screen holds a frame longer
static const double screen_delay_fresh = 1.0;      // seconds a report counts
static const int screen_delay_reports_needed = 3;
// Seconds of delay gained or lost a second: the play time runs at most 5 % fast or slow.
static const double screen_delay_slew = 0.05;

void screen_delay_report(ScreenDelay &delay, double at, double seconds)
{
    if (!(seconds >= 0.0 && seconds <= screen_delay_longest))
        return;
    delay.reports[size_t(delay.next)] = {at, seconds};
    delay.next = (delay.next + 1) % int(delay.reports.size());
    delay.count = std::min(delay.count + 1, int(delay.reports.size()));
}

static double screen_delay_target(const ScreenDelay &delay, double now)
{
    std::array<double, 15> fresh;
    int n = 0;
    for (int i = 0; i < delay.count; i++)
        if (now - delay.reports[size_t(i)].at <= screen_delay_fresh)
            fresh[size_t(n++)] = delay.reports[size_t(i)].delay;
    if (n < screen_delay_reports_needed)
        return 0.0;
    // The middle of the spread, not the median: a compositor that shows a frame one or two
    // refreshes after its swap, as the swap falls against its repaint, is then as near to the
    // one as to the other; one frame held long moves nothing.
    std::sort(fresh.begin(), fresh.begin() + n);
    return 0.5 * (fresh[size_t(n / 5)] + fresh[size_t(std::min(4 * n / 5, n - 1))]);
}

double screen_delay_at(ScreenDelay &delay, double now)
{
    double target = screen_delay_target(delay, now);
    double step = delay.given_at < 0.0 ? 0.0 : std::max(now - delay.given_at, 0.0) * screen_delay_slew;
    delay.given += std::clamp(target - delay.given, -step, step);
    delay.given_at = std::max(now, delay.given_at);
    return delay.given;
}

static std::mutex screen_delay_lock;
static ScreenDelay screen_delay_process;

static double screen_delay_clock(void)
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void screen_delay_shown(double seconds)
{
    std::lock_guard<std::mutex> hold(screen_delay_lock);
    screen_delay_report(screen_delay_process, screen_delay_clock(), seconds);
}

double screen_delay_now(void)
{
    std::lock_guard<std::mutex> hold(screen_delay_lock);
    return screen_delay_at(screen_delay_process, screen_delay_clock());
}
