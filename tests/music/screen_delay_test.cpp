// The delay from a swap to the screen, as the play clock learns it from a compositor's feedback:
// frames shown, discarded, a compositor gone silent, a delay that jumps. Whatever happens, the
// delay given moves at a bounded pace, so that the play time neither jumps nor stands still.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fsound_internal.h"
#include "screen_delay.h"

// 60 frames a second. A frame's delay in ms, or `none` when the compositor says nothing of it
// (discarded, or silent).
static const double none = -1.0;
static const double frame_period = 1.0 / 60.0;

struct Followed {
    std::vector<double> given;  // seconds, one a frame
    double fastest = 0.0;       // the largest change of the delay a second of time
};

static Followed follow(ScreenDelay &delay, const std::vector<double> &delays_ms, double start = 10.0)
{
    Followed followed;
    double last = screen_delay_at(delay, start);
    for (size_t k = 0; k < delays_ms.size(); k++) {
        double now = start + double(k + 1) * frame_period;
        if (delays_ms[k] != none)
            screen_delay_report(delay, now, delays_ms[k] / 1000.0);
        double given = screen_delay_at(delay, now);
        followed.fastest = std::max(followed.fastest, std::fabs(given - last) / frame_period);
        followed.given.push_back(given);
        last = given;
    }
    return followed;
}

static std::vector<double> frames(size_t count, double ms)
{
    return std::vector<double>(count, ms);
}

static std::vector<double> then(std::vector<double> first, const std::vector<double> &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(ScreenDelay, LearnsFollowsAndFallsBackAtABoundedPace)
{
    std::vector<double> every_third;
    for (int k = 0; k < 120; k++)
        every_third.push_back(k % 3 == 0 ? 16.4 : none);
    std::vector<double> one_wild = frames(120, 16.0);
    one_wild[100] = 120.0;
    // A compositor that shows one frame in three a refresh later than the others, as the swap
    // falls against its repaint: given halfway, a refresh's half from either.
    std::vector<double> one_or_two_refreshes;
    for (int k = 0; k < 120; k++)
        one_or_two_refreshes.push_back(k % 3 == 0 ? 33.3 : 16.7);
    std::vector<double> impossible;
    for (int k = 0; k < 120; k++)
        impossible.push_back(k % 2 ? -3.0 : 400.0);
    struct Case {
        const char *what;
        std::vector<double> delays_ms;
        double last_ms;  // the delay given at the end
    } cases[] = {
        {"no feedback at all", frames(120, none), 0.0},
        {"two frames are not enough", then(frames(2, 16.0), frames(60, none)), 0.0},
        {"every frame shown 16 ms after its swap", frames(120, 16.0), 16.0},
        {"two frames of three discarded", every_third, 16.4},
        {"a lone frame held long moves nothing", one_wild, 16.0},
        {"one or two refreshes: halfway", one_or_two_refreshes, 25.0},
        {"delays no screen has are dropped", impossible, 0.0},
        {"the compositor goes silent: back to none", then(frames(120, 16.0), frames(120, none)), 0.0},
        {"the delay jumps: followed", then(frames(120, 16.0), frames(120, 33.0)), 33.0},
        {"the delay falls: followed", then(frames(120, 33.0), frames(120, 8.0)), 8.0},
    };
    for (const Case &c : cases) {
        ScreenDelay delay;
        Followed followed = follow(delay, c.delays_ms);
        EXPECT_NEAR(followed.given.back() * 1000.0, c.last_ms, 0.01) << c.what;
        // At most 5 % of the time that passes: the play time runs 0.95 to 1.05 times as fast.
        EXPECT_LE(followed.fastest, 0.05 + 1e-9) << c.what;
    }
}

TEST(ScreenDelay, MovesOnlyAsTimeGoesOn)
{
    ScreenDelay delay;
    follow(delay, frames(120, 16.0));
    double given = screen_delay_at(delay, 12.0);
    // A clock read out of order moves nothing, and nor does a second ask at the same moment.
    EXPECT_EQ(screen_delay_at(delay, 11.0), given);
    EXPECT_EQ(screen_delay_at(delay, 12.0), given);
}

// VANTREL_AV_OFFSET_MS: how much later the picture comes than the sound, read as the device's
// clock starts; a bad value is said once and ignored.
TEST(AvOffset, IsReadWhenTheClockStartsAndABadValueIsSaidOnce)
{
    struct Case {
        const char *value;
        double later;
        bool said;
    } cases[] = {
        {"40", 0.040, false},     {"-120", -0.120, false}, {"0", 0.0, false},
        {"1000", 1.0, false},     {"-1000", -1.0, false},  {"1001", 0.0, true},
        {"12.5", 0.0, true},      {"ms", 0.0, true},       {"", 0.0, false},
    };
    bool said_before = false;
    for (const Case &c : cases) {
        setenv("VANTREL_AV_OFFSET_MS", c.value, 1);
        testing::internal::CaptureStderr();
        fsound_set_clock(0, true);
        fsound_set_clock(0, true);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_DOUBLE_EQ(fsound.clock.picture_later, c.later) << c.value;
        size_t lines = size_t(std::count(said.begin(), said.end(), '\n'));
        // Once in the process's life, however often the clock starts.
        EXPECT_EQ(lines, c.said && !said_before ? 1u : 0u) << c.value << ": " << said;
        if (c.said && !said_before) {
            EXPECT_NE(said.find("VANTREL_AV_OFFSET_MS=" + std::string(c.value) + " is not"),
                      std::string::npos) << said;
        }
        said_before |= c.said;
    }
    // Offline, nothing is seen later than it is heard.
    setenv("VANTREL_AV_OFFSET_MS", "40", 1);
    fsound_set_clock(0, false);
    EXPECT_DOUBLE_EQ(fsound.clock.picture_later, 0.0);
    unsetenv("VANTREL_AV_OFFSET_MS");
    fsound_set_clock(0, false);
}
