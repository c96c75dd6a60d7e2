// The play clock: which frame is heard, from an output's pulls and measures; how far ahead of its
// read a frame is seen; and, behind an output that holds what it was handed for a while, a play
// time that lags the mix, with seeks and wraps shown when they are heard. The offline output is
// given a fixed lag here, so that every value is exact.
#include "fsound_internal.h"
#include "offline_session.h"

// A device's clock: pulls every 1024 frames, the device holding a block when it asks for the next.
static FsoundClock pulled_clock(const std::vector<double> &late_ms)
{
    FsoundClock clock;
    clock.lag = 1024;
    clock.clocked = true;
    for (size_t k = 0; k < late_ms.size(); k++) {
        double at = k * 1024 / 44100.0 + late_ms[k] / 1000.0;
        clock.bounds.push_back({at, double(int64_t(k) * 1024 - 1024) - at * 44100});
    }
    return clock;
}

TEST(HeardClock, RunsFromTheLeastLatePullOrFromWhatTheServerMeasured)
{
    const std::vector<double> on_time(20, 0.0);
    std::vector<double> one_late = on_time, all_late(20, 6.0);
    one_late[18] = 15.0;
    // The server says frame 17000 is heard at 0.4 s: later than the pulls would have it.
    FsoundClock measured = pulled_clock(on_time);
    measured.measured.push_back({0.4, 17000 - 0.4 * 44100});
    FsoundClock stale = measured;
    stale.bounds = pulled_clock(std::vector<double>(130, 0.0)).bounds;  // pulls up to 3 s
    FsoundClock silent = pulled_clock(on_time);  // the stand-in's: nothing is heard
    silent.silent = true;
    FsoundClock unclocked;
    unclocked.lag = 2048;
    const double last_pull = 19 * 1024 / 44100.0;
    struct Case {
        const char *what;
        FsoundClock clock;
        int64_t handed;
        double now;
        int64_t heard;
    } cases[] = {
        {"offline: what is handed is heard", FsoundClock{}, 10240, 5.0, 10240},
        {"a fixed lag", unclocked, 10240, 5.0, 8192},
        {"a fixed lag, nothing heard yet", unclocked, 1024, 5.0, 0},
        {"no pull yet", pulled_clock({}), 0, 0.0, 0},
        {"at a pull", pulled_clock(on_time), 20480, last_pull, 18432},
        {"between pulls, with the clock", pulled_clock(on_time), 20480, last_pull + 0.01, 18873},
        {"a late pull does not hold it back", pulled_clock(one_late), 20480, last_pull + 0.01, 18873},
        {"pulls all late lag it alike", pulled_clock(all_late), 20480, last_pull + 0.01, 18608},
        {"never past what was handed", pulled_clock(on_time), 20480, last_pull + 1.0, 20480},
        {"the stand-in's runs on past it", silent, 20480, last_pull + 1.0, 18432 + 44100},
        {"the server's measure wins", measured, 20480, 0.41, 17441},
        {"a measure a second old no more", stale, 140000, 3.1, 135686},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fsound_heard_estimate(c.clock, c.handed, c.now, 44100), c.heard) << c.what;
}

// An output that takes two blocks whenever the server asks for two: the second pull follows the
// first at once and says nothing of what the device holds.
TEST_F(OfflineSession, PullsInPairsCountOnceForTheClock)
{
    fsound_set_clock(1024, true);
    std::lock_guard<std::mutex> hold(fsound.lock);
    const double base = fsound.clock.base;
    for (int pair = 0; pair < 10; pair++) {
        double at = base + pair * 2048 / 44100.0;
        fsound_clock_pulled(pair * 2048, 1024, at);
        fsound_clock_pulled(pair * 2048 + 1024, 1024, at + 0.0001);
    }
    double last = base + 9 * 2048 / 44100.0;
    // Within a frame: the clock counts from the monotonic clock's base, whose size rounds.
    EXPECT_NEAR(fsound_heard_estimate(fsound.clock, 20480, last + 0.01, 44100),
                9 * 2048 - 1024 + 441, 1);
}

// Reads of the play time, two a frame as the show makes them (the status line, then the
// timeline): the frame drawn after a read is seen from the next frame's first read on, and the
// play time it shows is the music heard in the middle of its time on screen.
TEST(FrameLead, IsTheDelayToTheNextFrameAndHalfAFrame)
{
    auto reads = [](const std::vector<double> &starts) {
        FsoundFrameTimes frames;
        for (double start : starts) {
            fsound_frame_read(frames, start);
            fsound_frame_read(frames, start + 0.0002);
        }
        return fsound_frame_lead(frames);
    };
    auto steady = [](int count, double period, double from = 0.0) {
        std::vector<double> starts;
        for (int i = 0; i < count; i++)
            starts.push_back(from + i * period);
        return starts;
    };
    std::vector<double> one_slow = steady(20, 0.016);
    for (double &start : one_slow)
        start += start > 0.1 ? 0.08 : 0.0;  // a frame of 96 ms among frames of 16 ms
    std::vector<double> slowing = steady(20, 0.016);
    std::vector<double> then = steady(20, 0.040, slowing.back() + 0.040);
    slowing.insert(slowing.end(), then.begin(), then.end());
    std::vector<double> slow_start = steady(5, 1.0);  // start-up: frames of a second each
    std::vector<double> fast = steady(30, 0.016, slow_start.back() + 1.0);
    slow_start.insert(slow_start.end(), fast.begin(), fast.end());
    std::vector<double> empty_frame = steady(12, 0.016);  // a frame that draws nothing
    empty_frame.push_back(empty_frame.back() + 0.0006);
    empty_frame.push_back(empty_frame.back() + 0.016);
    empty_frame.push_back(empty_frame.back() + 0.016);
    struct Case {
        const char *what;
        std::vector<double> starts;
        double lead;
    } cases[] = {
        {"no frames yet", {}, 0.0},
        {"too few frames to tell", steady(3, 0.016), 0.0},
        {"60 frames a second", steady(30, 1 / 60.0), 1 / 60.0 - 0.0002 + 0.5 / 60},
        {"one slow frame changes nothing", one_slow, 0.016 - 0.0002 + 0.008},
        {"a slower rate is followed", slowing, 0.040 - 0.0002 + 0.020},
        {"slow first frames are forgotten", slow_start, 0.016 - 0.0002 + 0.008},
        {"a few frames a second: at most a quarter second", steady(10, 0.5), 0.25},
        {"a frame that draws nothing changes nothing", empty_frame, 0.016 - 0.0002 + 0.008},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(reads(c.starts), c.lead, 1e-9) << c.what;

    // Reads in quick succession are one frame.
    FsoundFrameTimes burst;
    for (int i = 0; i < 50; i++)
        fsound_frame_read(burst, i * 0.0001);
    EXPECT_EQ(fsound_frame_lead(burst), 0.0);
}

class LaggingOutput : public OfflineSession {
protected:
    static constexpr int lag = 2048;
    void SetUp() override
    {
        OfflineSession::SetUp();
        fsound_set_clock(lag, false);
    }
    static void pull(int frames) { fsound_offline_advance(frames / 44100.0); }
    static int ms(int64_t frames) { return int(frames * 1000 / 44100); }
};

TEST_F(LaggingOutput, PlayTimeFollowsWhatIsHeard)
{
    FSOUND_STREAM *stream = open({.seconds = 2.0});
    ASSERT_NE(stream, nullptr);
    FSOUND_Stream_Play(FSOUND_FREE, stream);
    pull(lag);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), 0);
    pull(4410);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), 100);
}

// After a seek the play time is the target at once and then runs on, while the mix goes on from
// as far past the target as the output holds.
TEST_F(LaggingOutput, ASeekIsHeardWhereItWasAsked)
{
    FSOUND_STREAM *stream = open({.seconds = 3.0});
    ASSERT_NE(stream, nullptr);
    FSOUND_Stream_Play(FSOUND_FREE, stream);
    pull(44100);
    int64_t target = 88200;
    ASSERT_EQ(FSOUND_Stream_SetPosition(stream, unsigned(fsound_vorbis_byte_of(stream, target)) + 1), 1);
    int64_t heard = fsound_stream_heard_position(stream);
    // The byte asked for is one past the target's: up to two bytes' worth of sound later.
    double frames_per_byte = double(stream->length_frames) / double(stream->size - stream->audio_start);
    EXPECT_NEAR(double(heard), double(target), 2 * frames_per_byte + 1);
    EXPECT_EQ(stream->mix_position, heard + lag);
    pull(4410);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), ms(heard + 4410));
}

TEST_F(LaggingOutput, TheWrapShowsWhenItIsHeard)
{
    FSOUND_STREAM *stream = open({.seconds = 1.0});
    ASSERT_NE(stream, nullptr);
    FSOUND_Stream_Play(FSOUND_FREE, stream);
    pull(44100 + 100);  // the end is mixed, not yet heard
    EXPECT_EQ(callbacks_seen.size(), 1u);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), ms(44100 + 100 - lag));
    pull(lag);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), ms(100));
}

// On a device the play time stands ahead of what is heard, at the moment its frame will be seen:
// there it has wrapped if the mix has, stops at the length of a stream that does not loop, and
// follows a seek.
TEST_F(LaggingOutput, PositionsAheadOfWhatIsHeard)
{
    FSOUND_STREAM *looping = open({.seconds = 1.0});
    FSOUND_STREAM *once = open({.seconds = 1.0}, FSOUND_LOOP_OFF | FSOUND_LOADMEMORY);
    ASSERT_TRUE(looping && once);
    FSOUND_Stream_Play(FSOUND_FREE, looping);
    FSOUND_Stream_Play(FSOUND_FREE, once);
    pull(44100 + 100);  // both ends mixed, not yet heard
    unsigned int target = unsigned(fsound_vorbis_byte_of(looping, 22050));
    std::lock_guard<std::mutex> hold(fsound.lock);
    const int64_t heard = fsound_heard_frame();
    ASSERT_EQ(heard, 44100 + 100 - lag);
    EXPECT_EQ(fsound_stream_position_at(looping, heard), heard);
    EXPECT_EQ(fsound_stream_position_at(looping, heard + 2000), heard + 2000 - 44100);
    EXPECT_EQ(fsound_stream_position_at(once, heard + 2000), 44100);

    fsound_stream_move(looping, fsound_vorbis_song_of(looping, target));
    int64_t song = fsound_stream_position_at(looping, heard);
    EXPECT_EQ(fsound_vorbis_byte_of(looping, song), target);
    EXPECT_EQ(fsound_stream_position_at(looping, heard + 2000), song + 2000);
}
