// Oscillators, filters and noise shared by every instrument.
#include "music.h"

#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;
}

// A xorshift generator scaled to -1 to 1. The state must not be zero, as every later value would
// then be zero too.
float rng_noise(Rng &rng)
{
    uint32_t x = rng.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rng.state = x;
    return static_cast<float>(static_cast<int32_t>(x) * (1.0 / 2147483648.0));
}

void svf_tune(Svf &f, double cutoff, double q)
{
    // The tangent below grows without bound towards half the sample rate, so the cutoff stops
    // short of it. Only coefficients are set, so a running filter can be retuned without losing
    // its state.
    double limit = music_rate * 0.45;
    if (cutoff > limit) cutoff = limit;
    if (cutoff < 10) cutoff = 10;
    f.g = std::tan(pi * cutoff / music_rate);
    f.k = 1.0 / q;
    f.a1 = 1.0 / (1.0 + f.g * (f.g + f.k));
    f.a2 = f.g * f.a1;
    f.a3 = f.g * f.a2;
}

SvfOut svf_step(Svf &f, double x)
{
    double v3 = x - f.ic2;
    double v1 = f.a1 * f.ic1 + f.a2 * v3;
    double v2 = f.ic2 + f.a2 * f.ic1 + f.a3 * v3;
    f.ic1 = 2 * v1 - f.ic1;
    f.ic2 = 2 * v2 - f.ic2;
    // Low, band and high outputs come from the same step; the high one is what the input has left
    // after the other two.
    return {v2, v1, x - f.k * v1 - v2};
}

// Coefficients after the well-known audio EQ cookbook.
Biquad biquad_peak(double freq, double q, double gain_db)
{
    // Divided by 40 rather than 20 because the gain at the centre is a squared: 6 dB gives a of
    // about 1.41 and a peak of about 2.
    double a = std::pow(10.0, gain_db / 40.0);
    double w = 2 * pi * freq / music_rate;
    double alpha = std::sin(w) / (2 * q);
    double a0 = 1 + alpha / a;
    Biquad f;
    f.b0 = (1 + alpha * a) / a0;
    f.b1 = -2 * std::cos(w) / a0;
    f.b2 = (1 - alpha * a) / a0;
    f.a1 = -2 * std::cos(w) / a0;
    f.a2 = (1 - alpha / a) / a0;
    return f;
}

Biquad biquad_highpass(double freq, double q)
{
    double w = 2 * pi * freq / music_rate;
    double alpha = std::sin(w) / (2 * q);
    double c = std::cos(w);
    double a0 = 1 + alpha;
    Biquad f;
    // The three b coefficients sum to zero, which removes any constant offset.
    f.b0 = (1 + c) / 2 / a0;
    f.b1 = -(1 + c) / a0;
    f.b2 = (1 + c) / 2 / a0;
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

Biquad biquad_high_shelf(double freq, double q, double gain_db)
{
    double a = std::pow(10.0, gain_db / 40.0);
    double w = 2 * pi * freq / music_rate;
    double alpha = std::sin(w) / (2 * q);
    double c = std::cos(w);
    // The shelf leaves the lowest frequencies at gain 1 and brings the highest to a squared.
    double s = 2 * std::sqrt(a) * alpha;
    double a0 = (a + 1) - (a - 1) * c + s;
    Biquad f;
    f.b0 = a * ((a + 1) + (a - 1) * c + s) / a0;
    f.b1 = -2 * a * ((a - 1) + (a + 1) * c) / a0;
    f.b2 = a * ((a + 1) + (a - 1) * c - s) / a0;
    f.a1 = 2 * ((a - 1) - (a + 1) * c) / a0;
    f.a2 = ((a + 1) - (a - 1) * c - s) / a0;
    return f;
}

double biquad_step(Biquad &f, double x)
{
    double y = f.b0 * x + f.z1;
    // z1 must be updated first, since it needs the old z2.
    f.z1 = f.b1 * x - f.a1 * y + f.z2;
    f.z2 = f.b2 * x - f.a2 * y;
    return y;
}

double saw_step(double &phase, double inc)
{
    double t = phase;
    double y = 2 * t - 1;
    // polyBLEP smooths the wrap so the upper harmonics do not fold back
    if (t < inc) {
        double u = t / inc;
        y -= u + u - u * u - 1;
    } else if (t > 1 - inc) {
        double u = (t - 1) / inc;
        y -= u * u + u + u + 1;
    }
    phase += inc;
    // One subtraction is enough only while `inc` stays below 1.
    if (phase >= 1) phase -= 1;
    return y;
}

Decay decay_make(double seconds)
{
    // The level falls to 1/e, about 0.37, after `seconds`, which must be above zero.
    return {1.0, std::exp(-1.0 / (seconds * music_rate))};
}

double midi_hz(double note)
{
    // Note 69 is 440 Hz, and twelve more, 81, doubles it to 880.
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

Bus bus_make(double seconds)
{
    size_t n = frame_at(seconds);
    return Bus{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
}

size_t bus_frames(const Bus &bus)
{
    return bus.l.size();
}
