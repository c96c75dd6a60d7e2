// The program's output. With no sound device to open (forced here, as on the build machines), the
// stand-in must consume the music in real time on its own thread, say so once, call the callbacks
// from that thread, and stop cleanly. With a card that stalls or goes away, the music must go on
// and the card join in again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "fsound.h"
#include "fsound_internal.h"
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

// A sound card of the test's own: a thread that takes a block whenever the card would, and that
// the test can make stall, vanish, and come back.
static struct {
    std::atomic<bool> pulling{true};
    std::atomic<bool> alive{true};
    std::atomic<bool> opens{true};
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::atomic<int> rejoins{0};
    std::thread thread;
} card;

static void card_run(int rate)
{
    std::vector<short> block(2048);
    auto start = std::chrono::steady_clock::now();
    for (int64_t count = 0; !card.stop; count++) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(count * 1024 * 1000000 / rate));
        if (!card.pulling || !card.alive) {
            // A card that takes nothing for a while starts afresh when it takes again.
            start = std::chrono::steady_clock::now();
            count = -1;
            continue;
        }
        bool rejoined = false;
        fsound_device_pull(block.data(), 1024, fsound_monotonic_seconds(), rejoined);
        card.rejoins += rejoined;
    }
}

static bool card_open(int rate, std::string &reason)
{
    if (!card.opens) {
        reason = "not there";
        return false;
    }
    card.alive = true;
    card.stop = false;
    fsound_device_clock(1024, true);
    card.thread = std::thread(card_run, rate);
    card.opened++;
    return true;
}

static void card_close(void)
{
    card.stop = true;
    if (card.thread.joinable())
        card.thread.join();
}

static bool card_alive(void)
{
    return card.alive;
}

static const FsoundBackend test_card = {"test card", card_open, card_close, card_alive};

class DeviceOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        fsound_backend_only = &test_card;
        card.pulling = card.alive = card.opens = true;
        card.opened = card.rejoins = 0;
        testing::internal::CaptureStderr();
        ASSERT_EQ(FSOUND_Init(44100, 32, 0), 1);
        bytes = make_ogg({.seconds = 30.0, .frequency = 440});
        stream = FSOUND_Stream_Open(reinterpret_cast<const char *>(bytes.data()),
                                    FSOUND_LOOP_NORMAL | FSOUND_LOADMEMORY, 0, int(bytes.size()));
        ASSERT_NE(stream, nullptr);
        ASSERT_GE(FSOUND_Stream_Play(FSOUND_FREE, stream), 0);
    }
    void TearDown() override { finish(); }
    // Stops the sound system; what the layer said is then in `said`.
    void finish()
    {
        if (finished)
            return;
        finished = true;
        FSOUND_Close();
        said = testing::internal::GetCapturedStderr();
        fsound_backend_only = nullptr;
    }

    // Waits, reading the play time as a program does, until the music has moved `ms` on from
    // here; false when it has not after a long while. The play time never goes back.
    bool moves_on(int ms)
    {
        int from = FSOUND_Stream_GetTime(stream), last = from;
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < give_up) {
            int time = FSOUND_Stream_GetTime(stream);
            went_back += time < last;
            last = time;
            if (time >= from + ms)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::vector<unsigned char> bytes;
    FSOUND_STREAM *stream = nullptr;
    int went_back = 0;
    std::string said;
    bool finished = false;
};

// A suspended sink or a stalled server: the card takes nothing, the music goes on all the same,
// and the card joins in again where the music is then.
TEST_F(DeviceOutput, GoesOnWhileTheCardTakesNothingAndRejoins)
{
    ASSERT_TRUE(moves_on(200));
    card.pulling = false;
    EXPECT_TRUE(moves_on(1000)) << "the play time stopped with the card";
    EXPECT_EQ(card.rejoins, 0);
    card.pulling = true;
    EXPECT_TRUE(moves_on(300));
    EXPECT_EQ(card.rejoins, 1) << "the card's first pull after the stand-in says so, once";
    EXPECT_EQ(went_back, 0);
    finish();
    EXPECT_NE(said.find("takes no sound: playing on silently"), std::string::npos) << said;
    EXPECT_NE(said.find("takes sound again"), std::string::npos) << said;
    EXPECT_EQ(card.opened, 1);
}

// A sound server that ends, and a new one a while later: the music goes on without it, and the
// sound comes back through the new one.
TEST_F(DeviceOutput, GoesOnWithoutTheCardAndFindsItAgain)
{
    ASSERT_TRUE(moves_on(200));
    card.opens = false;
    card.alive = false;
    EXPECT_TRUE(moves_on(1500)) << "the play time stopped with the card";
    EXPECT_EQ(card.opened, 1) << "a card that does not open is not there";
    card.opens = true;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (card.opened < 2 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(card.opened, 2) << "the card was not looked for again";
    EXPECT_TRUE(moves_on(300));
    EXPECT_EQ(card.rejoins, 1);
    EXPECT_EQ(went_back, 0);
    finish();
    EXPECT_NE(said.find("the sound output (test card) has gone: playing on silently"), std::string::npos)
        << said;
    EXPECT_NE(said.find("sound back through test card"), std::string::npos) << said;
}
