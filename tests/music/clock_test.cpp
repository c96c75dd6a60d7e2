// The play clock behind an output that holds what it was handed for a while: what is heard lags
// the mix, and a seek or a wrap shows in the play time when it is heard. The offline output is
// given a latency here (no drift), so that every value is exact.
#include "fsound_internal.h"
#include "offline_session.h"

TEST(HeardEstimate, LagsTheHandedFramesAndDriftsWithTheClockUpToItsCap)
{
    struct Case {
        int64_t handed;
        int latency, cap;
        double since_pull;
        int64_t heard;
    } cases[] = {
        {10240, 0, 0, 5.0, 10240},      // offline: what is handed is heard
        {1024, 2048, 1024, 0.0, 0},     // not yet heard anything
        {10240, 2048, 1024, 0.0, 8192},
        {10240, 2048, 1024, 0.01, 8633},
        {10240, 2048, 1024, 1.0, 9216},  // a late output does not run ahead of its data
        {10240, 2048, 1024, -0.5, 8192},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fsound_heard_estimate(c.handed, c.latency, c.cap, 100.0, 100.0 + c.since_pull,
                                        44100),
                  c.heard)
            << c.handed << " " << c.latency << " " << c.since_pull;
}

class LaggingOutput : public OfflineSession {
protected:
    static constexpr int lag = 2048;
    void SetUp() override
    {
        OfflineSession::SetUp();
        fsound_set_clock(lag, 0);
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
