// The show's frame loop on the headless backend: each case runs the whole show in a forked
// child, in a temporary folder that holds the run folder's data, and ends it with scripted keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "glfw2.h"
#include "headless.h"
#include "support/show_run.h"
#include "support/small_disk.h"

namespace fs = std::filesystem;

namespace {

struct Script {
    int key;
    long frame;  // the key is held from this frame on
};

Script script;
std::vector<std::string> titles;

int scripted_keys(int key, long frame, void *)
{
    return key == script.key && frame >= script.frame;
}

void record_title(const unsigned char *, int, int, void *)
{
    titles.push_back(glfw2_headless_title());
}

struct LoopRun {
    ShowRun show;
    std::vector<std::string> titles;  // the window title at each swap
};

// Links the run folder's data into `folder`.
void link_show_data(const fs::path &folder)
{
    for (const char *item : {"datas", "quenvarde.ogg"}) {
        fs::path source = fs::path(VANTREL_SHOW_DIR) / item;
        if (fs::exists(source))
            fs::create_symlink(source, folder / item);
    }
}

// A fresh folder for the running test that holds the run folder's data.
fs::path show_folder(const std::string &suffix = "")
{
    fs::path folder = fresh_show_folder(
        "vantrel_loop_",
        ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix);
    link_show_data(folder);
    return folder;
}

LoopRun run_show(Script keys, double frame_step)
{
    fs::path folder = show_folder();

    LoopRun run;
    run.show = run_show_forked(
        folder,
        [&] {
            script = keys;
            glfw2_headless_set_key_script(scripted_keys, nullptr);
            glfw2_headless_set_frame_step(frame_step);
            glfw2_headless_set_frame_sink(record_title, nullptr);
        },
        [] {
            std::ofstream out("titles.txt");
            for (const std::string &title : titles)
                out << title << '\n';
        });
    std::istringstream lines(read_show_file(folder / "titles.txt"));
    for (std::string line; std::getline(lines, line);)
        run.titles.push_back(line);
    fs::remove_all(folder);
    return run;
}

int count_status_lines(const std::string &out)
{
    static const std::regex status(
        R"(pos [ \d]{5}\d+/[ \d]{5}\d+ time \d\d+:\d\d/\d\d+:\d\d cpu [ \d]\d+\.\d\d%   \r)");
    return int(std::distance(std::sregex_iterator(out.begin(), out.end(), status),
                             std::sregex_iterator()));
}

}  // namespace

TEST(MainLoop, EscEndsTheLoopAtTheEndOfTheFrameItIsSeenIn)
{
    struct Case {
        long esc_frame;
        int frames;
    } cases[] = {{0, 1}, {1, 2}, {4, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.esc_frame);
        LoopRun run = run_show({GLFW_KEY_ESC, c.esc_frame}, 1.0 / 60.0);
        EXPECT_EQ(run.show.exit_code, 0);
        EXPECT_EQ(int(run.titles.size()), c.frames);
        EXPECT_EQ(count_status_lines(run.show.out), c.frames) << run.show.out;
    }
}

TEST(MainLoop, StartUpLinesAndLogOrder)
{
    LoopRun run = run_show({GLFW_KEY_ESC, 0}, 1.0 / 60.0);
    ASSERT_EQ(run.show.exit_code, 0) << run.show.out;
    EXPECT_NE(run.show.out.find("\n#Call glSetCinemascope 90 \n\r "), std::string::npos);
    EXPECT_EQ(run.show.log.rfind("- _Vantrel_ Win32\tstarting\n", 0), 0u) << run.show.log;
    const std::string tail = "- _Vantrel_ Setting cinemascope\n- _Vantrel_ Starting Stream\n";
    ASSERT_GE(run.show.log.size(), tail.size());
    EXPECT_EQ(run.show.log.substr(run.show.log.size() - tail.size()), tail) << run.show.log;
    // The letterbox line comes before the first status line.
    EXPECT_LT(run.show.out.find("#Call glSetCinemascope"), run.show.out.find("pos "));
}

TEST(MainLoop, TitleShowsTheFrameRateFromTheFirstFrameAfterOneSecond)
{
    // Frames start at 0, 0.25, 0.5, ... virtual seconds: the first to begin more than one second
    // after the start is frame 5 (1.25 s), which counted five frames over 1.25 s.
    LoopRun run = run_show({GLFW_KEY_ESC, 9}, 0.25);
    ASSERT_EQ(run.show.exit_code, 0);
    ASSERT_EQ(run.titles.size(), 10u);
    for (int frame = 0; frame < 5; frame++)
        EXPECT_EQ(run.titles[frame], "") << frame;
    for (int frame = 5; frame < 10; frame++)
        EXPECT_EQ(run.titles[frame], "_Vantrel_ (4.0 FPS)") << frame;
}

namespace {

int terminal = -1;              // the controlling side of the pseudo-terminal
std::vector<std::size_t> unflushed;  // bytes still held in stdout's buffer at each swap

void record_unflushed(const unsigned char *, int, int, void *)
{
    unflushed.push_back(__fpending(stdout));
}

}  // namespace

TEST(MainLoop, OnATerminalEachStatusLineShowsAtOnceAndItsLineEndsAtExit)
{
    fs::path folder = show_folder();
    ShowRun run = run_show_forked(
        folder,
        [] {
            // Standard output goes to a pseudo-terminal, raw, so that its bytes come unchanged.
            terminal = posix_openpt(O_RDWR | O_NOCTTY);
            if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
                _exit(101);
            int screen = open(ptsname(terminal), O_RDWR | O_NOCTTY);
            termios mode;
            if (screen < 0 || tcgetattr(screen, &mode) != 0)
                _exit(102);
            cfmakeraw(&mode);
            tcsetattr(screen, TCSANOW, &mode);
            dup2(screen, STDOUT_FILENO);
            close(screen);
            script = {GLFW_KEY_ESC, 2};
            glfw2_headless_set_key_script(scripted_keys, nullptr);
            glfw2_headless_set_frame_sink(record_unflushed, nullptr);
        },
        [] {
            std::string shown;
            char buffer[4096];
            fcntl(terminal, F_SETFL, O_NONBLOCK);
            for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
                shown.append(buffer, std::size_t(n));
            std::ofstream("terminal.txt", std::ios::binary) << shown;
            std::ofstream counts("unflushed.txt");
            for (std::size_t bytes : unflushed)
                counts << bytes << '\n';
        });
    std::string shown = read_show_file(folder / "terminal.txt");
    std::string counts = read_show_file(folder / "unflushed.txt");
    fs::remove_all(folder);

    ASSERT_EQ(run.exit_code, 0) << shown;
    EXPECT_EQ(counts, "0\n0\n0\n") << "bytes of stdout not yet written at each swap";
    EXPECT_EQ(count_status_lines(shown), 3) << shown;
    const std::string end = "%   \r\n";
    ASSERT_GE(shown.size(), end.size());
    EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << shown;
}

namespace {

// The status lines without the processor load, which differs from run to run.
std::string without_load(const std::string &out)
{
    static const std::regex load(R"(cpu [ \d]\d+\.\d\d%)");
    return std::regex_replace(out, load, "cpu");
}

struct UnwritableLogCase {
    const char *name;
    bool full;  // a full disk, otherwise a read-only folder
};

}  // namespace

// A run folder where the log cannot be written, read-only or on a full disk: the show plays
// as it does anywhere else, and says so once on standard error.
TEST(MainLoop, ALogThatCannotBeWrittenIsToldOnceAndTheShowPlaysOn)
{
    const Script keys = {GLFW_KEY_ESC, 20};
    LoopRun reference = run_show(keys, 1.0 / 60.0);
    ASSERT_EQ(reference.show.exit_code, 0) << reference.show.out;

    const UnwritableLogCase cases[] = {{"read-only folder", false}, {"full disk", true}};
    for (const UnwritableLogCase &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path outputs = show_folder(c.full ? "_full_outputs" : "_read_only_outputs");
        fs::path folder = outputs / "run";
        std::string why;
        if (c.full) {
            why = small_disk_mount(folder, 64);
            if (why.empty()) {
                link_show_data(folder);
                small_disk_fill(folder);
            }
        } else {
            fs::create_directories(folder);
            link_show_data(folder);
            // Only root can mount; for anyone else a folder without write permission will do.
            if (geteuid() == 0)
                why = small_disk_read_only(folder);
            else
                fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write |
                                            fs::perms::others_write,
                                fs::perm_options::remove);
        }
        if (!why.empty()) {
            fs::remove_all(outputs);
            GTEST_SKIP() << why;
        }
        ShowRun run = run_show_forked(
            folder,
            [&] {
                script = keys;
                glfw2_headless_set_key_script(scripted_keys, nullptr);
                glfw2_headless_set_frame_step(1.0 / 60.0);
            },
            [] {}, outputs);
        if (geteuid() == 0)
            small_disk_unmount(folder);
        else
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(outputs);

        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(without_load(run.out), without_load(reference.show.out));
        EXPECT_EQ(run.log, "");
        std::string words = c.full ? "No space left on device"
                            : geteuid() == 0 ? "Read-only file system" : "Permission denied";
        EXPECT_EQ(run.err, "vantrel: cannot write the log file _vtl_.log: " + words +
                               "; the show goes on without it\n");
    }
}
