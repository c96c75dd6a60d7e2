// The spectrum of what is heard: where a sine peaks, its height at full scale, and when it reads
// as zeros.
#include <algorithm>

#include "offline_session.h"

using SpectrumTest = OfflineSession;

static int loudest_band(const float *bands)
{
    // max_element gives the first of equal bands, so a spectrum of nothing but zeros reads as band
    // 0, which no case below expects.
    return int(std::max_element(bands, bands + FSOUND_SPECTRUM_BANDS) - bands);
}

TEST_F(SpectrumTest, AFullScaleSinePeaksAtItsBandNearOne)
{
    // The expected bands lie 44100 / 1024, about 43.07 Hz, apart whatever the stream's own rate:
    // 1000 / 43.07 is 23.2, so band 23, and 5000 / 43.07 is 116.1, so band 116. Counted at the
    // stream's own 48000 Hz, 1000 Hz would fall in band 21 instead.
    struct Case {
        int rate, channels;
        double frequency;
        int band;
    } cases[] = {{44100, 1, 1000, 23}, {44100, 1, 215, 5}, {48000, 2, 1000, 23},
                 {22050, 1, 215, 5}, {44100, 2, 5000, 116}, {44100, 3, 1000, 23}};
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz at " << c.rate);
        FSOUND_STREAM *stream = open({.rate = c.rate, .channels = c.channels, .seconds = 1.0,
                                      .frequency = c.frequency, .amplitude = 0.99});
        ASSERT_NE(stream, nullptr);
        FSOUND_Stream_Play(FSOUND_FREE, stream);
        fsound_offline_advance(0.5);
        const float *bands = FSOUND_DSP_GetSpectrum();
        EXPECT_EQ(loudest_band(bands), c.band);
        EXPECT_GT(bands[c.band], 0.9f);
        for (int i = 0; i < FSOUND_SPECTRUM_BANDS; i++)
            ASSERT_TRUE(bands[i] >= 0.0f && bands[i] <= 1.0f) << i << ": " << bands[i];
        // The default mode loops, so a stream left open would go on sounding under the next case's
        // sine.
        FSOUND_Stream_Close(stream);
    }
}

TEST_F(SpectrumTest, ReadsAsZerosWhenNothingIsHeardThroughIt)
{
    FSOUND_STREAM *stream = open({.seconds = 0.5, .frequency = 1000, .amplitude = 0.9},
                                 FSOUND_LOOP_OFF | FSOUND_LOADMEMORY);
    ASSERT_NE(stream, nullptr);
    auto silent = [] {
        const float *bands = FSOUND_DSP_GetSpectrum();
        return std::all_of(bands, bands + FSOUND_SPECTRUM_BANDS, [](float v) { return v == 0; });
    };
    EXPECT_TRUE(silent()) << "not active";
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    fsound_offline_advance(0.1);
    EXPECT_TRUE(silent()) << "active, not playing";
    FSOUND_Stream_Play(FSOUND_FREE, stream);
    fsound_offline_advance(0.1);
    EXPECT_FALSE(silent()) << "playing";
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 0);
    EXPECT_TRUE(silent()) << "switched off";
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    // Only 0.1 s of the 0.5 s stream has been played, so 0.6 s more runs past its end;
    // FSOUND_LOOP_OFF keeps it from starting again.
    fsound_offline_advance(0.6);
    EXPECT_TRUE(silent()) << "played to its end";
}
