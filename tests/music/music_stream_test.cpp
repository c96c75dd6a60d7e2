// The show's music stream over the offline output: the music stage's outcomes, the playback
// stage, the callback's lines, and the spectrum accessor. Each case runs in a fresh temporary
// folder, where the stage looks for its file and writes its log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/log.h"
#include "driver/show.h"
#include "music/music_stream.h"
#include "offline.h"
#include "ogg_fixture.h"

namespace fs = std::filesystem;

namespace {

// The stage keeps its state in globals (log_started, running, music_stream, music_buffer) and uses
// the process's current folder, so SetUp puts them back to a known start and tests in one process
// must run one after another.
class MusicStage : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep test programs running side by side out of each
        // other's folders; a leftover folder of the same name is emptied first.
        folder = fs::temp_directory_path() /
                 ("vantrel_music_" + std::to_string(getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        previous = fs::current_path();
        fs::current_path(folder);
        log_started = 0;
        running = 1;
        music_stream = nullptr;
    }
    static void release_music()
    {
        // The sound system closes before the buffer is freed, because a memory stream reads its
        // bytes while it plays. Both pointers end up null, so a second call, as TearDown makes
        // after a test that released already, frees nothing twice.
        FSOUND_Close();
        music_stream = nullptr;
        // The show keeps its buffer to the end; these tests run the stage again and again.
        free(music_buffer);
        music_buffer = nullptr;
    }
    void TearDown() override
    {
        release_music();
        // The process leaves the folder before it is deleted; otherwise the next SetUp would ask
        // for a current folder that no longer exists.
        fs::current_path(previous);
        fs::remove_all(folder);
    }

    static void write(const std::string &name, const std::vector<unsigned char> &bytes)
    {
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // the stage opens it. An empty vector still makes an empty file.
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::string log_text()
    {
        std::stringstream text;
        text << std::ifstream("_vtl_.log").rdbuf();
        return text.str();
    }

    fs::path folder, previous;
};

}  // namespace

TEST_F(MusicStage, OutcomesOfTheMusicStage)
{
    // The flag `present` tells a missing file from an empty one, since both have an empty `file`.
    // Only the missing file gives result 1: bytes that are not music give 0 and a null stream, so
    // the result alone does not say that there is music.
    struct Case {
        const char *what;
        std::vector<unsigned char> file;  // none: no file at all
        bool present;
        int result;
        const char *out;
        const char *log;
        bool stream;
    } cases[] = {
        {"missing", {}, false, 1, "Error!\nFile quenvarde.ogg Not Found\n",
         "- _Vantrel_ \terror on soundStream_Init : file error\n", false},
        {"music", make_ogg({.seconds = 0.5}), true, 0, "\n_.________ Opening Stream\n",
         "- _Vantrel_ Opening Stream\n", true},
        {"not music", std::vector<unsigned char>(500, 'x'), true, 0,
         "\n_.________ Opening Stream\n", "- _Vantrel_ Opening Stream\n", false},
        {"empty", {}, true, 0, "\n_.________ Opening Stream\n", "- _Vantrel_ Opening Stream\n",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("quenvarde.ogg");
        if (c.present)
            write("quenvarde.ogg", c.file);
        // With this back at zero the log starts over, which is why each case expects its own line
        // alone although the folder is shared.
        log_started = 0;
        music_stream = nullptr;
        testing::internal::CaptureStdout();
        int result = soundStream_Init("quenvarde.ogg");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(log_text(), c.log);
        EXPECT_EQ(music_stream != nullptr, c.stream);
        release_music();
    }
}

TEST_F(MusicStage, TheCallbackPrintsSyncPointsAndEndsTheShowAtTheEnd)
{
    // Only a null name means the end of the music. An empty name is still a sync point and leaves
    // the show running.
    struct Case {
        const char *name;
        const char *out;
        int running;
    } cases[] = {{"intro", "\nSYNCHPOINT : \"intro\"\n", 1},
                 {"", "\nSYNCHPOINT : \"\"\n", 1},
                 {nullptr, "\nSTREAM ENDED!!\n", 0}};
    for (const Case &c : cases) {
        running = 1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(stream_callback(nullptr, const_cast<char *>(c.name), 0, nullptr), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(running.load(), c.running);
    }
}

// From the file to the show's lines: each sync point once per pass, and the wrap ends the show.
TEST_F(MusicStage, PlaybackRunsTheMusicThroughTheCallback)
{
    // The second sync point has a time but no name, and reaches the callback as an empty string.
    // The sine at 215 Hz peaks in band 5, which is read below.
    write("quenvarde.ogg", make_ogg({.seconds = 1.0,
                                     .frequency = 215,
                                     .amplitude = 0.9,
                                     .comments = {"SYNCPOINT=300 drop", "SYNCPOINT=600 "}}));
    testing::internal::CaptureStdout();
    soundStream_Init("quenvarde.ogg");
    ASSERT_NE(music_stream, nullptr);
    start_playback();
    EXPECT_EQ(log_text(), "- _Vantrel_ Opening Stream\n- _Vantrel_ Starting Stream\n");

    // Each step is 44100 / 60 = 735 frames, so 30 steps make 22050 frames, exactly 500 ms: past
    // the sync point at 300 and short of the one at 600.
    for (int frame = 0; frame < 30; frame++)
        fsound_offline_advance(1.0 / 60);
    EXPECT_EQ(FSOUND_Stream_GetTime(music_stream), 500);
    EXPECT_EQ(sample_spectrum(), spectrum);
    EXPECT_GT(spectrum[5], 0.8f);
    EXPECT_EQ(running.load(), 1);

    // This runs to 1.5 s in all: the point at 600, the end at 1000, then 500 ms into the second
    // pass, where the point at 300 comes round again but not the one at 600. The wrap clears
    // `running`, yet the stream itself plays on.
    fsound_offline_advance(1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n_.________ Opening Stream\n"
              "\nSYNCHPOINT : \"drop\"\n\nSYNCHPOINT : \"\"\n\nSTREAM ENDED!!\n"
              "\nSYNCHPOINT : \"drop\"\n");
    EXPECT_EQ(running.load(), 0);
    EXPECT_EQ(FSOUND_Stream_Close(music_stream), 1);
}

TEST_F(MusicStage, WithoutASoundSystemTheSpectrumIsReadableZeros)
{
    // Nothing has started the sound system yet, and the spectrum must still be an array that can
    // be read.
    ASSERT_NE(sample_spectrum(), nullptr);
    EXPECT_EQ(spectrum[5], 0.0f);
    // The show's calls on the null stream after a missing file.
    testing::internal::CaptureStdout();
    soundStream_Init("quenvarde.ogg");
    testing::internal::GetCapturedStdout();
    start_playback();
    EXPECT_EQ(FSOUND_Stream_GetTime(music_stream), 0);
    EXPECT_EQ(sample_spectrum()[5], 0.0f);
    EXPECT_EQ(FSOUND_Stream_Close(music_stream), 0);
}
