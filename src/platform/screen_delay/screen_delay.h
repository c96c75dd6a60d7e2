// When a frame is seen, beyond the moment its swap returns: what the window layer learns from the
// compositor (on Wayland, wp_presentation's feedback), for the sound layer's play clock, which
// gives each frame the music heard while it is on the screen. Neither layer includes the other:
// both link this alone. Without reports (X11, Windows, a compositor that says nothing, the
// headless backends) the delay is 0 and the play clock keeps its own prediction.
#pragma once

#include <array>

// One frame that was shown: `delay` seconds after its swap returned, reported at `at`
// (monotonic seconds).
struct ScreenDelayReport {
    double at;
    double delay;
};

// What is known of the delay: the last reports, and the delay given out last, which moves
// towards what they say by at most screen_delay_slew seconds a second, so that the play time
// never jumps nor stands still as it changes.
struct ScreenDelay {
    std::array<ScreenDelayReport, 15> reports{};
    int count = 0;
    int next = 0;
    double given = 0.0;
    double given_at = -1.0;  // when `given` was last moved; below 0 before the first ask
};

// A shown frame's delay; one that no screen has (below 0 or beyond a quarter second) is dropped.
void screen_delay_report(ScreenDelay &delay, double at, double seconds);
// The delay at `now` (monotonic seconds, never less than at the last ask): the middle of the
// spread of the last second's reports (halfway from the fifth to the fifth from the top), once
// there are three of them, else 0; followed at a bounded pace.
double screen_delay_at(ScreenDelay &delay, double now);

// The process's own, on the monotonic clock: the window layer reports each shown frame, the play
// clock asks as the program reads the play time.
void screen_delay_shown(double seconds);
double screen_delay_now(void);
