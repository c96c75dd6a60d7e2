// Shared effects: a Schroeder-style stereo reverb, a ping-pong echo and the sidechain curve.
#include "music.h"

#include <cmath>

namespace {
// Comb and allpass lengths in samples at 44100 Hz; the right channel is a little longer.
constexpr int comb_length[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int allpass_length[4] = {556, 441, 341, 225};
constexpr int stereo_spread = 23;

// A circular delay line: `at` marks the oldest sample, which is read and then overwritten, so the
// line's size is the delay. `store` holds the state of the low-pass in the feedback path.
struct Comb {
    std::vector<float> line;
    size_t at = 0;
    double store = 0;
};

struct Allpass {
    std::vector<float> line;
    size_t at = 0;
};

// Returns the sample written one full line ago, so the input is first heard after the delay. A
// larger `damp` makes highs die faster than lows on each trip.
double comb_step(Comb &c, double x, double feedback, double damp)
{
    double y = c.line[c.at];
    c.store = y * (1 - damp) + c.store * damp;
    c.line[c.at] = static_cast<float>(x + c.store * feedback);
    if (++c.at == c.line.size()) c.at = 0;
    return y;
}

// Smears the echoes in time. The line must not be empty.
double allpass_step(Allpass &a, double x)
{
    double held = a.line[a.at];
    a.line[a.at] = static_cast<float>(x + held * 0.5);
    if (++a.at == a.line.size()) a.at = 0;
    return held - x;
}

// Sums eight parallel combs, then runs that through four allpasses in series. It adds to `out`,
// which must be at least as long as `in`; a tail past the end is cut.
void reverb_channel(const std::vector<float> &in, std::vector<float> &out, int extra,
                    double room, double damp, double wet)
{
    Comb combs[8];
    Allpass passes[4];
    for (int k = 0; k < 8; k++) combs[k].line.assign(comb_length[k] + extra, 0.0f);
    for (int k = 0; k < 4; k++) passes[k].line.assign(allpass_length[k] + extra, 0.0f);
    // Stays below 1 for `room` up to 1, so the loops decay: 0.82 gives about 0.93, and 1 gives
    // 0.98.
    double feedback = 0.7 + 0.28 * room;
    for (size_t i = 0; i < in.size(); i++) {
        double x = in[i] * 0.015;
        double y = 0;
        for (Comb &c : combs) y += comb_step(c, x, feedback, damp);
        for (Allpass &a : passes) y = allpass_step(a, y);
        out[i] += static_cast<float>(y * wet);
    }
}
}

void effect_reverb(const Bus &send, Bus &out, double room, double damp, double wet)
{
    // both channels hear the mono sum, as a hall does; the spread decorrelates them
    std::vector<float> mono(send.l.size());
    for (size_t i = 0; i < mono.size(); i++) mono[i] = 0.5f * (send.l[i] + send.r[i]);
    reverb_channel(mono, out.l, 0, room, damp, wet);
    reverb_channel(mono, out.r, stereo_spread, room, damp, wet);
}

void effect_echo(const Bus &send, Bus &out, double delay, double feedback, double wet)
{
    // Must come to at least one frame, because the loop reads the lines before it wraps `at`.
    size_t d = frame_at(delay);
    std::vector<float> left(d, 0.0f), right(d, 0.0f);
    Svf tone_l, tone_r;
    svf_tune(tone_l, 3200, 0.7);
    svf_tune(tone_r, 3200, 0.7);
    size_t at = 0;
    for (size_t i = 0; i < send.l.size(); i++) {
        double dl = left[at], dr = right[at];
        // ping-pong: each side feeds the other, so repeats alternate left and right
        left[at] = static_cast<float>(0.5 * (send.l[i] + send.r[i]) + svf_step(tone_r, dr).low * feedback);
        // The input enters only on the left, so a sound returns left after d frames, right after
        // 2d at `feedback` strength, then left again, duller each time.
        right[at] = static_cast<float>(svf_step(tone_l, dl).low * feedback);
        out.l[i] += static_cast<float>(dl * wet);
        out.r[i] += static_cast<float>(dr * wet);
        if (++at == d) at = 0;
    }
}

std::vector<float> effect_duck_curve(size_t frames, const std::vector<double> &kicks,
                                     const std::vector<double> &depths)
{
    std::vector<float> gain(frames, 1.0f);
    size_t span = frame_at(0.45);
    for (size_t k = 0; k < kicks.size(); k++) {
        size_t start = frame_at(kicks[k]);
        for (size_t i = 0; i < span && start + i < frames; i++) {
            double t = static_cast<double>(i) / music_rate;
            // Falls over about 4 ms to avoid a click, then recovers over 120 ms. The dip peaks
            // near 14 ms at 0.86 of the depth, so 0.5 takes the gain to about 0.57.
            double dip = depths[k] * (1 - std::exp(-t / 0.004)) * std::exp(-t / 0.12);
            float g = static_cast<float>(1 - dip);
            // Where dips overlap the lower gain wins; they don't multiply.
            if (g < gain[start + i]) gain[start + i] = g;
        }
    }
    return gain;
}
