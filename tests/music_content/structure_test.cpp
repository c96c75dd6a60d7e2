// The music's shape as the show relies on it: downbeats on the window times, each cut of the
// picture heard as a change of sound opened by an accent, the tempo of each section, and the
// spectrum band that drives sprite_b following the beat.
#include "decoded.h"
#include "music.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <kissfft/kiss_fftr.h>

namespace {
const Decoded &baked()
{
    static Decoded d;
    static bool loaded = decode_file(MUSIC_FILE, d);
    EXPECT_TRUE(loaded) << "cannot decode " << MUSIC_FILE;
    return d;
}

// Energy of the mono mix, one value per millisecond: all of it, or below about 150 Hz only
// (kick and bass).
std::vector<double> energy_of(bool low_only)
{
    const Decoded &d = baked();
    const double a = 1 - std::exp(-2 * 3.14159265358979323846 * 150 / 44100);
    const size_t hop = 44;
    std::vector<double> e;
    double s1 = 0, s2 = 0, sum = 0;
    for (size_t i = 0; i < d.left.size(); i++) {
        double x = 0.5 * (d.left[i] + d.right[i]);
        s1 += a * (x - s1);
        s2 += a * (s1 - s2);
        sum += low_only ? s2 * s2 : x * x;
        if ((i + 1) % hop == 0) {
            e.push_back(sum / hop);
            sum = 0;
        }
    }
    return e;
}

double ms_to_s(size_t ms)
{
    return ms * 44.0 / 44100;
}

size_t s_to_ms(double s)
{
    return static_cast<size_t>(s * 44100 / 44);
}

const double window_times[] = {10.0, 29.0, 52.0, 75.0, 86.0};

// Mean magnitude spectrum of the mono mix over [from, to) s in 1024-point Hann frames laid side
// by side, as log10 per bin.
std::vector<double> log_spectrum(const Decoded &d, double from, double to)
{
    const int size = 1024;
    kiss_fftr_cfg fft = kiss_fftr_alloc(size, 0, nullptr, nullptr);
    std::vector<float> frame(size);
    std::vector<kiss_fft_cpx> bins(size / 2 + 1);
    std::vector<double> sum(size / 2 + 1, 0.0);
    int frames = 0;
    for (long at = std::lround(from * 44100); at + size <= std::lround(to * 44100); at += size, frames++) {
        for (int i = 0; i < size; i++) {
            double w = 0.5 - 0.5 * std::cos(2 * 3.14159265358979323846 * i / size);
            frame[i] = static_cast<float>(0.5 * (d.left[at + i] + d.right[at + i]) * w);
        }
        kiss_fftr(fft, frame.data(), bins.data());
        for (size_t k = 0; k < sum.size(); k++) sum[k] += std::hypot(bins[k].r, bins[k].i);
    }
    kiss_fftr_free(fft);
    for (double &v : sum) v = std::log10(v / frames + 1e-12);
    return sum;
}

// How far the sound after `t` differs from the sound before it: the mean absolute difference of
// the spectra over [t - 3, t - 0.2] and [t + 0.2, t + 3] s, leaving out the accent itself.
double contrast_at(const Decoded &d, double t)
{
    std::vector<double> before = log_spectrum(d, t - 3, t - 0.2), after = log_spectrum(d, t + 0.2, t + 3);
    double sum = 0;
    for (size_t k = 0; k < before.size(); k++) sum += std::fabs(after[k] - before[k]);
    return sum / before.size();
}

// Energy of the mono mix in blocks of half a millisecond from `from` s on.
std::vector<double> fine_energy(const Decoded &d, double from, int blocks)
{
    const long block = 22;
    std::vector<double> e;
    for (long at = std::lround(from * 44100), k = 0; k < blocks; at += block, k++) {
        double sum = 0;
        for (long i = at; i < at + block; i++) {
            double x = 0.5 * (d.left[i] + d.right[i]);
            sum += x * x;
        }
        e.push_back(sum / block);
    }
    return e;
}
}

// Each section begins with a downbeat after a short break: the first moment the sound
// reaches a quarter of its height near the window time is the change.
TEST(MusicStructure, SectionsChangeOnTheWindowTimes)
{
    const std::vector<double> e = energy_of(false);
    for (double t : window_times) {
        size_t from = s_to_ms(t - 0.2), to = s_to_ms(t + 0.2);
        double top = 0;
        for (size_t k = from; k < to; k++) top = std::max(top, e[k]);
        size_t onset = from;
        while (onset < to && e[onset] < top / 4) onset++;
        EXPECT_NEAR(ms_to_s(onset), t, 0.020) << "section change at " << t << " s";
    }
}

// A viewer who sees the picture cut hears the music change: the seconds after each cut sound
// unlike the seconds before it (the same groove going on gives about 0.15).
TEST(MusicStructure, EachCutChangesTheSound)
{
    const Decoded &d = baked();
    for (double t : window_times) EXPECT_GE(contrast_at(d, t), 0.25) << "at " << t << " s";
}

// The downbeat on each cut is an accent: it starts within 2 ms of the cut out of the short
// break before it, and hits harder than the downbeat a bar later.
TEST(MusicStructure, EachCutLandsWithAnAccent)
{
    const Decoded &d = baked();
    for (int section = 1; section < music_section_count; section++) {
        double t = window_times[section - 1];
        std::vector<double> e = fine_energy(d, t - 0.05, 200);   // from 50 ms before to 50 ms after
        std::vector<double> next = fine_energy(d, t + music_sections[section].bar_length, 100);
        double top = *std::max_element(e.begin() + 100, e.end());
        size_t onset = 0;
        while (e[onset] < top / 4) onset++;
        EXPECT_NEAR(t - 0.05 + onset * 22 / 44100.0, t, 0.002) << "accent at " << t << " s";
        EXPECT_GT(top, 1.3 * *std::max_element(next.begin(), next.end())) << "accent at " << t << " s";
    }
}

// The beat's period in each section, from the autocorrelation of the low band's rises.
TEST(MusicStructure, EachSectionKeepsItsTempo)
{
    struct Case {
        const char *name;
        double from, to, beat;
    };
    const Case cases[] = {
        {"beat and bass", 10.2, 28.0, 1.9 / 4},
        {"full groove", 29.2, 51.0, 23.0 / 48},
        {"new progression", 52.2, 74.0, 23.0 / 48},
        {"climax", 75.2, 85.0, 11.0 / 24},
    };
    const std::vector<double> e = energy_of(true);
    for (const Case &c : cases) {
        size_t from = s_to_ms(c.from), to = s_to_ms(c.to);
        std::vector<double> rise;
        for (size_t k = from; k < to; k++) rise.push_back(std::max(0.0, e[k] - e[k - 1]));
        size_t best = 0;
        double best_score = -1;
        for (size_t lag = s_to_ms(0.3); lag <= s_to_ms(0.7); lag++) {
            double score = 0;
            for (size_t k = lag; k < rise.size(); k++) score += rise[k] * rise[k - lag];
            if (score > best_score) {
                best_score = score;
                best = lag;
            }
        }
        EXPECT_NEAR(ms_to_s(best), c.beat, 0.003) << c.name;
    }
}

// sprite_b grows by band 5: high just after each beat, low between beats.
TEST(MusicStructure, BandFivePulsesWithTheBeatFrom29To75Seconds)
{
    const Decoded &d = baked();
    double on_sum = 0, off_sum = 0;
    int beats = 0, pulsing = 0;
    for (int section : {2, 3}) {
        const Section &s = music_sections[section];
        for (int beat = 0; beat < s.bars * 4; beat++) {
            double t = music_beat_time(section, beat);
            double on = 0;
            for (double after = 0.01; after <= 0.05; after += 0.01)
                on = std::max(on, band_magnitude(d, std::lround((t + after) * 44100), 5));
            double off = band_magnitude(d, std::lround((t + 0.7 * s.bar_length / 4) * 44100), 5);
            on_sum += on;
            off_sum += off;
            beats++;
            if (on > 2 * off) pulsing++;
        }
    }
    ASSERT_EQ(beats, 96);
    EXPECT_GT(on_sum / beats, 0.12) << "too small a pulse to see";
    EXPECT_GT(on_sum, 4 * off_sum);
    EXPECT_GE(pulsing, beats * 95 / 100);
}
