// The whole show on the headless backend with the offline output pulled at every swap, so that
// music time is virtual time: one forked run per case, in a temporary folder that holds the run
// folder's pictures and scenes and the case's music (or none).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "glfw2.h"
#include "headless.h"
#include "offline.h"
#include "ogg_fixture.h"
#include "support/show_run.h"

namespace fs = std::filesystem;

namespace {

struct MusicRun {
    ShowRun show;
    long frames = 0;
};

long esc_frame;

int press_esc(int key, long frame, void *)
{
    return key == GLFW_KEY_ESC && esc_frame >= 0 && frame >= esc_frame;
}

MusicRun run_show(const std::vector<unsigned char> *music, long esc)
{
    fs::path folder = fresh_show_folder(
        "vantrel_show_music_", testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_symlink(fs::path(VANTREL_SHOW_DIR) / "datas", folder / "datas");
    if (music)
        std::ofstream(folder / "quenvarde.ogg", std::ios::binary)
            .write(reinterpret_cast<const char *>(music->data()), std::streamsize(music->size()));

    MusicRun run;
    run.show = run_show_forked(
        folder,
        [&] {
            esc_frame = esc;
            glfw2_headless_set_key_script(press_esc, nullptr);
            glfw2_headless_set_swap_hook(
                [](double now, void *) { fsound_offline_advance_to(now); }, nullptr);
        },
        [] { std::ofstream("frames.txt") << glfw2_headless_frames(); });
    std::istringstream(read_show_file(folder / "frames.txt")) >> run.frames;
    fs::remove_all(folder);
    return run;
}

bool scenes_present()
{
    return fs::exists(fs::path(VANTREL_SHOW_DIR) / "datas" / "scene1.3ds");
}

}  // namespace

TEST(ShowMusic, WithoutTheMusicFileThePictureStillStarts)
{
    if (!scenes_present())
        GTEST_SKIP() << "the run folder has no scenes yet";
    MusicRun run = run_show(nullptr, 3);
    EXPECT_EQ(run.show.exit_code, 0) << run.show.out;
    EXPECT_NE(run.show.out.find("Error!\nFile quenvarde.ogg Not Found\n"), std::string::npos);
    EXPECT_NE(run.show.log.find("- _Vantrel_ \terror on soundStream_Init : file error\n"),
              std::string::npos);
    EXPECT_EQ(run.frames, 4);
    EXPECT_NE(run.show.out.find("time 00:00/00:00"), std::string::npos);
}

// A song shorter than the timeline: its wrap ends the show, exactly when the virtual clock says.
TEST(ShowMusic, TheEndOfAShortSongEndsTheShowOnTime)
{
    if (!scenes_present())
        GTEST_SKIP() << "the run folder has no scenes yet";
    std::vector<unsigned char> music = make_ogg({.seconds = 1.5, .comments = {"SYNCPOINT=500 half"}});
    MusicRun run = run_show(&music, -1);
    EXPECT_EQ(run.show.exit_code, 0) << run.show.out;
    EXPECT_NE(run.show.out.find("\nSYNCHPOINT : \"half\"\n"), std::string::npos);
    EXPECT_NE(run.show.out.find("\nSTREAM ENDED!!\n"), std::string::npos);
    // At 60 frames a second the swap of frame 90 reaches 1.5 s; the loop leaves after it.
    EXPECT_EQ(run.frames, 90);
    EXPECT_NE(run.show.out.find("time 00:01/00:01"), std::string::npos);
}
