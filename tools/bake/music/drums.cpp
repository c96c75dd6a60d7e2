// Synthesised drums: kick, snare, hats and crash, one hit per call.
#include "music.h"

#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;

// Ratios of the six square oscillators that give hats and crash their metallic ring.
constexpr double metal_hz[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};

// The seed depends only on the hit's frame and the drum's salt, so baking again gives the same
// noise, while hits on different frames differ. Zero is replaced because the generator in
// rng_noise would never leave it.
uint32_t seed_for(double when, uint32_t salt)
{
    uint32_t x = static_cast<uint32_t>(frame_at(when)) * 2654435761u ^ salt;
    return x ? x : 1;
}

// Frames past the end are dropped, so a hit may ring beyond the bus. A start that wrapped below
// zero is a huge index and is dropped too, until adding the loop counter brings it back to frame
// 0. Both channels must have the same length, as only the left is checked.
void add(Bus &out, size_t at, double l, double r)
{
    if (at < out.l.size()) {
        out.l[at] += static_cast<float>(l);
        out.r[at] += static_cast<float>(r);
    }
}

struct Metal {
    // Phases count in cycles from 0 to 1. The spread starts keep the six squares from all
    // switching together on the first frame.
    double phase[6] = {0, 0.13, 0.29, 0.41, 0.67, 0.83};
    double inc[6];
};

Metal metal_make(double scale)
{
    Metal m;
    // With a scale of 10 the lowest oscillator runs at 2053 Hz. Each increment must stay below 1,
    // because metal_step takes off at most one cycle per frame.
    for (int k = 0; k < 6; k++) m.inc[k] = metal_hz[k] * scale / music_rate;
    return m;
}

double metal_step(Metal &m)
{
    double sum = 0;
    for (int k = 0; k < 6; k++) {
        sum += m.phase[k] < 0.5 ? 1.0 : -1.0;
        m.phase[k] += m.inc[k];
        if (m.phase[k] >= 1) m.phase[k] -= 1;
    }
    return sum / 6;
}

// A cymbal's sound before its envelope: a metallic ring and noise, high-passed, the noise
// different in each channel.
struct Cymbal {
    Rng left, right;
    Biquad hpl, hpr;
    Metal bell;
};

Cymbal cymbal_make(double when, uint32_t salt, double highpass_hz)
{
    // The salt and its successor seed the two channels, so a caller's salt takes up two values.
    return {Rng{seed_for(when, salt)}, Rng{seed_for(when, salt + 1)}, biquad_highpass(highpass_hz, 0.6),
            biquad_highpass(highpass_hz, 0.6), metal_make(7.3)};
}

// The ring is stepped once and shared by both channels, which keeps it centred while the separate
// noises give width. Calling this more than once per frame would raise the ring's pitch.
void cymbal_step(Cymbal &c, double &l, double &r)
{
    double ring = 0.35 * metal_step(c.bell);
    l = biquad_step(c.hpl, ring + rng_noise(c.left));
    r = biquad_step(c.hpr, ring + rng_noise(c.right));
}
}

// A pitched body falling from 170 Hz to 46 Hz, a short knock that gives the spectrum's band 5
// its beat, and a click.
void drum_kick(Bus &out, double when, double vel, double knock_hz)
{
    size_t start = frame_at(when);
    size_t n = frame_at(0.5);
    Rng rng{seed_for(when, 0x6b69636b)};
    Svf click;
    svf_tune(click, 3500, 0.7);
    Decay fall = decay_make(0.032), rise = decay_make(0.0015), body_env = decay_make(0.26),
          knock_env = decay_make(0.1), tick_env = decay_make(0.004);
    for (size_t i = 0; i < n; i++) {
        double t = static_cast<double>(i) / music_rate;
        // Cycles so far, the integral of 46 + 124 * e^(-t / 0.032) Hz, which starts at 170 and
        // settles at 46. The 0.032 here must match the decay time of `fall`, or the pitch no
        // longer follows that curve.
        double sweep = 46 * t + 124 * 0.032 * (1 - decay_step(fall));
        // Rises from 0 within a few milliseconds to soften the onset of body and knock; the tick
        // is left out so that it stays sharp.
        double attack = 1 - decay_step(rise);
        double body = std::sin(2 * pi * sweep) * attack * decay_step(body_env);
        double knock = std::sin(2 * pi * knock_hz * t) * attack * decay_step(knock_env);
        double tick = svf_step(click, rng_noise(rng)).band * decay_step(tick_env);
        double x = body + 0.55 * knock + 0.5 * tick;
        // Dividing by tanh(1.4) maps 1 to 1, and louder sums flatten out below about 1.13.
        // Velocity comes afterwards, so soft hits are driven just as hard.
        x = std::tanh(1.4 * x) / std::tanh(1.4);
        add(out, start + i, x * vel, x * vel);
    }
}

// Two short sine tones form the shell, and a single noise source feeds both the band-passed rattle
// and the high-passed sizzle. The rattle decays slowest and makes the tail; half the level goes to
// `verb`.
void drum_snare(Bus &out, Bus &verb, double when, double vel)
{
    size_t start = frame_at(when);
    size_t n = frame_at(0.45);
    Rng rng{seed_for(when, 0x736e6172)};
    Svf band, air;
    svf_tune(band, 2200, 0.6);
    svf_tune(air, 6500, 0.7);
    Decay shell_env = decay_make(0.035), rattle_env = decay_make(0.11), sizzle_env = decay_make(0.05);
    for (size_t i = 0; i < n; i++) {
        double t = static_cast<double>(i) / music_rate;
        double noise = rng_noise(rng);
        double shell = (std::sin(2 * pi * 185 * t) + 0.6 * std::sin(2 * pi * 330 * t)) *
                       decay_step(shell_env);
        double rattle = svf_step(band, noise).band * decay_step(rattle_env);
        double sizzle = svf_step(air, noise).high * decay_step(sizzle_env);
        double x = vel * (0.55 * shell + 1.1 * rattle + 0.35 * sizzle);
        add(out, start + i, x, x);
        add(verb, start + i, 0.5 * x, 0.5 * x);
    }
}

void drum_hat(Bus &out, double when, double vel, bool open)
{
    size_t start = frame_at(when);
    double decay = open ? 0.2 : 0.028;
    // After seven decay times the level is e^-7, about 0.0009, so the cut is hardly heard: 1.4 s
    // for an open hat, about 0.2 s for a closed one.
    size_t n = frame_at(decay * 7);
    Rng rng{seed_for(when, open ? 0x6f686174u : 0x63686174u)};
    Biquad hp1 = biquad_highpass(7000, 0.7), hp2 = biquad_highpass(7000, 0.7);
    Metal ring = metal_make(10.0);
    Decay env = decay_make(decay);
    for (size_t i = 0; i < n; i++) {
        double x = 0.6 * metal_step(ring) + 0.5 * rng_noise(rng);
        // Two high-passes in series give a steeper slope than one, clearing out the oscillators'
        // lower partials.
        x = 0.6 * biquad_step(hp2, biquad_step(hp1, x)) * decay_step(env) * vel;
        add(out, start + i, 0.4 * x, 0.6 * x);
    }
}

void drum_crash(Bus &out, Bus &verb, double when, double vel)
{
    size_t start = frame_at(when);
    size_t n = frame_at(3.2);
    Cymbal cymbal = cymbal_make(when, 0x63726c31, 3800);
    Decay rise = decay_make(0.001), fall = decay_make(0.75);
    for (size_t i = 0; i < n; i++) {
        // One envelope serves both channels, so only the noise differs between left and right.
        double env = 0.22 * (1 - decay_step(rise)) * decay_step(fall) * vel;
        double l, r;
        cymbal_step(cymbal, l, r);
        l *= env;
        r *= env;
        add(out, start + i, l, r);
        add(verb, start + i, 0.4 * l, 0.4 * r);
    }
}

// The accent that opens a section beside the crash: a low boom falling from 110 Hz to 35 Hz
// under a short burst of dark noise, both at full height within a millisecond.
void drum_impact(Bus &out, Bus &verb, double when, double vel)
{
    size_t start = frame_at(when);
    size_t n = frame_at(2.4);
    Rng rng{seed_for(when, 0x696d7061)};
    Svf dark;
    svf_tune(dark, 900, 0.7);
    Decay fall = decay_make(0.14), rise = decay_make(0.0008), body_env = decay_make(0.55),
          burst_env = decay_make(0.07);
    double phase = 0;
    for (size_t i = 0; i < n; i++) {
        double attack = 1 - decay_step(rise);
        double body = std::sin(2 * pi * phase) * decay_step(body_env);
        // The pitch is summed frame by frame, from 35 + 75 = 110 Hz down towards 35. Advancing
        // after the sine is read makes the body start at zero.
        phase += (35 + 75 * decay_step(fall)) / music_rate;
        double burst = svf_step(dark, rng_noise(rng)).low * decay_step(burst_env);
        double x = std::tanh(1.3 * (body + 0.9 * burst) * attack) / std::tanh(1.3) * vel;
        add(out, start + i, x, x);
        add(verb, start + i, 0.3 * x, 0.3 * x);
    }
}

// Three quick bursts of band-passed noise and a short tail.
void drum_clap(Bus &out, Bus &verb, double when, double vel)
{
    size_t start = frame_at(when);
    size_t n = frame_at(0.35);
    Rng rng{seed_for(when, 0x636c6170)};
    Svf band;
    svf_tune(band, 1250, 1.4);
    const size_t burst = frame_at(0.009);
    for (size_t i = 0; i < n; i++) {
        double t = static_cast<double>(i) / music_rate;
        // The remainder restarts the envelope at 1 every 9 ms, three times over. From 27 ms on,
        // the tail starts at 1 again and fades with a time constant of 90 ms.
        double env = i < 3 * burst ? std::exp(-static_cast<double>(i % burst) / (0.0025 * music_rate))
                                   : std::exp(-(t - 3 * 0.009) / 0.09);
        double x = 1.6 * svf_step(band, rng_noise(rng)).band * env * vel;
        add(out, start + i, 0.55 * x, 0.45 * x);
        add(verb, start + i, 0.6 * x, 0.6 * x);
    }
}

// A ride: a bell ping over a bright metallic wash that rings longer than a hat.
void drum_ride(Bus &out, Bus &verb, double when, double vel)
{
    size_t start = frame_at(when);
    size_t n = frame_at(1.4);
    Rng rng{seed_for(when, 0x72696465)};
    Biquad hp1 = biquad_highpass(4500, 0.7), hp2 = biquad_highpass(4500, 0.7);
    Metal wash = metal_make(13.0);
    Decay wash_env = decay_make(0.32), bell_env = decay_make(0.22);
    for (size_t i = 0; i < n; i++) {
        double t = static_cast<double>(i) / music_rate;
        double x = biquad_step(hp2, biquad_step(hp1, 0.25 * metal_step(wash) + 0.6 * rng_noise(rng)));
        double bell = std::sin(2 * pi * 3150 * t) + 0.6 * std::sin(2 * pi * 4730 * t);
        // The bell joins after the high-passes, and its own shorter envelope lets the wash outlast
        // it.
        x = (0.45 * x * decay_step(wash_env) + 0.05 * bell * decay_step(bell_env)) * vel;
        add(out, start + i, 0.45 * x, 0.55 * x);
        add(verb, start + i, 0.25 * x, 0.25 * x);
    }
}

// A tom: a sine that drops a little to `hz` as it dies, and a soft stick.
void drum_tom(Bus &out, Bus &verb, double when, double vel, double hz, double pan)
{
    size_t start = frame_at(when);
    size_t n = frame_at(0.6);
    Rng rng{seed_for(when, 0x746f6d73)};
    Svf stick;
    svf_tune(stick, 2500, 0.8);
    Decay fall = decay_make(0.05), body_env = decay_make(0.18), stick_env = decay_make(0.006),
          rise = decay_make(0.001);
    double phase = 0;
    for (size_t i = 0; i < n; i++) {
        double attack = 1 - decay_step(rise);
        double x = std::sin(2 * pi * phase) * decay_step(body_env) +
                   0.3 * svf_step(stick, rng_noise(rng)).band * decay_step(stick_env);
        // Starts at 1.35 times `hz`, so a 100 Hz tom falls from 135 Hz.
        phase += hz * (1 + 0.35 * decay_step(fall)) / music_rate;
        x *= attack * vel;
        // A pan of 0 is left, 1 right and 0.5 gives each side half; the reverb send stays centred.
        add(out, start + i, x * (1 - pan), x * pan);
        add(verb, start + i, 0.35 * x, 0.35 * x);
    }
}

// A cymbal played backwards: swells for `length` seconds and stops dead at `end`.
void drum_reverse_crash(Bus &out, Bus &verb, double end, double length, double vel)
{
    size_t n = frame_at(length);
    // Wraps when the swell is longer than the time before `end`; add() then drops the frames
    // before 0 and the rest land in place.
    size_t start = frame_at(end) - n;
    Cymbal cymbal = cymbal_make(end, 0x72657631, 3000);
    const double stop = 0.003 * music_rate;
    for (size_t i = 0; i < n; i++) {
        double u = static_cast<double>(i) / static_cast<double>(n);
        // The cube keeps the swell low for long: halfway through it is at one eighth. The fmin
        // term fades the last 3 ms to avoid a click at the stop.
        double env = 0.2 * u * u * u * std::fmin(1.0, static_cast<double>(n - i) / stop) * vel;
        double l, r;
        cymbal_step(cymbal, l, r);
        l *= env;
        r *= env;
        add(out, start + i, l, r);
        add(verb, start + i, 0.3 * l, 0.3 * r);
    }
}
