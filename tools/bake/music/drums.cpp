// Synthesised drums: kick, snare, hats and crash, one hit per call.
#include "music.h"

#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;

// Ratios of the six square oscillators that give hats and crash their metallic ring.
constexpr double metal_hz[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};

uint32_t seed_for(double when, uint32_t salt)
{
    uint32_t x = static_cast<uint32_t>(frame_at(when)) * 2654435761u ^ salt;
    return x ? x : 1;
}

void add(Bus &out, size_t at, double l, double r)
{
    if (at < out.l.size()) {
        out.l[at] += static_cast<float>(l);
        out.r[at] += static_cast<float>(r);
    }
}

struct Metal {
    double phase[6] = {0, 0.13, 0.29, 0.41, 0.67, 0.83};
    double inc[6];
};

Metal metal_make(double scale)
{
    Metal m;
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
        double sweep = 46 * t + 124 * 0.032 * (1 - decay_step(fall));
        double attack = 1 - decay_step(rise);
        double body = std::sin(2 * pi * sweep) * attack * decay_step(body_env);
        double knock = std::sin(2 * pi * knock_hz * t) * attack * decay_step(knock_env);
        double tick = svf_step(click, rng_noise(rng)).band * decay_step(tick_env);
        double x = body + 0.55 * knock + 0.5 * tick;
        x = std::tanh(1.4 * x) / std::tanh(1.4);
        add(out, start + i, x * vel, x * vel);
    }
}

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
    size_t n = frame_at(decay * 7);
    Rng rng{seed_for(when, open ? 0x6f686174u : 0x63686174u)};
    Biquad hp1 = biquad_highpass(7000, 0.7), hp2 = biquad_highpass(7000, 0.7);
    Metal ring = metal_make(10.0);
    Decay env = decay_make(decay);
    for (size_t i = 0; i < n; i++) {
        double x = 0.6 * metal_step(ring) + 0.5 * rng_noise(rng);
        x = 0.6 * biquad_step(hp2, biquad_step(hp1, x)) * decay_step(env) * vel;
        add(out, start + i, 0.4 * x, 0.6 * x);
    }
}

void drum_crash(Bus &out, Bus &verb, double when, double vel)
{
    size_t start = frame_at(when);
    size_t n = frame_at(3.2);
    Rng left{seed_for(when, 0x63726c31)}, right{seed_for(when, 0x63726c32)};
    Biquad hpl = biquad_highpass(3800, 0.6), hpr = biquad_highpass(3800, 0.6);
    Metal bell = metal_make(7.3);
    Decay rise = decay_make(0.001), fall = decay_make(0.75);
    for (size_t i = 0; i < n; i++) {
        double env = 0.22 * (1 - decay_step(rise)) * decay_step(fall);
        double ring = 0.35 * metal_step(bell);
        double l = biquad_step(hpl, ring + rng_noise(left)) * env * vel;
        double r = biquad_step(hpr, ring + rng_noise(right)) * env * vel;
        add(out, start + i, l, r);
        add(verb, start + i, 0.4 * l, 0.4 * r);
    }
}
