// Start-up's command line and letterbox, the timeline's windows and end rule, and the log file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/log.h"
#include "driver/main_loop.h"
#include "driver/show.h"
#include "glfw2.h"

namespace fs = std::filesystem;

// Runs each test in a fresh temporary working folder, where the log file is written.
class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = fs::current_path();
        folder = fs::temp_directory_path() / ("vantrel_driver_" + std::to_string(getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
        log_started = 0;
        log_trouble_told = 0;
        window_mode = GLFW_FULLSCREEN;
    }
    void TearDown() override
    {
        fs::current_path(saved);
        fs::remove_all(folder);
    }
    static std::string log_text()
    {
        std::ifstream in("_vtl_.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path saved, folder;
};

using CommandLine = InTempFolder;

TEST_F(CommandLine, WindowChoiceAndItsLogLines)
{
    const std::string lines = "- _Vantrel_ \tswitch to windowed mode\n- _Vantrel_ \trez is 800*600\n";
    struct Case {
        const char *command_line;
        int mode;
        int times_logged;
    } cases[] = {
        {"vantrel", GLFW_FULLSCREEN, 0},
        {"vantrel -W", GLFW_WINDOW, 1},
        {"vantrel w w", GLFW_WINDOW, 2},
        {"vantrel x", GLFW_FULLSCREEN, 0},
        {"vantrel 1", GLFW_FULLSCREEN, 0},
        {"vantrel --", GLFW_FULLSCREEN, 0},
        {"vantrel /W", GLFW_WINDOW, 1},
        {"vantrel --window", GLFW_WINDOW, 1},
        {"vantrel Windowed", GLFW_WINDOW, 1},
        {"vantrel 12-w", GLFW_WINDOW, 1},
        {"vantrel -x-w", GLFW_FULLSCREEN, 0},   // the first letter decides
        {"vantrel   -w   ", GLFW_WINDOW, 1},   // runs of spaces give no empty pieces
        {"vantrel\t-w", GLFW_FULLSCREEN, 0},    // a tab is no separator: one piece, the path
        {"w", GLFW_FULLSCREEN, 0},              // the first piece is the program's path
        {"/opt/my wide/vantrel", GLFW_WINDOW, 1},  // a path with a space yields further pieces
        {"", GLFW_FULLSCREEN, 0},
        // as Windows gives the line: the path quoted where it has spaces, the quotes kept
        {"\"C:\\Games\\vantrel.exe\" -w", GLFW_WINDOW, 1},
        {"\"C:\\Program Files\\Vantrel\\vantrel.exe\"", GLFW_FULLSCREEN, 0},
        {"\"C:\\My Work\\vantrel.exe\"", GLFW_WINDOW, 1},  // its second piece starts with W
        {"vantrel.exe \xc3\xa9w", GLFW_WINDOW, 1},  // only A to Z and a to z count as letters
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command_line);
        log_started = 0;
        fs::remove("_vtl_.log");
        window_mode = GLFW_FULLSCREEN;
        read_command_line(c.command_line);
        EXPECT_EQ(window_mode, c.mode);
        std::string expected;
        for (int i = 0; i < c.times_logged; i++)
            expected += lines;
        EXPECT_EQ(log_text(), expected);
    }
}

TEST(Letterbox, BarsAndBandCoverTheHeight)
{
    struct Case {
        int height, bar, band;
    } cases[] = {{600, 90, 420}, {480, 72, 336}, {601, 90, 421}, {1, 0, 1}, {0, 0, 0}};
    int saved_height = screen_height;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        screen_height = c.height;
        testing::internal::CaptureStdout();
        glSetCinemascope();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(bar_height, c.bar);
        EXPECT_EQ(band_height, c.band);
        EXPECT_EQ(2 * bar_height + band_height, c.height);
        EXPECT_EQ(out, "\n#Call glSetCinemascope " + std::to_string(c.bar) + " \n\r ");
    }
    screen_height = saved_height;
}

TEST(Timeline, WindowForEachPlayTime)
{
    struct Case {
        unsigned int time;
        int window;
    } cases[] = {
        {0, 1},          {9999, 1},     {10000, 0},     {10001, 2},     {28999, 2},
        {29000, 0},      {29001, 3},    {51999, 3},     {52000, 0},     {52001, 4},
        {74999, 4},      {75000, 0},    {75001, 5},     {85999, 5},     {86000, 0},
        {86001, 6},      {101001, 6},   {102999, 6},    {103000, 0},    {4294967295u, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(timeline_window(c.time), c.window);
    }
}

TEST(Timeline, EndsTheShowFrom103000OnOnly)
{
    // Only play times that no window holds are run here: they draw nothing.
    struct Case {
        unsigned int time;
        int running_after;
    } cases[] = {
        {10000, 1}, {29000, 1}, {52000, 1}, {75000, 1}, {86000, 1},
        {103000, 0}, {200000, 0}, {4294967295u, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        running = 1;
        run_timeline(c.time, 0.016);
        EXPECT_EQ(running.load(), c.running_after);
    }
    running = 1;
}

using LogFile = InTempFolder;

TEST_F(LogFile, EachRunStartsTheFileAfresh)
{
    log_message("first run\n");
    log_message("still first\n");
    EXPECT_EQ(log_text(), "first run\nstill first\n");
    log_started = 0;  // a new run of the program
    log_message("second run\n");
    EXPECT_EQ(log_text(), "second run\n");
}

TEST_F(LogFile, MessagesAreWrittenUnchanged)
{
    log_message("no line end");
    log_message(" continues\n\ttab\n");
    EXPECT_EQ(log_text(), "no line end continues\n\ttab\n");
}

TEST_F(LogFile, FailedOpenLosesTheMessageAndRestartsTheFile)
{
    // A folder in the file's place makes every open fail, whoever runs the test.
    fs::create_directory("_vtl_.log");
    log_message("lost\n");
    EXPECT_EQ(log_started, 0);
    fs::remove("_vtl_.log");
    log_message("kept\n");
    EXPECT_EQ(log_started, 1);
    EXPECT_EQ(log_text(), "kept\n");

    // A failure in the middle of a run: the next good message empties the file.
    log_message("more\n");
    fs::rename("_vtl_.log", "aside");
    fs::create_directory("_vtl_.log");
    log_message("lost too\n");
    fs::remove("_vtl_.log");
    fs::rename("aside", "_vtl_.log");
    log_message("after the failure\n");
    EXPECT_EQ(log_text(), "after the failure\n");
}

// Standard error hears of a log that cannot be written once a run, whatever fails and however
// often: the open (a folder in the file's place) or the write (a full disk, as /dev/full is).
TEST_F(LogFile, AMessageThatCannotBeWrittenIsToldOnceOnStandardError)
{
    struct Case {
        const char *name;
        bool full;
        const char *words;
    } cases[] = {{"open fails", false, "Is a directory"},
                 {"write fails", true, "No space left on device"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log_started = 0;
        log_trouble_told = 0;
        if (c.full)
            fs::create_symlink("/dev/full", "_vtl_.log");
        else
            fs::create_directory("_vtl_.log");
        ::testing::internal::CaptureStderr();
        log_message("first\n");
        log_message("second\n");
        std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(told, std::string("vantrel: cannot write the log file _vtl_.log: ") + c.words +
                            "; the show goes on without it\n");
        fs::remove("_vtl_.log");

        // Once the log can be written again, it is, and nothing more is said.
        ::testing::internal::CaptureStderr();
        log_message("third\n");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(log_text(), "third\n");
        fs::remove("_vtl_.log");
    }
}
