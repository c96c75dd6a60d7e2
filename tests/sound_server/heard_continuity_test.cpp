// The judgement of what a server played, on recordings spliced from a noise "music" in the
// patterns recorded from the private servers when they ran dry, and in the faults of a program
// that drops or repeats music itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "heard_music.h"

namespace {

// A recording made of steps: play so many frames of the music on from where it is, play digital
// silence, move the music by so many frames (back when negative), or play sound that is not the
// music.
enum class Op { play, silence, move, noise };
struct Step {
    Op op;
    int64_t frames;
};

const DecodedMusic &noise_music()
{
    static DecodedMusic music = [] {
        DecodedMusic made;
        std::mt19937 random(20);
        std::uniform_int_distribution<int> level(1, 12000);
        std::bernoulli_distribution sign(0.5);
        made.sound.samples.resize(size_t(6 * 44100) * 2);
        for (short &sample : made.sound.samples)
            sample = short(sign(random) ? level(random) : -level(random));
        made.frames_per_byte = 2.36;  // a Page Up step of 472 frames
        return made;
    }();
    return music;
}

StereoFrames splice(const std::vector<Step> &steps)
{
    const StereoFrames &music = noise_music().sound;
    StereoFrames recording;
    recording.samples.assign(2 * 2000, 0);  // the recorder starts before the music
    std::mt19937 random(7);
    int64_t at = 0;
    for (const Step &step : steps) {
        switch (step.op) {
        case Op::play:
            recording.samples.insert(recording.samples.end(), music.samples.begin() + 2 * at,
                                     music.samples.begin() + 2 * (at + step.frames));
            at += step.frames;
            break;
        case Op::silence:
            recording.samples.insert(recording.samples.end(), size_t(2 * step.frames), 0);
            break;
        case Op::move:
            at += step.frames;
            break;
        case Op::noise:
            for (int64_t i = 0; i < 2 * step.frames; i++)
                recording.samples.push_back(short(random() % 20001) - 10000);
            break;
        }
    }
    recording.samples.insert(recording.samples.end(), 2 * 4410, 0);
    return recording;
}

struct Case {
    const char *name;
    bool page_up;
    std::vector<Step> steps;
    bool passes_on_pulseaudio, passes_on_pipewire;
    int64_t run_dry;
};

// Named in the test's listing by its name.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

const int64_t second = 44100;

// Page Up held: ten steps of 472 frames, each after 2000 frames, with `extra` before the last.
std::vector<Step> page_up_held(std::vector<Step> extra)
{
    std::vector<Step> steps = {{Op::play, second}};
    for (int i = 0; i < 10; i++) {
        if (i == 9)
            steps.insert(steps.end(), extra.begin(), extra.end());
        steps.push_back({Op::move, 472});
        steps.push_back({Op::play, 2000});
    }
    steps.push_back({Op::play, second / 2});
    return steps;
}

const Case cases[] = {
    {"straight through", false, {{Op::play, 2 * second}}, true, true, 0},
    {"a drop of the program's", false, {{Op::play, second}, {Op::move, 300}, {Op::play, second}},
     false, false, 0},
    {"a repeat of the program's", false,
     {{Op::play, second}, {Op::move, -300}, {Op::play, second}}, false, false, 0},
    {"a lone frame dropped", false, {{Op::play, second}, {Op::move, 2}, {Op::play, second}}, false,
     false, 0},
    {"sound that is not the music", false,
     {{Op::play, second}, {Op::noise, 4000}, {Op::play, second}}, false, false, 0},
    // PulseAudio: silence, then the music further on by less than the silence lasted.
    {"silence, then the music further on", false,
     {{Op::play, second}, {Op::silence, 1000}, {Op::move, 600}, {Op::play, second}}, true, true, 1},
    {"silence, then the music further on than the silence lasted", false,
     {{Op::play, second}, {Op::silence, 1000}, {Op::move, 1400}, {Op::play, second}}, false,
     false, 1},
    {"silence, a few frames cut short, then the music", false,
     {{Op::play, second}, {Op::silence, 512}, {Op::noise, 300}, {Op::move, 700}, {Op::play, second}},
     true, true, 1},
    // PulseAudio, recorded: 12544 frames of silence, 22 frames dropped with it, 16 more 76 ms on.
    {"silence, then a drop 76 ms later", false,
     {{Op::play, second},
      {Op::silence, 12544},
      {Op::move, 22},
      {Op::play, 3340},
      {Op::move, 16},
      {Op::play, second}},
     true, false, 1},
    // PipeWire, recorded: a cycle of silence, the music where it stopped, and the cycle dropped
    // one cycle later; or two cycles of silence, one dropped at once and one a cycle later.
    {"a cycle of silence, a cycle dropped a cycle later", false,
     {{Op::play, second}, {Op::silence, 256}, {Op::play, 256}, {Op::move, 256}, {Op::play, second}},
     true, true, 1},
    {"two cycles of silence, one dropped at once and one a cycle later", false,
     {{Op::play, second},
      {Op::silence, 512},
      {Op::move, 256},
      {Op::play, 256},
      {Op::move, 256},
      {Op::play, second}},
     true, true, 1},
    {"a cycle of silence, more dropped a cycle later", false,
     {{Op::play, second}, {Op::silence, 256}, {Op::play, 256}, {Op::move, 512}, {Op::play, second}},
     false, false, 1},
    {"a cycle of silence, a drop a second later", false,
     {{Op::play, second}, {Op::silence, 256}, {Op::play, second}, {Op::move, 200}, {Op::play, second}},
     false, false, 1},
    {"silence, then the music repeated", false,
     {{Op::play, second}, {Op::silence, 256}, {Op::move, -256}, {Op::play, second}}, false, false, 1},
    {"Page Up held", true, page_up_held({}), true, true, 0},
    {"Page Up held, a drop of the program's", true, page_up_held({{Op::move, 100}}), false, false,
     0},
    {"Page Up held, the music going back", true, page_up_held({{Op::move, -600}}), false, false, 0},
    {"Page Up held, the server running dry at a step", true,
     page_up_held({{Op::silence, 768}, {Op::move, 200}}), true, true, 1},
};

class HeardContinuity : public ::testing::TestWithParam<Case> {};

TEST_P(HeardContinuity, FaultsOnlyWhatTheServerDoesNotExplain)
{
    const Case &c = GetParam();
    StereoFrames recording = splice(c.steps);
    for (const char *server : {"pulseaudio", "pipewire"}) {
        SCOPED_TRACE(server);
        HeardReport report = check_heard(recording, noise_music(), c.page_up, *run_dry_pattern(server));
        std::string lines;
        for (const std::string &line : report.lines)
            lines += line + "\n";
        bool passes = std::string(server) == "pulseaudio" ? c.passes_on_pulseaudio : c.passes_on_pipewire;
        EXPECT_EQ(report.faults == 0, passes) << lines;
        EXPECT_EQ(report.run_dry, c.run_dry) << lines;
        EXPECT_EQ(report.first_music, 0);
        if (c.page_up && passes) {
            EXPECT_EQ(report.steps, 10) << lines;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, HeardContinuity, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; p++)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A program coming back from a fault of its output drops what the output held from before the
// silence, up to the allowance given, and nothing else.
TEST(HeardContinuity, RejoiningInStepMayDropWhatTheOutputHeld)
{
    struct {
        const char *what;
        int64_t skip;       // frames the music moves on after 1000 frames of silence
        double rejoin_ms;
        bool passes;
    } cases[] = {
        {"the silence and what the output held", 1000 + 4000, 100.0, true},
        {"more than the output held", 1000 + 4500, 100.0, false},
        {"the same, with no allowance", 1000 + 4000, 0.0, false},
        {"the music repeated", -300, 100.0, false},
    };
    for (const auto &c : cases) {
        StereoFrames recording = splice(
            {{Op::play, second}, {Op::silence, 1000}, {Op::move, c.skip}, {Op::play, second}});
        for (const char *server : {"pulseaudio", "pipewire"}) {
            HeardReport report = check_heard(recording, noise_music(), false,
                                             *run_dry_pattern(server), true, c.rejoin_ms);
            EXPECT_EQ(report.faults == 0, c.passes) << c.what << " on " << server;
        }
    }
}

TEST(HeardContinuity, KnowsTheTwoServersOnly)
{
    EXPECT_NE(run_dry_pattern("pulseaudio"), nullptr);
    EXPECT_NE(run_dry_pattern("pipewire"), nullptr);
    EXPECT_EQ(run_dry_pattern("jack"), nullptr);
}

// A stretch no louder than the match's slack (every sample -1, 0 or 1) is no evidence of where
// the music stands: the music's fading end holds such stretches, and a recording's faint noise
// would match them. It is found nowhere; a stretch with sound in it still is.
TEST(HeardMusic, NearSilenceIsFoundNowhere)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> faint(-1, 1);
    StereoFrames music = noise_music().sound;
    music.samples.resize(size_t(2 * 4000));
    for (int64_t i = 2 * 3000; i < 2 * 4000; i++)
        music.samples[size_t(i)] = short(faint(random));
    StereoFrames recording;
    recording.samples.assign(music.samples.begin() + 2 * 3000, music.samples.end());
    recording.samples.insert(recording.samples.end(), music.samples.begin() + 2 * 100,
                             music.samples.begin() + 2 * 600);
    EXPECT_EQ(find_music_in_recording(recording, music, 3200, 128, 0, recording.frames()), -1);
    EXPECT_EQ(find_music_in_recording(recording, music, 200, 128, 0, recording.frames()), 1100);
}

}  // namespace
