// Loudness and peaks of the baked file (measured by ffmpeg's EBU R128 scanner and by our own
// decoding), and the generator's own meter and limiter on small signals.
#include "decoded.h"
#include "music.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <regex>

namespace {
struct R128 {
    double integrated = NAN, sample_peak = NAN, true_peak = NAN;
};

// Runs ffmpeg's ebur128 filter over the file and reads its summary.
R128 ffmpeg_r128(const std::string &path)
{
    R128 r;
    std::string command = "ffmpeg -hide_banner -nostats -nostdin -i '" + path +
                          "' -af ebur128=peak=sample+true -f null - 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    std::string text;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) text += line;
    pclose(pipe);
    size_t summary = text.rfind("Summary:");
    if (summary == std::string::npos) return r;
    text = text.substr(summary);
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)"))) r.integrated = std::stod(m[1]);
    if (std::regex_search(text, m, std::regex(R"(Sample peak:\s+Peak:\s+(-?[0-9.]+) dBFS)")))
        r.sample_peak = std::stod(m[1]);
    if (std::regex_search(text, m, std::regex(R"(True peak:\s+Peak:\s+(-?[0-9.]+) dBFS)")))
        r.true_peak = std::stod(m[1]);
    return r;
}

const R128 &baked_r128()
{
    static R128 r = ffmpeg_r128(MUSIC_FILE);
    return r;
}

Bus sine_bus(double seconds, double hz, double left, double right)
{
    Bus b = bus_make(seconds);
    for (size_t i = 0; i < bus_frames(b); i++) {
        double x = std::sin(2 * 3.14159265358979323846 * hz * i / music_rate);
        b.l[i] = static_cast<float>(left * x);
        b.r[i] = static_cast<float>(right * x);
    }
    return b;
}
}

TEST(MusicLoudness, IntegratedAboutMinus14Lufs)
{
    const R128 &r = baked_r128();
    ASSERT_FALSE(std::isnan(r.integrated)) << "no ebur128 summary from ffmpeg";
    EXPECT_NEAR(r.integrated, -14.0, 1.0);
}

TEST(MusicLoudness, PeaksStayBelowMinusOneDbfs)
{
    const R128 &r = baked_r128();
    ASSERT_FALSE(std::isnan(r.sample_peak));
    ASSERT_FALSE(std::isnan(r.true_peak));
    EXPECT_LT(r.sample_peak, -1.0);
    EXPECT_LT(r.true_peak, -1.0);
}

TEST(MusicLoudness, NoSampleReachesFullScale)
{
    Decoded d;
    ASSERT_TRUE(decode_file(MUSIC_FILE, d));
    double peak = 0;
    size_t at_full_scale = 0;
    for (size_t i = 0; i < d.left.size(); i++)
        for (float x : {d.left[i], d.right[i]}) {
            peak = std::max(peak, static_cast<double>(std::fabs(x)));
            if (std::fabs(x) >= 32767.0f / 32768.0f) at_full_scale++;
        }
    EXPECT_EQ(at_full_scale, 0u);
    EXPECT_LT(20 * std::log10(peak), -1.0);
}

TEST(MusicLoudness, OwnMeterAgreesWithFfmpeg)
{
    Decoded d;
    ASSERT_TRUE(decode_file(MUSIC_FILE, d));
    Bus b{d.left, d.right};
    ASSERT_FALSE(std::isnan(baked_r128().integrated));
    EXPECT_NEAR(master_loudness(b), baked_r128().integrated, 0.3);
}

// A full-scale 1 kHz sine in both channels reads 0 LUFS; gating drops silence and parts more
// than 10 LU below the rest.
TEST(LoudnessMeter, ReadsKnownSignals)
{
    struct Case {
        const char *what;
        double first_amplitude, second_amplitude;   // two halves of 10 s each
        bool both_channels;
        double lufs;
    };
    const Case cases[] = {
        {"full scale, both channels", 1.0, 1.0, true, 0.0},
        {"-20 dBFS, both channels", 0.1, 0.1, true, -20.0},
        {"full scale, left only", 1.0, 1.0, false, -3.01},
        {"tone then silence", 0.1, 0.0, true, -20.0},
        {"tone then a part 30 dB lower", 0.1, 0.1 * std::pow(10.0, -1.5), true, -20.0},
    };
    for (const Case &c : cases) {
        Bus b = sine_bus(20.0, 997, 1.0, c.both_channels ? 1.0 : 0.0);
        for (size_t i = bus_frames(b) / 2; i < bus_frames(b); i++) {
            b.l[i] *= static_cast<float>(c.second_amplitude);
            b.r[i] *= static_cast<float>(c.second_amplitude);
        }
        for (size_t i = 0; i < bus_frames(b) / 2; i++) {
            b.l[i] *= static_cast<float>(c.first_amplitude);
            b.r[i] *= static_cast<float>(c.first_amplitude);
        }
        EXPECT_NEAR(master_loudness(b), c.lufs, 0.1) << c.what;
    }
}

TEST(Limiter, HoldsTheCeilingAndLeavesQuietPartsAlone)
{
    const double ceiling = std::pow(10.0, -3.0 / 20.0);
    // quiet tone, a burst of 12 dB over the ceiling at 1 s, quiet again
    Bus b = sine_bus(3.0, 220, 0.3, 0.3);
    Bus original = b;
    for (size_t i = frame_at(1.0); i < frame_at(1.05); i++) {
        b.l[i] *= 8.0f;
        b.r[i] *= -8.0f;
    }
    master_limit(b, ceiling);
    EXPECT_LE(master_peak(b), ceiling + 1e-6);
    // well before the burst and after the recovery nothing changed
    for (double t : {0.5, 0.98, 2.5, 2.9})
        for (size_t i = frame_at(t); i < frame_at(t) + 200; i++)
            ASSERT_NEAR(b.l[i], original.l[i], 1e-4) << t;
    // the burst is held at the ceiling, not crushed below it
    Bus burst{std::vector<float>(b.l.begin() + frame_at(1.0), b.l.begin() + frame_at(1.05)),
              std::vector<float>(b.r.begin() + frame_at(1.0), b.r.begin() + frame_at(1.05))};
    EXPECT_GT(master_peak(burst), 0.9 * ceiling);
}

TEST(Limiter, FinishBringsAMixToItsLoudnessUnderTheCeiling)
{
    Bus b = sine_bus(6.0, 440, 0.05, 0.05);
    // sharp peaks on top, as drums give
    for (size_t i = 0; i < bus_frames(b); i += music_rate / 2)
        for (size_t k = 0; k < 200 && i + k < bus_frames(b); k++) b.l[i + k] += 0.6f;
    master_finish(b, -3.0);
    EXPECT_NEAR(master_loudness(b), music_loudness, 0.2);
    EXPECT_LE(20 * std::log10(master_peak(b)), -3.0 + 1e-4);
}
