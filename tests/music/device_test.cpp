// The program's output with no sound device to open (forced here, as on the build machines): the
// silent output must consume the music in real time on its own thread, say so once, call the
// callbacks from that thread, and stop cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "fsound.h"
#include "ogg_fixture.h"

static std::atomic<int> ends{0};

static signed char count_end(FSOUND_STREAM *, void *name, int, void *)
{
    if (!name)
        ends++;
    return 1;
}

TEST(SilentOutput, PlaysTheMusicThroughItsLoopsAndStopsCleanly)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(FSOUND_Init(44100, 32, 0), 1);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("playing silently"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    std::vector<unsigned char> bytes = make_ogg({.seconds = 0.25, .frequency = 1000});
    FSOUND_STREAM *stream = FSOUND_Stream_Open(reinterpret_cast<const char *>(bytes.data()),
                                               FSOUND_LOOP_NORMAL | FSOUND_LOADMEMORY, 0,
                                               int(bytes.size()));
    ASSERT_NE(stream, nullptr);
    FSOUND_Stream_SetEndCallback(stream, count_end, nullptr);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    ASSERT_GE(FSOUND_Stream_Play(FSOUND_FREE, stream), 0);

    // No timing here: only that the music moves on and loops, however slowly the machine runs.
    int last = 0, back = 0, seen_playing = 0;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ends < 2 && std::chrono::steady_clock::now() < give_up) {
        int time = FSOUND_Stream_GetTime(stream);
        back += time < last;
        seen_playing += time > 0;
        last = time;
        FSOUND_DSP_GetSpectrum();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(ends.load(), 2);
    EXPECT_GT(seen_playing, 0);
    EXPECT_LE(back, ends.load()) << "play time runs back only at a wrap";

    EXPECT_EQ(FSOUND_Stream_Close(stream), 1);
    FSOUND_Close();
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), 0);
}
