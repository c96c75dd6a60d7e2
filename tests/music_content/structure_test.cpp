// The music's shape as the show relies on it: downbeats on the window times, the tempo of each
// section, and the spectrum band that drives sprite_b following the beat.
#include "decoded.h"
#include "music.h"

#include <cmath>
#include <gtest/gtest.h>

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
}

// Each section begins with a downbeat after a short break: the first moment the sound
// reaches a quarter of its height near the window time is the change.
TEST(MusicStructure, SectionsChangeOnTheWindowTimes)
{
    const double window_times[] = {10.0, 29.0, 52.0, 75.0, 86.0};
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
