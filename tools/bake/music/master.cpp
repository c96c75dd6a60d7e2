// The master bus: an integrated loudness meter (ITU-R BS.1770 K-weighting and gating), a
// look-ahead peak limiter, and the gain that brings the mix to its loudness under the ceiling.
#include "music.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {
constexpr double pi = 3.14159265358979323846;

// The two K-weighting stages, derived for any rate from their analogue prototypes.
void k_weighting(Biquad &shelf, Biquad &highpass)
{
    double k = std::tan(pi * 1681.974450955533 / music_rate);
    double q = 0.7071752369554196;
    double vh = std::pow(10.0, 3.999843853973347 / 20.0);
    double vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1 + k / q + k * k;
    shelf.b0 = (vh + vb * k / q + k * k) / a0;
    shelf.b1 = 2 * (k * k - vh) / a0;
    shelf.b2 = (vh - vb * k / q + k * k) / a0;
    shelf.a1 = 2 * (k * k - 1) / a0;
    shelf.a2 = (1 - k / q + k * k) / a0;

    k = std::tan(pi * 38.13547087602444 / music_rate);
    q = 0.5003270373238773;
    a0 = 1 + k / q + k * k;
    highpass.b0 = 1;
    highpass.b1 = -2;
    highpass.b2 = 1;
    highpass.a1 = 2 * (k * k - 1) / a0;
    highpass.a2 = (1 - k / q + k * k) / a0;
}

double block_loudness(double power)
{
    return power > 0 ? -0.691 + 10 * std::log10(power) : -1e9;
}


// Integrated loudness of the bus scaled by `scale` and, when given, by a gain per frame.
double loudness_of(const Bus &bus, const float *gain, double scale)
{
    const size_t segment = music_rate / 10;   // blocks of 400 ms overlap by 300 ms
    size_t frames = bus_frames(bus);
    size_t segments = frames / segment;
    std::vector<double> power(segments, 0.0);
    const std::vector<float> *channels[2] = {&bus.l, &bus.r};
    for (const std::vector<float> *ch : channels) {
        Biquad shelf, highpass;
        k_weighting(shelf, highpass);
        for (size_t s = 0; s < segments; s++) {
            double sum = 0;
            for (size_t i = s * segment; i < (s + 1) * segment; i++) {
                double x = (*ch)[i] * scale * (gain ? gain[i] : 1.0f);
                double y = biquad_step(highpass, biquad_step(shelf, x));
                sum += y * y;
            }
            power[s] += sum / segment;
        }
    }
    std::vector<double> blocks;
    for (size_t s = 0; s + 4 <= segments; s++)
        blocks.push_back((power[s] + power[s + 1] + power[s + 2] + power[s + 3]) / 4);

    auto gated_mean = [&](double gate) {
        double sum = 0;
        size_t count = 0;
        for (double p : blocks)
            if (block_loudness(p) > gate) {
                sum += p;
                count++;
            }
        return count ? sum / count : 0.0;
    };
    double relative_gate = block_loudness(gated_mean(-70.0)) - 10.0;
    return block_loudness(gated_mean(std::max(-70.0, relative_gate)));
}

std::vector<float> frame_peaks(const Bus &bus)
{
    std::vector<float> peak(bus_frames(bus));
    for (size_t i = 0; i < peak.size(); i++) peak[i] = std::max(std::fabs(bus.l[i]), std::fabs(bus.r[i]));
    return peak;
}

// The gain each frame needs is looked ahead by a running minimum and smoothed by a running
// mean of the same length, so it reaches its value at the peak without a step; it recovers
// slowly afterwards. The result never exceeds the gain any frame needs.
void limiter_gain(const std::vector<float> &peak, double scale, double ceiling,
                  std::vector<float> &gain, std::vector<float> &low)
{
    const size_t ahead = frame_at(0.005);
    const double recover = 1 - std::exp(-1.0 / (0.12 * music_rate));
    size_t frames = peak.size();
    gain.resize(frames);
    low.resize(frames);
    for (size_t i = 0; i < frames; i++) {
        double p = peak[i] * scale;
        gain[i] = p > ceiling ? static_cast<float>(ceiling / p) : 1.0f;
    }
    // running minimum over [i, i + ahead] with a monotone queue
    std::deque<size_t> queue;
    for (size_t j = 0; j < frames + ahead; j++) {
        if (j < frames) {
            while (!queue.empty() && gain[queue.back()] >= gain[j]) queue.pop_back();
            queue.push_back(j);
        }
        if (j >= ahead) {
            size_t i = j - ahead;
            while (queue.front() < i) queue.pop_front();
            low[i] = gain[queue.front()];
        }
    }
    // running mean over [i - ahead, i]; frames before the start count as 1
    double sum = static_cast<double>(ahead + 1);
    double g = 1.0;
    for (size_t i = 0; i < frames; i++) {
        sum += low[i] - (i >= ahead + 1 ? low[i - ahead - 1] : 1.0);
        g = std::min(sum / static_cast<double>(ahead + 1), g + (1 - g) * recover);
        // the running sum drifts by rounding; never let that push a peak past the ceiling
        g = std::min(g, static_cast<double>(gain[i]));
        gain[i] = static_cast<float>(g);
    }
}

void apply_gain(Bus &bus, const std::vector<float> &gain, double scale)
{
    for (size_t i = 0; i < bus_frames(bus); i++) {
        bus.l[i] = static_cast<float>(bus.l[i] * scale * gain[i]);
        bus.r[i] = static_cast<float>(bus.r[i] * scale * gain[i]);
    }
}
}

double master_loudness(const Bus &bus)
{
    return loudness_of(bus, nullptr, 1.0);
}

double master_peak(const Bus &bus)
{
    double peak = 0;
    for (float p : frame_peaks(bus)) peak = std::max(peak, static_cast<double>(p));
    return peak;
}

void master_limit(Bus &bus, double ceiling)
{
    std::vector<float> gain, low;
    limiter_gain(frame_peaks(bus), 1.0, ceiling, gain, low);
    apply_gain(bus, gain, 1.0);
}

void master_finish(Bus &bus, double ceiling_db)
{
    double ceiling = std::pow(10.0, ceiling_db / 20.0);
    std::vector<float> peak = frame_peaks(bus), gain, low;
    double scale = std::pow(10.0, (music_loudness - loudness_of(bus, nullptr, 1.0)) / 20.0);
    for (int pass = 0; pass < 3; pass++) {
        limiter_gain(peak, scale, ceiling, gain, low);
        scale *= std::pow(10.0, (music_loudness - loudness_of(bus, gain.data(), scale)) / 20.0);
    }
    limiter_gain(peak, scale, ceiling, gain, low);
    apply_gain(bus, gain, scale);
}
