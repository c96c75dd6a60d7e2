// The stream on the offline output: length, play time against the time pulled, seeking by bytes,
// the wrap and its end callback, sync points, and what is refused.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fsound_internal.h"
#include "offline_session.h"

using StreamTest = OfflineSession;

// The length in bytes is that of the whole file in memory, header pages included, while the
// milliseconds come from the decoded frames and the file's own rate: 48000 Hz for 1.5 s is 72000
// frames, so 1500 ms, whatever the number of channels.
TEST_F(StreamTest, LengthIsTheDataInBytesAndTheSoundInMilliseconds)
{
    struct Case {
        int rate, channels;
        double seconds;
        int ms;
    } cases[] = {{44100, 1, 2.0, 2000}, {48000, 2, 1.5, 1500}, {22050, 1, 1.0, 1000},
                 {32000, 2, 0.75, 750}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        FSOUND_STREAM *stream = open({.rate = c.rate, .channels = c.channels, .seconds = c.seconds});
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(FSOUND_Stream_GetLength(stream), int(held.back().size()));
        EXPECT_EQ(FSOUND_Stream_GetLengthMs(stream), c.ms);
        EXPECT_EQ(FSOUND_Stream_Close(stream), 1);
    }
}

// Whatever the file's rate, the music plays at its own speed: play time is the time pulled.
TEST_F(StreamTest, PlayTimeIsTheTimePulledSincePlay)
{
    struct Case {
        int rate, channels;
        // Seconds pulled at a time. The output runs at 44100 frames a second, so 1/60 is exactly
        // 735 frames, but 0.025 is 1102.5 and 1/24 is 1837.5: those two steps show whether the
        // half frame is carried over.
        double step;
    } cases[] = {{44100, 1, 1.0 / 60}, {48000, 2, 1.0 / 60}, {22050, 1, 0.025},
                 {44100, 2, 1.0 / 24}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, step " << c.step);
        FSOUND_STREAM *stream = open({.rate = c.rate, .channels = c.channels, .seconds = 6.0});
        ASSERT_NE(stream, nullptr);
        // Half a second pulled while the stream is open but not playing must not count towards its
        // play time.
        fsound_offline_advance(0.5);
        EXPECT_EQ(FSOUND_Stream_GetTime(stream), 0) << "before play";
        ASSERT_GE(FSOUND_Stream_Play(FSOUND_FREE, stream), 0);
        EXPECT_EQ(FSOUND_Stream_GetTime(stream), 0);
        unsigned int last_position = FSOUND_Stream_GetPosition(stream);
        // The longest case is 120 steps of 1/24, which is 5 s of the 6 s of sound, so no wrap can
        // set play time back to the start.
        for (int frame = 1; frame <= 120; frame++) {
            fsound_offline_advance(c.step);
            // Worked out afresh from the step's number, not added up, so a small loss at each pull
            // would grow past the tolerance.
            double expected = frame * c.step * 1000.0;
            // Whole frames are pulled, the remainder carried: at most a millisecond behind.
            ASSERT_NEAR(FSOUND_Stream_GetTime(stream), expected, 1.001) << frame;
            unsigned int position = FSOUND_Stream_GetPosition(stream);
            // The position has to grow at each step, so one that moved on only when playback
            // reached a new page would fail here.
            ASSERT_GT(position, last_position) << frame;
            last_position = position;
        }
        FSOUND_Stream_Close(stream);
    }
}

// A held Page Up: every frame the position moves 200 bytes on top of playback. Each move must
// be the same, never a snap to an Ogg page that would keep the music in place.
TEST_F(StreamTest, RepeatedSeeksOf200BytesMoveSteadily)
{
    struct Case {
        int rate, channels;
        // With a step of 0 nothing plays between the seeks, so the moves are those of the seeks
        // alone.
        double step;
    } cases[] = {{44100, 1, 0.0}, {44100, 1, 1.0 / 60}, {48000, 2, 1.0 / 60}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, step " << c.step);
        FSOUND_STREAM *stream = open({.rate = c.rate, .channels = c.channels, .seconds = 6.0});
        ASSERT_NE(stream, nullptr);
        FSOUND_Stream_Play(FSOUND_FREE, stream);
        std::vector<int> moves;
        for (int frame = 0; frame < 40; frame++) {
            fsound_offline_advance(c.step);
            // Read after the advance, so that the move recorded below holds the seek's share and
            // none of the playback's.
            int before = FSOUND_Stream_GetTime(stream);
            unsigned int target = FSOUND_Stream_GetPosition(stream) + 200;
            ASSERT_EQ(FSOUND_Stream_SetPosition(stream, target), 1);
            // The position reads back to the byte. The next target is built on it, so any rounding
            // here would add up over the 40 seeks.
            EXPECT_EQ(FSOUND_Stream_GetPosition(stream), target) << frame;
            moves.push_back(FSOUND_Stream_GetTime(stream) - before);
        }
        // Forty moves of 0 would all agree with one another, so the first is checked to go forward
        // before the rest are compared with it.
        ASSERT_GT(moves.front(), 0);
        // Play time is read in whole milliseconds, so equal moves may differ by one through
        // rounding.
        for (size_t i = 0; i < moves.size(); i++)
            EXPECT_NEAR(moves[i], moves.front(), 1) << i;
        FSOUND_Stream_Close(stream);
    }
}

TEST_F(StreamTest, PositionsAtOrPastTheEndAreRefused)
{
    FSOUND_STREAM *stream = open({.seconds = 2.0});
    ASSERT_NE(stream, nullptr);
    FSOUND_Stream_Play(FSOUND_FREE, stream);
    fsound_offline_advance(0.5);
    // What stands before the refused seeks. No sound is pulled during the loop, so position and
    // time must both stay exactly the same.
    const unsigned int length = unsigned(FSOUND_Stream_GetLength(stream));
    const unsigned int position = FSOUND_Stream_GetPosition(stream);
    const int time = FSOUND_Stream_GetTime(stream);
    // A Page Down within the first 200 bytes wraps the unsigned position far past the end.
    for (unsigned int refused : {length, length + 1, 0u - 150u, 0xFFFFFFFFu}) {
        // For example, 200 bytes back from position 50 is 0u - 150u, which is 4294967146 and so
        // counts as past the end.
        EXPECT_EQ(FSOUND_Stream_SetPosition(stream, refused), 0) << refused;
        EXPECT_EQ(FSOUND_Stream_GetPosition(stream), position);
        EXPECT_EQ(FSOUND_Stream_GetTime(stream), time);
    }
    // The last byte is the last position accepted, and it lies within 2 ms of the end of the 2000
    // ms of sound.
    EXPECT_EQ(FSOUND_Stream_SetPosition(stream, length - 1), 1);
    EXPECT_GE(FSOUND_Stream_GetTime(stream), 1998);
    // Within the header pages, before any sound: the start of the music.
    EXPECT_EQ(FSOUND_Stream_SetPosition(stream, 0), 1);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), 0);
}

// Each case pulls 150 steps of 1/60, or 2.5 s, from 1 s of sound. The looping stream ends at 1 s
// and 2 s and is then 500 ms into its third pass; the other ends once and its play time stays at
// 1000.
TEST_F(StreamTest, TheEndCallsTheEndCallbackAndALoopingStreamWraps)
{
    struct Case {
        unsigned int mode;
        int ends;
        int final_time;
    } cases[] = {{FSOUND_LOOP_NORMAL | FSOUND_LOADMEMORY, 2, 500},
                 {FSOUND_LOOP_OFF | FSOUND_LOADMEMORY, 1, 1000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // The record is shared by the cases, so it is emptied before the next stream adds to it.
        callbacks_seen.clear();
        FSOUND_STREAM *stream = open({.seconds = 1.0}, c.mode);
        ASSERT_NE(stream, nullptr);
        FSOUND_Stream_Play(FSOUND_FREE, stream);
        int last = 0, back = 0;
        for (int frame = 0; frame < 150; frame++) {
            fsound_offline_advance(1.0 / 60);
            int time = FSOUND_Stream_GetTime(stream);
            // Counts the steps at which play time went down, which must happen at the two wraps
            // and not at all without looping.
            back += time < last;
            last = time;
        }
        EXPECT_EQ(callbacks_seen.size(), size_t(c.ends));
        // An entry without a value is a callback with no name, which is how an end is told from a
        // sync point.
        for (const auto &seen : callbacks_seen)
            EXPECT_FALSE(seen.has_value());
        EXPECT_EQ(back, c.ends == 2 ? 2 : 0) << "play time runs back only at a wrap";
        EXPECT_NEAR(FSOUND_Stream_GetTime(stream), c.final_time, 1);
        FSOUND_Stream_Close(stream);
    }
}

TEST_F(StreamTest, SyncPointsAreCalledAsPlaybackPassesThemOncePerPass)
{
    // The points are out of order in the file but are called in order of time, so 500 comes before
    // 700. The key may be in lower case, and a point with nothing after the space has an empty
    // name. A time that is no whole number makes no point, and one at 5000 ms is not reached in 1
    // s of sound.
    FSOUND_STREAM *stream = open({.seconds = 1.0,
                                  .comments = {"SYNCPOINT=250 first", "SYNCPOINT=700 ",
                                               "syncpoint=500 lower case", "SYNCPOINT=x bad",
                                               "SYNCPOINT=600bad", "SYNCPOINT=5000 beyond",
                                               "TITLE=not a sync point"}});
    ASSERT_NE(stream, nullptr);
    FSOUND_Stream_Play(FSOUND_FREE, stream);

    using Seen = std::vector<std::optional<std::string>>;
    struct Step {
        double until;  // seconds of playback
        // The record is not emptied between steps, so each list repeats the one before it. At 2.3
        // s the third pass is 300 ms in: past 250, short of 500.
        Seen seen;     // all callbacks by then
    } steps[] = {
        {0.24, {}},
        {0.26, {"first"}},
        {0.71, {"first", "lower case", ""}},
        {1.01, {"first", "lower case", "", std::nullopt}},
        {2.3, {"first", "lower case", "", std::nullopt, "first", "lower case", "", std::nullopt,
               "first"}},
    };
    for (const Step &step : steps) {
        // Takes a moment counted from the start, not a duration, so the steps must be in rising
        // order.
        fsound_offline_advance_to(step.until);
        EXPECT_EQ(callbacks_seen, step.seen) << step.until;
    }
    FSOUND_Stream_Close(stream);
}

TEST_F(StreamTest, SyncPointsJumpedOverBySeekingAreNotCalled)
{
    FSOUND_STREAM *stream = open({.seconds = 1.0, .comments = {"SYNCPOINT=250 a", "SYNCPOINT=500 b"}});
    ASSERT_NE(stream, nullptr);
    FSOUND_Stream_Play(FSOUND_FREE, stream);
    auto seek_to_ms = [stream](int ms) {
        // Milliseconds to frames at the default 44100 Hz, in whole numbers: 400 ms is 400 * 441 /
        // 10 = 17640 frames. For a stream of another rate this factor would have to change.
        int64_t byte = fsound_vorbis_byte_of(stream, int64_t(ms) * 441 / 10);
        ASSERT_EQ(FSOUND_Stream_SetPosition(stream, unsigned(byte) + 1), 1);
    };
    fsound_offline_advance(0.1);
    seek_to_ms(400);  // over a
    // Plays from 400 to 600 ms, which passes b at 500; a at 250 was jumped over and must stay
    // uncalled.
    fsound_offline_advance(0.2);
    EXPECT_EQ(callbacks_seen, (std::vector<std::optional<std::string>>{"b"}));
    seek_to_ms(100);  // back before a: it comes again
    // Plays from 100 to 300 ms, which passes a. Having been skipped once does not use a point up.
    fsound_offline_advance(0.2);
    EXPECT_EQ(callbacks_seen, (std::vector<std::optional<std::string>>{"b", "a"}));
    FSOUND_Stream_Close(stream);
}

TEST_F(StreamTest, SinkTakesInterleavedStereoWithTheChannelsInPlace)
{
    struct Taken {
        // Pairs of left and right samples, not single samples.
        long frames = 0;
        int left_peak = 0, right_peak = 0;
    } taken;
    // The lambda captures nothing and reaches its counters through the user pointer given with it.
    fsound_offline_set_sink(
        [](const short *samples, int frames, void *user) {
            auto *t = static_cast<Taken *>(user);
            t->frames += frames;
            for (int i = 0; i < frames; i++) {
                t->left_peak = std::max(t->left_peak, std::abs(int(samples[2 * i])));
                t->right_peak = std::max(t->right_peak, std::abs(int(samples[2 * i + 1])));
            }
        },
        &taken);
    FSOUND_STREAM *stream = open({.channels = 2, .seconds = 1.0, .amplitude = 0.5,
                                  .right_silent = true});
    ASSERT_NE(stream, nullptr);
    FSOUND_Stream_Play(FSOUND_FREE, stream);
    fsound_offline_advance(0.5);
    // The counters are local to this test, so the sink is taken away before they go out of scope.
    fsound_offline_set_sink(nullptr, nullptr);
    // Half a second at the output's 44100 frames a second.
    EXPECT_EQ(taken.frames, 22050);
    // Vorbis is lossy, so the peak is given room: 16383 give or take 3277. The silent side may
    // hold a trace of sound, up to 655, but swapped or blended channels would go far beyond that.
    EXPECT_NEAR(taken.left_peak, 0.5 * 32767, 0.1 * 32767);
    EXPECT_LT(taken.right_peak, 0.02 * 32767);
    FSOUND_Stream_Close(stream);
}

TEST_F(StreamTest, VolumeScalesTheMix)
{
    struct Case {
        int volume;
        // The sine's 0.5 times volume / 255: 128 gives 0.251. A volume of 400 is accepted and
        // counts as 255, so its peak is no higher.
        double peak;
    } cases[] = {{255, 0.5}, {0, 0.0}, {128, 0.25}, {400, 0.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume);
        int peak = 0;
        fsound_offline_set_sink(
            [](const short *samples, int frames, void *user) {
                for (int i = 0; i < 2 * frames; i++)
                    *static_cast<int *>(user) =
                        std::max(*static_cast<int *>(user), std::abs(int(samples[i])));
            },
            &peak);
        FSOUND_STREAM *stream = open({.seconds = 0.5, .amplitude = 0.5});
        ASSERT_NE(stream, nullptr);
        FSOUND_Stream_Play(FSOUND_FREE, stream);
        // The mix is made as time is pulled, so a volume set after the play call still applies
        // from the first sample.
        EXPECT_EQ(FSOUND_SetVolume(FSOUND_ALL, c.volume), 1);
        fsound_offline_advance(0.25);
        fsound_offline_set_sink(nullptr, nullptr);
        EXPECT_NEAR(peak, c.peak * 32767, 0.06 * 32767);
        FSOUND_Stream_Close(stream);
    }
}

TEST_F(StreamTest, DataThatIsNoVorbisStreamOpensNothing)
{
    // Sound data, so that the cases built on it are refused for their offset, length or pointer
    // and not for their content. Its first 100 bytes stop before the Vorbis headers are complete.
    std::vector<unsigned char> good = make_ogg({.seconds = 0.5});
    std::vector<unsigned char> text(2000, 'x');
    struct Case {
        const char *what;
        const unsigned char *data;
        int offset, length;
    } cases[] = {
        {"text", text.data(), 0, int(text.size())},
        {"no length", good.data(), 0, 0},
        {"null data", nullptr, 0, int(good.size())},
        {"negative offset", good.data(), -1, int(good.size())},
        {"first page only", good.data(), 0, 100},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FSOUND_Stream_Open(reinterpret_cast<const char *>(c.data),
                                     FSOUND_LOOP_NORMAL | FSOUND_LOADMEMORY, c.offset, c.length),
                  nullptr)
            << c.what;
    // Without the memory flag the first argument is a file name, and a missing file opens nothing
    // either.
    EXPECT_EQ(FSOUND_Stream_Open("no such file.ogg", FSOUND_LOOP_NORMAL, 0, 0), nullptr);
}

// A file whose last page claims a length no play time can hold opens nothing; one that claims
// hours more than it holds plays what it holds, with play time within the length it claims.
TEST_F(StreamTest, AForgedLengthIsRefusedOrPlaysWithinIt)
{
    struct Case {
        // In frames. Play time is an int of milliseconds, at most 2147483647: 1 << 40 frames at
        // 44100 Hz is about 24.9 thousand million ms and cannot fit, while ten hours is 36000000
        // and can.
        long long claimed_end;
        bool opens;
    } cases[] = {{1LL << 62, false}, {1LL << 40, false}, {44100LL * 3600 * 10, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.claimed_end);
        // Long enough for pages of sound before the last one, which alone claims the end.
        FSOUND_STREAM *stream = open({.seconds = 3.0, .claimed_end = c.claimed_end});
        ASSERT_EQ(stream != nullptr, c.opens);
        if (!stream)
            continue;
        // The length reported is the ten hours claimed, not the 3 s held.
        EXPECT_EQ(FSOUND_Stream_GetLengthMs(stream), 36000000);
        FSOUND_Stream_Play(FSOUND_FREE, stream);
        for (int step = 0; step < 20; step++) {
            fsound_offline_advance(0.1);
            int time = FSOUND_Stream_GetTime(stream);
            ASSERT_TRUE(time >= 0 && time <= 36000000) << time;
            // Seeks to the middle of the data at each step, where the claimed end bears on how
            // bytes are turned into time. Where it lands is left open; the time just has to stay
            // within bounds.
            ASSERT_EQ(FSOUND_Stream_SetPosition(stream, unsigned(held.back().size() / 2)), 1);
        }
        FSOUND_Stream_Close(stream);
    }
}

// A file cut short or damaged in its middle plays what decodes, ends and loops.
TEST_F(StreamTest, DamagedDataPlaysWhatDecodesAndStillLoops)
{
    std::vector<unsigned char> good = make_ogg({.channels = 2, .seconds = 20.0});
    std::vector<unsigned char> cut(good.begin(), good.begin() + long(good.size() * 3 / 4));
    std::vector<unsigned char> scribbled = good;
    // Overwrites 400 bytes in the middle. Ogg pages carry a checksum, so the pages touched no
    // longer match theirs and the decoder has to find its way past them.
    for (size_t i = good.size() / 2; i < good.size() / 2 + 400; i++)
        scribbled[i] = static_cast<unsigned char>(i * 37);
    for (const std::vector<unsigned char> *bytes : {&cut, &scribbled}) {
        callbacks_seen.clear();
        FSOUND_STREAM *stream =
            FSOUND_Stream_Open(reinterpret_cast<const char *>(bytes->data()),
                               FSOUND_LOOP_NORMAL | FSOUND_LOADMEMORY, 0, int(bytes->size()));
        ASSERT_NE(stream, nullptr);
        // This stream is opened directly and not through the fixture's open, so its callback has
        // to be set here.
        FSOUND_Stream_SetEndCallback(stream, record_callback, nullptr);
        FSOUND_Stream_Play(FSOUND_FREE, stream);
        // A loose bound, as how much sound is left depends on where the cut and the damage fall
        // among the pages.
        EXPECT_GT(FSOUND_Stream_GetLengthMs(stream), 5000);
        for (int frame = 0; frame < 500; frame++) {
            fsound_offline_advance(0.1);
            int time = FSOUND_Stream_GetTime(stream);
            ASSERT_TRUE(time >= 0 && time <= FSOUND_Stream_GetLengthMs(stream)) << time;
        }
        // The loop pulls 50 s. Even the full 20 s would end at 20 and 40 s, and a shorter sound
        // ends more often.
        EXPECT_GE(callbacks_seen.size(), 2u);
        FSOUND_Stream_Close(stream);
    }
}

TEST_F(StreamTest, OpensByFileNameWithoutTheMemoryFlag)
{
    std::vector<unsigned char> bytes = make_ogg({.seconds = 0.5});
    // The process id keeps test processes running at the same time from writing to one another's
    // file.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("fsound_by_name_" + std::to_string(getpid()));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened below.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    FSOUND_STREAM *stream = FSOUND_Stream_Open(path.c_str(), FSOUND_LOOP_NORMAL, 0, 0);
    // Removed before the check, so that a failed open leaves no file behind. The stream must still
    // play once its name is gone.
    std::filesystem::remove(path);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(FSOUND_Stream_GetLength(stream), int(bytes.size()));
    EXPECT_EQ(FSOUND_Stream_GetLengthMs(stream), 500);
    FSOUND_Stream_Play(FSOUND_FREE, stream);
    fsound_offline_advance(0.1);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), 100);
}

// Every call on a null, closed or unknown stream, or after the system closed, answers 0.
TEST_F(StreamTest, CallsOnStreamsThatAreNotOpenAreHarmless)
{
    FSOUND_STREAM *closed = open({.seconds = 0.5});
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(FSOUND_Stream_Close(closed), 1);
    FSOUND_STREAM *left_open = open({.seconds = 0.5});
    ASSERT_NE(left_open, nullptr);
    FSOUND_Stream_Play(FSOUND_FREE, left_open);
    FSOUND_Close();  // closes its streams too

    for (FSOUND_STREAM *stream : {static_cast<FSOUND_STREAM *>(nullptr), closed, left_open}) {
        EXPECT_EQ(FSOUND_Stream_GetPosition(stream), 0u);
        EXPECT_EQ(FSOUND_Stream_SetPosition(stream, 10), 0);
        EXPECT_EQ(FSOUND_Stream_GetLength(stream), 0);
        EXPECT_EQ(FSOUND_Stream_GetTime(stream), 0);
        EXPECT_EQ(FSOUND_Stream_GetLengthMs(stream), 0);
        // Play answers -1 and not 0, as 0 or more means that it succeeded.
        EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, stream), -1);
        EXPECT_EQ(FSOUND_Stream_SetEndCallback(stream, record_callback, nullptr), 0);
        EXPECT_EQ(FSOUND_Stream_SetSyncCallback(stream, record_callback, nullptr), 0);
        EXPECT_EQ(FSOUND_Stream_Close(stream), 0);
    }
}

// Before FSOUND_Init (and after FSOUND_Close) the system calls answer 0 and the spectrum reads
// as zeros.
TEST(SoundSystem, CallsBeforeInitAreHarmless)
{
    // A plain test without the fixture, so it closes whatever an earlier test may have left
    // running; closing twice must do no harm.
    FSOUND_Close();
    std::vector<unsigned char> bytes = make_ogg({.seconds = 0.5});
    EXPECT_EQ(FSOUND_Stream_Open(reinterpret_cast<const char *>(bytes.data()),
                                 FSOUND_LOOP_NORMAL | FSOUND_LOADMEMORY, 0, int(bytes.size())),
              nullptr);
    EXPECT_EQ(FSOUND_SetVolume(FSOUND_ALL, 255), 0);
    EXPECT_EQ(FSOUND_GetCPUUsage(), 0.0f);
    EXPECT_EQ(FSOUND_DSP_GetFFTUnit(), nullptr);
    // With no system the unit is null, and switching it on must be accepted quietly, as a caller
    // may pass on what it was given.
    FSOUND_DSP_SetActive(nullptr, 1);
    fsound_offline_advance(1.0);
    fsound_offline_advance_to(2.0);
    const float *bands = FSOUND_DSP_GetSpectrum();
    // The table exists even without a system, so a caller may read the bands without checking for
    // null.
    ASSERT_NE(bands, nullptr);
    for (int i = 0; i < FSOUND_SPECTRUM_BANDS; i++)
        ASSERT_EQ(bands[i], 0.0f) << i;
    // A rate of 0 is refused, and the close after it has to cope with a system that did not start.
    EXPECT_EQ(FSOUND_Init(0, 32, 0), 0);
    FSOUND_Close();
}

// A callback may close its own stream; the mix goes on without it.
TEST_F(StreamTest, ACallbackMayCloseItsStream)
{
    static FSOUND_STREAM *closing;
    closing = open({.seconds = 0.2, .comments = {"SYNCPOINT=100 close", "SYNCPOINT=150 after"}});
    ASSERT_NE(closing, nullptr);
    FSOUND_Stream_SetSyncCallback(
        closing,
        [](FSOUND_STREAM *stream, void *name, int length, void *user) -> signed char {
            // Recorded first, while the stream that made the call is still open.
            record_callback(stream, name, length, user);
            return FSOUND_Stream_Close(stream);
        },
        nullptr);
    FSOUND_Stream_Play(FSOUND_FREE, closing);
    // Pulls well past the 0.2 s of sound: after the close at 100 ms, neither the point at 150 nor
    // the end may be called.
    fsound_offline_advance(1.0);
    EXPECT_EQ(callbacks_seen, (std::vector<std::optional<std::string>>{"close"}));
    EXPECT_EQ(FSOUND_Stream_GetTime(closing), 0);
}
