// vantrel-capture as a user runs it: short captures checked with ffprobe, repeatable PNG frames,
// and the errors a user can meet, a full disk and an ffmpeg that stops among them. Each run works
// in a folder of its own that links the run folder's data, so the real show content is used
// once it is there.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <png.h>

#include "support/small_disk.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a shell command prints on its standard output.
std::string printed_by(const std::string &command)
{
    std::string said;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, pipe))
            said += line;
        pclose(pipe);
    }
    return said;
}

struct Outcome {
    int code = -1;
    int signal = 0;  // the signal that ended the process, when one did (code is then 128 + it)
    std::string out, err;
};

class CaptureRun : public ::testing::Test {
protected:
    fs::path folder;

    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 ("vantrel_capture_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "data");
        for (const char *item : {"datas", "quenvarde.ogg"}) {
            fs::path source = fs::path(VANTREL_SHOW_DIR) / item;
            if (fs::exists(source))
                fs::create_symlink(source, folder / "data" / item);
        }
    }
    void TearDown() override
    {
        if (report_fd >= 0)
            close(report_fd);
        for (const fs::path &at : mounts)
            small_disk_unmount(at);
        fs::remove_all(folder);
    }

    std::vector<fs::path> mounts;  // unmounted before the folder is removed
    std::vector<std::pair<std::string, std::string>> environment;  // set for the tool

    int report_fd = -1;  // the frames the tool keeps, with start(..., true)

    // Starts the tool in `folder`, with the signals it catches at their defaults whatever this
    // test run was started with; `path` replaces PATH when it is not empty. With `report`, the
    // tool reports the frames it keeps (--progress-fd) for under_way().
    pid_t start(std::vector<std::string> words, const std::string &path = "", bool report = false)
    {
        words.insert(words.begin(), VANTREL_CAPTURE);
        int reports[2] = {-1, -1};
        if (report) {
            words.insert(words.end(), {"--progress-fd", "3"});
            if (report_fd >= 0)
                close(report_fd);
            if (pipe(reports) < 0)
                return -1;
            report_fd = reports[0];
        }
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        fs::remove(folder / "out.txt");
        fs::remove(folder / "err.txt");
        fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            if (chdir(folder.c_str()) < 0 || !freopen("out.txt", "w", stdout) ||
                !freopen("err.txt", "w", stderr))
                _exit(100);
            if (report && (dup2(reports[1], 3) < 0 || close(reports[0]) < 0))
                _exit(100);
            if (!path.empty())
                setenv("PATH", path.c_str(), 1);
            for (const auto &[name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
            for (int number : {SIGHUP, SIGINT, SIGTERM})
                signal(number, SIG_DFL);
            execv(argv[0], argv.data());
            _exit(101);
        }
        if (report)
            close(reports[1]);
        return child;
    }

    // Waits until the tool started with `report` has kept a frame: false when it ended first,
    // or kept none within two minutes.
    bool under_way(pid_t child)
    {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!ended(child) && std::chrono::steady_clock::now() < give_up) {
            pollfd watched = {report_fd, POLLIN, 0};
            char digit;
            if (poll(&watched, 1, 20) == 1 && read(report_fd, &digit, 1) == 1)
                return true;
        }
        return false;
    }

    Outcome finish(pid_t child)
    {
        int status = 0;
        waitpid(child, &status, 0);
        Outcome run;
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        run.out = read_file(folder / "out.txt");
        run.err = read_file(folder / "err.txt");
        return run;
    }

    Outcome capture(std::vector<std::string> words, const std::string &path = "")
    {
        return finish(start(words, path));
    }

    // True once the child has ended; it is left to finish() to collect.
    static bool ended(pid_t child)
    {
        siginfo_t info = {};
        return waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == child;
    }

    // Waits up to `limit` for the child to end; false when it has not.
    static bool ends_within(pid_t child, std::chrono::seconds limit)
    {
        auto give_up = std::chrono::steady_clock::now() + limit;
        while (!ended(child) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ended(child);
    }

    // The processes whose command line names this test's folder (the tool, its segments and
    // their ffmpeg), after giving them `limit` to end.
    std::vector<pid_t> left_running(std::chrono::seconds limit)
    {
        auto give_up = std::chrono::steady_clock::now() + limit;
        std::vector<pid_t> found;
        do {
            found.clear();
            for (const auto &entry : fs::directory_iterator("/proc")) {
                pid_t pid = pid_t(atol(entry.path().filename().c_str()));
                std::string line = read_file(entry.path() / "cmdline");
                if (pid > 0 && pid != getpid() && line.find(folder.string()) != std::string::npos)
                    found.push_back(pid);
            }
            if (!found.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (!found.empty() && std::chrono::steady_clock::now() < give_up);
        return found;
    }

    // A run that must end by itself: ended with SIGKILL, and failed, when it goes on too long.
    Outcome finish_within(pid_t child, std::chrono::seconds limit, const char *what)
    {
        if (!ends_within(child, limit)) {
            ADD_FAILURE() << what << ": the capture did not end within " << limit.count() << " s";
            kill(child, SIGKILL);
        }
        return finish(child);
    }

    // A folder holding an ffmpeg that encodes nothing: it stores the sound it is given in
    // `sound` and leaves an empty output file. Returns a PATH that finds it first.
    std::string fake_ffmpeg(const fs::path &sound)
    {
        fs::create_directories(folder / "fake");
        std::ofstream(folder / "fake" / "ffmpeg")
            << "#!/bin/sh\ncat <&3 >'" << sound.string() << "' &\ncat >/dev/null\nwait\n"
            << "for last; do :; done\n: >\"$last\"\n";
        chmod((folder / "fake" / "ffmpeg").c_str(), 0755);
        return (folder / "fake").string() + ":/usr/bin:/bin";
    }

    std::string data() const { return (folder / "data").string(); }
};

// ffprobe's key=value lines for the first stream of a kind ("v" or "a").
std::map<std::string, std::string> probe(const fs::path &file, const char *kind)
{
    std::string command = std::string("ffprobe -v error -select_streams ") + kind +
                          ":0 -show_entries stream=codec_name,width,height,pix_fmt,level,nb_frames,"
                          "sample_rate,channels,duration -of default=noprint_wrappers=1 '" +
                          file.string() + "'";
    std::map<std::string, std::string> fields;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return fields;
    char line[256];
    while (fgets(line, sizeof line, pipe)) {
        std::string text = line;
        std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            fields[text.substr(0, equals)] = text.substr(equals + 1, text.find('\n') - equals - 1);
    }
    pclose(pipe);
    return fields;
}

struct VideoCase {
    std::vector<std::string> stretch;
    long frames;
    double seconds;
};

TEST_F(CaptureRun, WritesAPlayableVideoOfTheStretch)
{
    const VideoCase cases[] = {
        {{"--to", "3000"}, 180, 3.0},
        // Across the boundary between the first two parts, at another frame rate.
        {{"--fps", "20", "--from", "9000", "--to", "11000"}, 40, 2.0},
    };
    for (const VideoCase &c : cases) {
        fs::path video = folder / "show.mp4";
        std::vector<std::string> words = {"-o", video.string(), "--data", data()};
        words.insert(words.end(), c.stretch.begin(), c.stretch.end());
        Outcome run = capture(words);
        ASSERT_EQ(run.code, 0) << run.err;
        ASSERT_TRUE(fs::exists(video));
        EXPECT_FALSE(fs::exists(folder / "show.mp4.part"));
        EXPECT_NE(run.err.find("wrote " + video.string()), std::string::npos) << run.err;

        auto picture = probe(video, "v");
        EXPECT_EQ(picture["codec_name"], "h264");
        EXPECT_EQ(picture["width"], "800");
        EXPECT_EQ(picture["height"], "600");
        EXPECT_EQ(picture["pix_fmt"], "yuv420p");
        EXPECT_EQ(picture["nb_frames"], std::to_string(c.frames));
        auto sound = probe(video, "a");
        EXPECT_EQ(sound["codec_name"], "aac");
        EXPECT_EQ(sound["sample_rate"], "44100");
        EXPECT_EQ(sound["channels"], "2");
        // AAC works in blocks of 1024 samples: the track may end up to one block later.
        EXPECT_NEAR(atof(sound["duration"].c_str()), c.seconds + 0.012, 0.025);
        fs::remove(video);
    }
}

TEST_F(CaptureRun, PngFramesAreTheSameInEveryRun)
{
    std::vector<std::string> hashes[2];
    for (int take = 0; take < 2; take++) {
        fs::path dir = folder / ("frames" + std::to_string(take));
        Outcome run = capture({"--png", dir.string(), "--fps", "20", "--from", "200", "--to", "1000",
                           "--data", data()});
        ASSERT_EQ(run.code, 0) << run.err;
        std::vector<fs::path> files;
        for (const auto &entry : fs::directory_iterator(dir))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        ASSERT_EQ(files.size(), 16u);
        EXPECT_EQ(files.front().filename(), "frame_000004.png");
        EXPECT_EQ(files.back().filename(), "frame_000019.png");
        for (const fs::path &file : files) {
            std::string bytes = read_file(file);
            // PNG signature, then the header chunk: width and height, big-endian.
            ASSERT_GT(bytes.size(), 24u);
            EXPECT_EQ(bytes.substr(1, 3), "PNG");
            EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\x03\x20\0\0\x02\x58", 8));
            hashes[take].push_back(std::to_string(std::hash<std::string>()(bytes)));
        }
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

// The video's pictures are the PNG frames up to compression: no swapped colours and no
// upside-down rows (either brings the match below 26 dB; compression alone stays near 40).
TEST_F(CaptureRun, VideoFramesMatchThePngFrames)
{
    std::vector<std::string> stretch = {"--fps", "10", "--from", "500", "--to", "1500",
                                        "--data", data()};
    std::vector<std::string> video_words = {"-o", (folder / "show.mp4").string()};
    std::vector<std::string> png_words = {"--png", (folder / "frames").string()};
    video_words.insert(video_words.end(), stretch.begin(), stretch.end());
    png_words.insert(png_words.end(), stretch.begin(), stretch.end());
    ASSERT_EQ(capture(video_words).code, 0);
    ASSERT_EQ(capture(png_words).code, 0);

    // Video frame 4 is show frame 9 (the stretch starts at show frame 5).
    std::string command = "ffmpeg -hide_banner -nostats -i '" + (folder / "show.mp4").string() +
                          "' -i '" + (folder / "frames" / "frame_000009.png").string() +
                          "' -lavfi \"[0:v]select=eq(n\\,4),format=rgb24[a];[1:v]format=rgb24[b];"
                          "[a][b]psnr\" -f null - 2>&1";
    std::string said;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char line[512];
    while (fgets(line, sizeof line, pipe))
        said += line;
    pclose(pipe);
    std::size_t average = said.find("average:");
    ASSERT_NE(average, std::string::npos) << said;
    EXPECT_GT(atof(said.c_str() + average + 8), 35.0) << said;
}

struct ErrorCase {
    const char *name;
    std::vector<std::string> words;  // "OUT" and "DATA" are replaced by paths in the folder
    const char *path;                // "" keeps PATH, "empty" a folder without ffmpeg,
                                     // otherwise a folder with a stand-in ffmpeg
    int code;
    const char *says;
};

TEST_F(CaptureRun, ErrorsSayWhatIsWrongAndLeaveNoOutput)
{
    fs::create_directories(folder / "empty");
    // Stand-ins for an ffmpeg that fails: one that ends, and two that say why and then wait
    // for ever without reading, as ffmpeg does when it cannot write its output.
    const std::pair<const char *, const char *> fakes[] = {
        {"failing", "cat >/dev/null\necho 'first line' >&2\necho 'pipe:0: broken encoder' >&2\n"
                    "exit 1\n"},
        {"stuck", "echo 'pipe:0: made-up failure' >&2\nexec sleep 600\n"},
        {"stuck_full", "echo \"[out#0/mp4] Error muxing a packet: No space left on device\" >&2\n"
                       "exec sleep 600\n"},
    };
    for (const auto &[name, script] : fakes) {
        fs::create_directories(folder / name);
        std::ofstream(folder / name / "ffmpeg") << "#!/bin/sh\n" << script;
        chmod((folder / name / "ffmpeg").c_str(), 0755);
    }

    const ErrorCase cases[] = {
        {"no arguments", {}, "", 2, "give -o FILE or --png DIR"},
        {"bad rate", {"-o", "OUT", "--fps", "0"}, "", 2, "--fps takes a whole number"},
        {"reversed stretch", {"-o", "OUT", "--from", "2000", "--to", "1000"}, "", 2,
         "--from must come before --to"},
        {"size not a size", {"-o", "OUT", "--size", "big"}, "", 2,
         "--size takes WxH (at least 800x600) or one of 720p, 1080p, 1440p, 2160p, 4k, not 'big'"},
        {"size zero", {"-o", "OUT", "--size", "0x0"}, "", 2, "--size 0x0 is below 800x600"},
        {"size below the show's", {"-o", "OUT", "--size", "640x480"}, "", 2,
         "--size 640x480 is below 800x600"},
        {"odd size for video", {"-o", "OUT", "--size", "1001x751"}, "", 2,
         "--size 1001x751 has an odd side: video (yuv420p) needs even sides"},
        {"no samples", {"-o", "OUT", "--aa", "0"}, "", 2, "--aa takes a count of samples"},
        {"size beyond the renderer", {"-o", "OUT", "--size", "40000x30000", "--to", "100",
                                      "--data", "DATA"}, "", 2,
         "--size 40000x30000 is beyond the renderer's limits: its picture may be at most"},
        {"no ffmpeg", {"-o", "OUT", "--to", "100", "--data", "DATA"}, "empty", 4,
         "install Debian's package ffmpeg"},
        {"unwritable folder", {"-o", "/nonexistent-folder/x.mp4", "--to", "100"}, "", 3,
         "cannot write the output /nonexistent-folder/x.mp4"},
        {"missing data folder", {"-o", "OUT", "--data", "/nonexistent-folder"}, "", 2,
         "cannot enter the data folder /nonexistent-folder"},
        {"failing ffmpeg", {"-o", "OUT", "--to", "500", "--data", "DATA"}, "failing", 5,
         "ffmpeg failed (exit code 1); its last lines:\n  ffmpeg: first line\n"
         "  ffmpeg: pipe:0: broken encoder"},
        {"ffmpeg failing and waiting", {"-o", "OUT", "--to", "3000", "--data", "DATA"}, "stuck",
         5, "ffmpeg stopped taking input after an error and was ended; its last lines:\n"
            "  ffmpeg: pipe:0: made-up failure"},
        {"ffmpeg failing to write and waiting", {"-o", "OUT", "--to", "3000", "--data", "DATA"},
         "stuck_full", 3,
         "out.mp4: No space left on device; ffmpeg stopped taking input after an error and was "
         "ended; its last lines:\n  ffmpeg: [out#0/mp4] Error muxing a packet: No space left"},
    };
    for (const ErrorCase &c : cases) {
        std::vector<std::string> words = c.words;
        for (std::string &word : words) {
            if (word == "OUT")
                word = (folder / "out.mp4").string();
            if (word == "DATA")
                word = data();
        }
        // One process, whose encoder meets the stand-ins itself; a failing segment among
        // several has a test of its own.
        if (!words.empty())
            words.insert(words.end(), {"--jobs", "1"});
        std::string path = std::string(c.path).empty() ? "" : (folder / c.path).string();
        // The stand-ins' scripts need the system's programs.
        if (!path.empty() && std::string(c.path) != "empty")
            path += ":/usr/bin:/bin";
        Outcome run = finish_within(start(words, path), std::chrono::minutes(2), c.name);
        EXPECT_EQ(run.code, c.code) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
        EXPECT_FALSE(fs::exists(folder / "out.mp4")) << c.name;
        EXPECT_FALSE(fs::exists(folder / "out.mp4.part")) << c.name;
    }
}

struct RunFolderCase {
    const char *name;
    std::vector<const char *> items;  // what the run folder holds of the real one's
    int code;
    const char *says;
};

// A run folder that lacks a piece is named for what it lacks, before anything is made: no
// datas/ at all is no run folder; without the music the show plays on silently, as it does
// itself; without a scene file the show stops at start-up, and its own message is told.
TEST_F(CaptureRun, ARunFolderThatLacksAPieceIsNamedForIt)
{
    const RunFolderCase cases[] = {
        {"empty", {}, 2, "has no datas/ folder: give the show's run folder"},
        {"no music", {"datas"}, 0, "the music quenvarde.ogg is not in "},
        {"no scene", {"datas/*.tga", "quenvarde.ogg"}, 1,
         "the show ended with exit code 1 at start-up; nothing was written\n"
         "  the show: ***ERROR*** Loading 3DS file failed."},
    };
    for (const RunFolderCase &c : cases) {
        fs::path run_folder = folder / "run";
        fs::remove_all(run_folder);
        fs::create_directories(run_folder);
        for (std::string item : c.items) {
            fs::path source = fs::path(VANTREL_SHOW_DIR) / item;
            if (item == "datas/*.tga") {
                fs::create_directories(run_folder / "datas");
                for (const auto &entry : fs::directory_iterator(source.parent_path()))
                    if (entry.path().extension() == ".tga")
                        fs::create_symlink(entry.path(), run_folder / "datas" /
                                                             entry.path().filename());
            } else if (fs::exists(source)) {
                fs::create_symlink(source, run_folder / item);
            }
        }
        Outcome run = capture({"--png", (folder / "frames").string(), "--fps", "10", "--to",
                               "1200", "--jobs", "1", "--data", run_folder.string()});
        EXPECT_EQ(run.code, c.code) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
        if (c.code == 0) {
            EXPECT_EQ(run.err.find("did not play"), std::string::npos) << c.name << ": said twice";
            EXPECT_TRUE(fs::exists(folder / "frames" / "frame_000011.png")) << c.name;
            EXPECT_FALSE(fs::exists(folder / "frames" / "frame_000012.png")) << c.name;
            fs::remove_all(folder / "frames");
        } else {
            EXPECT_FALSE(fs::exists(folder / "frames")) << c.name << ": an empty folder was left";
        }
    }
}

// The run folder is found beside the program when the current folder is none, as for a zip
// unpacked somewhere and its capture started from elsewhere.
TEST_F(CaptureRun, FindsTheRunFolderBesideItself)
{
    Outcome run = capture({"--png", (folder / "frames").string(), "--fps", "10", "--from",
                           "30000", "--to", "30200", "--jobs", "1"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err.find("the music"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(folder / "frames" / "frame_000301.png"));
}

// What the capture prints is its own: the show's status lines and diagnostics stay off its
// standard output and error, and each line it prints is its own.
TEST_F(CaptureRun, PrintsItsOwnLinesOnly)
{
    for (const char *jobs : {"1", "3"}) {
        Outcome run = capture({"-o", (folder / "show.mp4").string(), "--fps", "30", "--from",
                               "9000", "--to", "12000", "--jobs", jobs, "--data", data()});
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, "") << jobs;
        std::istringstream lines(run.err);
        std::string line;
        while (std::getline(lines, line))
            EXPECT_EQ(line.rfind("vantrel-capture: ", 0), 0u) << jobs << ": '" << line << "'";
        fs::remove(folder / "show.mp4");
    }
    // On a terminal the progress line is redrawn in place: every line is the capture's own, or
    // the bar drawn again and again after a carriage return.
    std::string said = printed_by("cd '" + folder.string() + "' && script -qec \"'" +
                                  std::string(VANTREL_CAPTURE) + "' --png frames --fps 10 "
                                  "--from 20000 --to 23000 --jobs 3 --data '" + data() +
                                  "'\" /dev/null </dev/null");
    std::istringstream lines(said);
    std::string line;
    int bars = 0;
    while (std::getline(lines, line)) {
        std::istringstream pieces(line);
        for (std::string piece; std::getline(pieces, piece, '\r');) {
            if (piece.rfind("\033[K", 0) == 0)
                piece.erase(0, 3);
            bars += piece.rfind("[", 0) == 0;
            EXPECT_TRUE(piece.empty() || piece.rfind("[", 0) == 0 ||
                        piece.rfind("vantrel-capture: ", 0) == 0)
                << "'" << piece << "' in " << said;
        }
    }
    EXPECT_GT(bars, 0) << said;
    EXPECT_NE(said.find("vantrel-capture: wrote "), std::string::npos) << said;
}

// The PNG frames of a folder, by file name.
std::map<std::string, std::string> frames_in(const fs::path &dir)
{
    std::map<std::string, std::string> frames;
    if (fs::is_directory(dir))
        for (const auto &entry : fs::directory_iterator(dir))
            frames[entry.path().filename().string()] = read_file(entry.path());
    return frames;
}

std::string frame_name(long frame)
{
    char name[32];
    snprintf(name, sizeof name, "frame_%06ld.png", frame);
    return name;
}

struct Stretch {
    std::vector<std::string> words;
    long first, count;  // the frames it writes
};

struct RunAheadCase {
    const char *name;
    std::vector<std::string> reference;  // a capture that draws every frame
    Stretch stretch;                     // runs ahead to its --from without drawing
    long boundary;  // a frame of the reference at exactly a window boundary, or -1
};

// Every frame from --from on is, byte for byte, the frame a capture that drew every frame before
// it wrote: the fades, angles, keyframe clock, spectrum-driven size and billboards come out the
// same without the drawing. The reference draws and reads back every frame with --draw-all, as
// a capture without --from does, but writes only the frames compared.
TEST_F(CaptureRun, RunningAheadGivesTheFramesOfACaptureThatDrewThemAll)
{
    const RunAheadCase cases[] = {
        {"part two at 60 fps", {"--from", "12000", "--to", "12500", "--draw-all"},
         {{"--from", "12000", "--to", "12500"}, 720, 30}, -1},
        // Frame 290 plays at exactly 29000 ms: it draws nothing and shows frame 289, the last
        // of part two. The stretch then runs two seconds into part three.
        {"part three at 10 fps", {"--fps", "10", "--from", "28900", "--to", "31000", "--draw-all"},
         {{"--fps", "10", "--from", "29000", "--to", "31000"}, 290, 20}, 290},
    };
    for (const RunAheadCase &c : cases) {
        // One process each: what running ahead does is said by the process that does it.
        std::vector<std::string> words = {"--png", (folder / "reference").string(), "--jobs",
                                          "1", "--data", data()};
        words.insert(words.end(), c.reference.begin(), c.reference.end());
        Outcome reference = capture(words);
        ASSERT_EQ(reference.code, 0) << c.name << ": " << reference.err;
        EXPECT_NE(reference.err.find("drew every frame up to"), std::string::npos) << c.name;
        auto drawn = frames_in(folder / "reference");
        if (c.boundary >= 0) {
            ASSERT_TRUE(drawn.count(frame_name(c.boundary - 1))) << c.name;
            EXPECT_EQ(drawn[frame_name(c.boundary)], drawn[frame_name(c.boundary - 1)])
                << c.name << ": frame " << c.boundary << " is no boundary frame";
        }

        fs::path dir = folder / "stretch";
        words = {"--png", dir.string(), "--jobs", "1", "--data", data()};
        words.insert(words.end(), c.stretch.words.begin(), c.stretch.words.end());
        Outcome run = capture(words);
        ASSERT_EQ(run.code, 0) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find("ran ahead without drawing"), std::string::npos) << run.err;
        auto written = frames_in(dir);
        EXPECT_EQ(written.size(), std::size_t(c.stretch.count)) << c.name;
        for (long frame = c.stretch.first; frame < c.stretch.first + c.stretch.count; frame++) {
            std::string name = frame_name(frame);
            ASSERT_TRUE(written.count(name) && drawn.count(name)) << c.name << ": " << name;
            EXPECT_TRUE(written[name] == drawn[name]) << c.name << ": " << name << " differs";
        }
        fs::remove_all(dir);
        fs::remove_all(folder / "reference");
    }
}

// The sound a capture with --from hands its encoder is, sample for sample, the same stretch of
// what a capture from the start hands it. Compared before encoding: AAC output depends on where
// the encoder's blocks start, so decoded tracks of the two would differ by the encoder's own
// variation and hide a shift of a sample.
TEST_F(CaptureRun, RunningAheadKeepsTheSoundOfTheStretch)
{
    Outcome whole = capture({"-o", (folder / "whole.mp4").string(), "--fps", "10", "--to", "12500",
                             "--jobs", "1", "--data", data()},
                            fake_ffmpeg(folder / "whole.raw"));
    ASSERT_EQ(whole.code, 0) << whole.err;
    Outcome stretch = capture({"-o", (folder / "stretch.mp4").string(), "--fps", "10", "--from",
                               "12000", "--to", "12500", "--jobs", "1", "--data", data()},
                              fake_ffmpeg(folder / "stretch.raw"));
    ASSERT_EQ(stretch.code, 0) << stretch.err;

    const std::size_t bytes_per_sample = 4;  // 16-bit stereo
    std::string all = read_file(folder / "whole.raw");
    std::string part = read_file(folder / "stretch.raw");
    ASSERT_EQ(all.size(), 551250 * bytes_per_sample);
    ASSERT_EQ(part.size(), 22050 * bytes_per_sample);
    EXPECT_NE(part.find_first_not_of('\0'), std::string::npos) << "a silent stretch proves nothing";
    EXPECT_TRUE(part == all.substr(529200 * bytes_per_sample)) << "the stretch's sound differs";
}

struct SignalCase {
    int number;
    const char *name;
    bool png;
    const char *jobs;
};

// Whatever the signal, the capture stops within a frame, removes what it wrote and ends with
// 128 + the signal's number, as a shell reports a process that the signal ended; in segments,
// every process ends and no segment is left.
TEST_F(CaptureRun, SignalsEndItWithoutPartialOutput)
{
    const SignalCase cases[] = {
        {SIGHUP, "SIGHUP", false, "1"},  {SIGINT, "SIGINT", true, "1"},
        {SIGTERM, "SIGTERM", false, "1"}, {SIGINT, "SIGINT", true, "3"},
        {SIGTERM, "SIGTERM", false, "3"}, {SIGHUP, "SIGHUP", true, "3"},
    };
    for (const SignalCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", --jobs " + c.jobs);
        fs::path video = folder / "out.mp4";
        fs::path frames = folder / "frames";
        pid_t child = c.png ? start({"--png", frames.string(), "--jobs", c.jobs, "--data", data()},
                                    "", true)
                            : start({"-o", video.string(), "--jobs", c.jobs, "--data", data()},
                                    fake_ffmpeg("/dev/null"), true);
        // Until the show is under way: a frame kept.
        if (!under_way(child)) {
            kill(child, SIGKILL);
            finish(child);
            FAIL() << c.name << ": the capture never got going";
        }
        kill(child, c.number);
        Outcome run = finish_within(child, std::chrono::seconds(60), c.name);

        EXPECT_EQ(run.signal, 0) << c.name << ": the signal ended the process on the spot";
        EXPECT_EQ(run.code, 128 + c.number) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(std::string("interrupted by ") + c.name +
                               "; the partial output was removed"),
                  std::string::npos)
            << c.name << ": " << run.err;
        EXPECT_FALSE(fs::exists(video)) << c.name;
        EXPECT_FALSE(fs::exists(folder / "out.mp4.part")) << c.name;
        EXPECT_FALSE(fs::exists(folder / "out.mp4.segments")) << c.name;
        EXPECT_TRUE(frames_in(frames).empty()) << c.name;
        EXPECT_EQ(left_running(std::chrono::seconds(10)), std::vector<pid_t>{}) << c.name;
        fs::remove_all(frames);
    }
}

struct FullDiskCase {
    const char *name;
    bool png;
    const char *jobs;
};

// A capture onto a disk that fills up ends soon after, in the system's words, leaving nothing on
// it: ffmpeg, failing to write the video, no longer reads its input and must be ended. In
// segments, the first to meet the full disk ends them all.
TEST_F(CaptureRun, FullDiskEndsItWithTheSystemsWordsAndNothingLeft)
{
    const FullDiskCase cases[] = {{"video", false, "1"}, {"PNG frames", true, "1"},
                                  {"video in segments", false, "3"},
                                  {"PNG frames in segments", true, "3"}};
    for (const FullDiskCase &c : cases) {
        fs::path disk = folder / "disk";
        std::string why = small_disk_mount(disk, 512);
        if (!why.empty())
            GTEST_SKIP() << why;
        mounts.push_back(disk);
        fs::path output = disk / (c.png ? "frames" : "show.mp4");
        Outcome run = finish_within(start({c.png ? "--png" : "-o", output.string(), "--to",
                                           "30000", "--jobs", c.jobs, "--data", data()}),
                                    std::chrono::minutes(3), c.name);

        EXPECT_EQ(run.code, 3) << c.name << ": " << run.err;
        std::string says = c.png ? "cannot write " + (output / "frame_").string()
                                 : "cannot write the output " + output.string() + ": ";
        if (c.png && std::string(c.jobs) != "1")
            says = "cannot write " + output.string() + "/";
        EXPECT_NE(run.err.find(says), std::string::npos) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos)
            << c.name << ": " << run.err;
        EXPECT_EQ(run.err.find("libpng"), std::string::npos) << c.name << ": " << run.err;
        // What is left: nothing, not even the PNG folder that was asked for.
        std::vector<std::string> left;
        for (const auto &entry : fs::recursive_directory_iterator(disk))
            left.push_back(entry.path().lexically_relative(disk).string());
        EXPECT_EQ(left, std::vector<std::string>{}) << c.name;
        EXPECT_EQ(left_running(std::chrono::seconds(10)), std::vector<pid_t>{}) << c.name;
        small_disk_unmount(disk);
        mounts.pop_back();
    }
}

// The pid of a child of `parent` named `name` (the capture's ffmpeg, or one of its segments);
// -1 when there is none.
pid_t child_named(pid_t parent, const char *name)
{
    DIR *proc = opendir("/proc");
    pid_t found = -1;
    while (dirent *entry = proc ? readdir(proc) : nullptr) {
        // /proc/PID/stat: "PID (NAME) STATE PPID ..."
        std::string stat = read_file(fs::path("/proc") / entry->d_name / "stat");
        std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos)
            continue;
        if (stat.compare(stat.find('(') + 1, name_end - stat.find('(') - 1, name) == 0 &&
            atol(stat.c_str() + name_end + 4) == parent)
            found = pid_t(atol(entry->d_name));
    }
    if (proc)
        closedir(proc);
    return found;
}

// An ffmpeg that stays alive but takes nothing (stopped here with SIGSTOP) is ended after the
// stall time, shortened for the test from its 30 s.
TEST_F(CaptureRun, FfmpegThatTakesNothingIsEndedAfterTheStallTime)
{
    environment = {{"VANTREL_CAPTURE_STALL_SECONDS", "2"}};
    pid_t child = start({"-o", (folder / "out.mp4").string(), "--to", "60000", "--jobs", "1",
                         "--data", data()}, "", true);
    pid_t ffmpeg = under_way(child) ? child_named(child, "ffmpeg") : -1;
    if (ffmpeg < 0) {
        kill(child, SIGKILL);
        Outcome run = finish(child);
        FAIL() << "the capture never got going, or has no ffmpeg: " << run.err;
    }
    kill(ffmpeg, SIGSTOP);
    Outcome run = finish_within(child, std::chrono::minutes(1), "stopped ffmpeg");

    EXPECT_EQ(run.code, 5) << run.err;
    EXPECT_NE(run.err.find("ffmpeg took nothing for 2 s and was ended; it said nothing"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(folder / "out.mp4"));
    EXPECT_FALSE(fs::exists(folder / "out.mp4.part"));
    if (fs::exists("/proc/" + std::to_string(ffmpeg))) {
        ADD_FAILURE() << "ffmpeg was left behind";
        kill(ffmpeg, SIGKILL);
    }
}

}  // namespace

// A PNG frame as 8-bit RGB, rows top-down; empty when it cannot be read.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};

Picture read_png(const fs::path &file)
{
    Picture picture;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        picture.rgb.clear();
        return picture;
    }
    picture.width = int(image.width);
    picture.height = int(image.height);
    return picture;
}

// `big` averaged down to small's size, each pixel of `small` covering its share of big's area,
// against `small`: PSNR in dB over the three channels.
double psnr_averaged_down(const Picture &big, const Picture &small)
{
    double sx = double(big.width) / small.width, sy = double(big.height) / small.height;
    double squares = 0;
    for (int y = 0; y < small.height; y++)
        for (int x = 0; x < small.width; x++) {
            double sum[3] = {0, 0, 0}, area = 0;
            for (int by = int(y * sy); by < std::min(big.height, int(std::ceil((y + 1) * sy)));
                 by++) {
                double h = std::min(by + 1.0, (y + 1) * sy) - std::max(double(by), y * sy);
                for (int bx = int(x * sx);
                     bx < std::min(big.width, int(std::ceil((x + 1) * sx))); bx++) {
                    double w = std::min(bx + 1.0, (x + 1) * sx) - std::max(double(bx), x * sx);
                    for (int c = 0; c < 3; c++)
                        sum[c] += w * h * big.at(bx, by)[c];
                    area += w * h;
                }
            }
            for (int c = 0; c < 3; c++) {
                double d = sum[c] / area - small.at(x, y)[c];
                squares += d * d;
            }
        }
    double mean = squares / (3.0 * small.width * small.height);
    return mean == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mean);
}

// One frame in each of the parts that clear to red, so that a pixel no drawing reaches shows.
const long red_cleared_frames[] = {20000, 40000, 64000, 80000};

struct SizeCase {
    const char *size;
    int picture_width, picture_height;  // the picture drawn inside the frame, centred
};

// At every size the picture covers every pixel (no red of the clear left), the bars take exactly
// their share of rows rounded to the nearest, the margins beside a 4:3 picture are black, and the
// picture averaged down is today's 800x600 picture with sharper edges.
TEST_F(CaptureRun, EverySizeDrawsTheWholePictureWithTheBarsOnTheirRows)
{
    const SizeCase cases[] = {
        {"800x600", 800, 600},     {"1000x750", 1000, 750},   {"1440x1080", 1440, 1080},
        {"1600x1200", 1600, 1200}, {"1920x1080", 1440, 1080}, {"1001x751", 1001, 751},
    };
    std::map<long, Picture> today;
    for (const SizeCase &size : cases) {
        for (long at : red_cleared_frames) {
            SCOPED_TRACE(std::string(size.size) + " at " + std::to_string(at) + " ms");
            fs::path dir = folder / (std::string(size.size) + "_" + std::to_string(at));
            Outcome run = capture({"--png", dir.string(), "--size", size.size, "--fps", "10",
                                   "--from", std::to_string(at), "--to", std::to_string(at + 100),
                                   "--data", data()});
            ASSERT_EQ(run.code, 0) << run.err;
            Picture frame = read_png(dir / ("frame_" + std::string(6 - std::to_string(at / 100).size(), '0') +
                                            std::to_string(at / 100) + ".png"));
            ASSERT_FALSE(frame.rgb.empty());
            int x0 = (frame.width - size.picture_width) / 2;
            int y0 = (frame.height - size.picture_height) / 2;
            // Rows from the top, as the PNG has them: the bars are 90 of 600 design rows.
            int h = size.picture_height;
            int bar = int((2LL * 90 * h + 600) / 1200);
            int band_end = int((2LL * 510 * h + 600) / 1200);
            long red = 0, lit_in_bars = 0, lit_in_margins = 0;
            std::vector<int> lit_in_row(h, 0);
            for (int y = 0; y < frame.height; y++)
                for (int x = 0; x < frame.width; x++) {
                    const unsigned char *p = frame.at(x, y);
                    bool lit = p[0] || p[1] || p[2];
                    red += p[0] == 255 && p[1] == 0 && p[2] == 0;
                    bool inside = x >= x0 && x < x0 + size.picture_width && y >= y0 && y < y0 + h;
                    if (!inside) {
                        lit_in_margins += lit;
                        continue;
                    }
                    int row = (h - 1) - (y - y0);  // from the bottom, as the bars are given
                    if (row < bar || row >= band_end)
                        lit_in_bars += lit;
                    lit_in_row[row] += lit;
                }
            EXPECT_EQ(red, 0);
            EXPECT_EQ(lit_in_bars, 0);
            EXPECT_EQ(lit_in_margins, 0);
            // The band's first and last rows are drawn: the backdrop reaches the bars.
            EXPECT_GT(lit_in_row[bar], 0);
            EXPECT_GT(lit_in_row[band_end - 1], 0);
            if (std::string(size.size) == "800x600") {
                today[at] = frame;
            } else if (frame.width == size.picture_width) {
                EXPECT_GT(psnr_averaged_down(frame, today[at]), 24.0);
            }
        }
    }
}

// With samples, edges between the scene's black shapes and the backdrop take the colours in
// between, where one sample a pixel gives one side or the other; and the same options give the
// same bytes on every run.
TEST_F(CaptureRun, SamplesSmoothEdgesAndRepeatExactly)
{
    // The pictures' own lines are alike with any number of samples: those of density 1, which
    // the size would not take, leave the edges to count to the scene's.
    environment = {{"VANTREL_PICTURES", "1"}};
    auto frame = [&](const std::string &name, const char *samples) {
        fs::path dir = folder / name;
        Outcome run = capture({"--png", dir.string(), "--size", "1000x750", "--aa", samples,
                               "--fps", "10", "--from", "40000", "--to", "40100", "--data",
                               data()});
        EXPECT_EQ(run.code, 0) << run.err;
        return dir / "frame_000400.png";
    };
    fs::path plain = frame("plain", "1"), smooth = frame("smooth", "4"),
             again = frame("again", "4");
    EXPECT_EQ(read_file(smooth), read_file(again));

    Picture one = read_png(plain), four = read_png(smooth);
    ASSERT_FALSE(one.rgb.empty());
    ASSERT_FALSE(four.rgb.empty());
    // Along strong edges of the one-sample picture (neighbours far apart in brightness), count
    // the pixels that the four-sample picture puts well between the two sides.
    auto luma = [](const unsigned char *p) { return (2 * p[0] + 5 * p[1] + p[2]) / 8; };
    long edges = 0, between = 0;
    for (int y = 0; y < one.height; y++)
        for (int x = 0; x + 1 < one.width; x++) {
            int a = luma(one.at(x, y)), b = luma(one.at(x + 1, y));
            if (std::abs(a - b) < 96)
                continue;
            edges++;
            for (int side : {x, x + 1}) {
                int v = luma(four.at(side, y));
                between += v > std::min(a, b) + 16 && v < std::max(a, b) - 16;
            }
        }
    ASSERT_GT(edges, 200);
    EXPECT_GT(between, edges / 4) << between << " of " << edges << " edge pixels in between";
}

// Video at the sizes that video sites serve, up to 2160p at 60 frames a second: even sides for
// yuv420p, and an H.264 level that admits the size and rate (5.2 for 2160p60).
TEST_F(CaptureRun, VideoAtVideoSizes)
{
    const struct {
        const char *size;
        const char *width, *height;
        int lowest_level;  // times ten, as ffprobe gives it
    } cases[] = {{"1080p", "1920", "1080", 42}, {"2160p", "3840", "2160", 52}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        fs::path video = folder / (std::string(c.size) + ".mp4");
        Outcome run = capture({"-o", video.string(), "--size", c.size, "--fps", "60", "--from",
                               "40000", "--to", "40050", "--data", data()});
        ASSERT_EQ(run.code, 0) << run.err;
        auto stream = probe(video, "v");
        EXPECT_EQ(stream["codec_name"], "h264");
        EXPECT_EQ(stream["width"], c.width);
        EXPECT_EQ(stream["height"], c.height);
        EXPECT_EQ(stream["pix_fmt"], "yuv420p");
        EXPECT_EQ(stream["nb_frames"], "3");
        EXPECT_GE(atoi(stream["level"].c_str()), c.lowest_level);
    }
}

namespace {

// The line of a stretch in segments: "in 9 segments, 3 at once".
std::string segments_said(const std::string &err)
{
    std::size_t at = err.find(", in ");
    return at == std::string::npos ? "" : err.substr(at + 5, err.find('\n', at) - at - 5);
}

// Any count of processes writes the frames one process writes, byte for byte: each segment
// runs ahead to its first frame as one process runs to it. The stretch crosses a part's start.
TEST_F(CaptureRun, SegmentsWriteTheFramesOfOneProcess)
{
    const std::pair<const char *, const char *> cases[] = {
        {"1", ""}, {"3", "9 segments, 3 at once"}, {"7", "14 segments, 7 at once"}};
    std::map<std::string, std::string> one;
    for (const auto &[jobs, segments] : cases) {
        fs::path dir = folder / (std::string("jobs") + jobs);
        Outcome run = capture({"--png", dir.string(), "--fps", "4", "--from", "8000", "--to",
                               "22000", "--jobs", jobs, "--data", data()});
        ASSERT_EQ(run.code, 0) << jobs << ": " << run.err;
        EXPECT_EQ(segments_said(run.err), segments) << run.err;
        auto frames = frames_in(dir);
        EXPECT_EQ(frames.size(), 56u) << jobs;
        if (one.empty())
            one = frames;
        EXPECT_TRUE(frames == one) << "--jobs " << jobs << " wrote other frames";
        fs::remove_all(dir);
    }
}

// ffmpeg's PSNR of each frame of `video` against the PNG frames from `first` in `dir`.
std::vector<double> psnr_by_frame(const fs::path &video, const fs::path &dir, int fps,
                                  long first, const fs::path &stats)
{
    std::string command = "ffmpeg -hide_banner -nostats -loglevel error -i '" + video.string() +
                          "' -framerate " + std::to_string(fps) + " -start_number " +
                          std::to_string(first) + " -i '" +
                          (dir / "frame_%06d.png").string() +
                          "' -lavfi \"[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr="
                          "stats_file='" + stats.string() + "'\" -f null - 2>&1";
    printed_by(command);
    std::vector<double> psnr;
    std::istringstream lines(read_file(stats));
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t at = line.find("psnr_avg:");
        psnr.push_back(at == std::string::npos ? 0 : atof(line.c_str() + at + 9));
    }
    return psnr;
}

// ffprobe's start times of the video and the sound, and the video's frames and duration.
std::string stream_timing(const fs::path &video)
{
    return printed_by("ffprobe -v error -show_entries stream=codec_type,start_time,nb_frames,"
                      "duration -of csv=p=0 '" + video.string() + "'");
}

// A video captured in segments: with the default preset, byte for byte the video of one
// process; with another, the same frames and sound in step; and with either, the frames at
// each seam as near the PNG frames as any other frame, and a stream that decodes cleanly.
TEST_F(CaptureRun, SegmentedVideoIsOneProcesssVideo)
{
    std::vector<std::string> stretch = {"--fps", "30", "--from", "9000", "--to", "15000",
                                        "--data", data()};
    std::vector<std::string> words = {"--png", (folder / "frames").string(), "--jobs", "1"};
    words.insert(words.end(), stretch.begin(), stretch.end());
    ASSERT_EQ(capture(words).code, 0);
    for (const char *preset : {"ultrafast", "veryfast"}) {
        SCOPED_TRACE(preset);
        std::map<std::string, std::string> timing;
        std::string bytes[2];
        for (int take = 0; take < 2; take++) {
            const char *jobs = take == 0 ? "1" : "3";
            fs::path video = folder / (std::string("jobs") + jobs + ".mp4");
            words = {"-o", video.string(), "--preset", preset, "--jobs", jobs};
            words.insert(words.end(), stretch.begin(), stretch.end());
            Outcome run = capture(words);
            ASSERT_EQ(run.code, 0) << run.err;
            EXPECT_EQ(segments_said(run.err), take == 0 ? "" : "6 segments, 3 at once");
            EXPECT_FALSE(fs::exists(folder / (video.filename().string() + ".segments")));
            bytes[take] = read_file(video);
            // The sound starts with the first frame; the video has every frame.
            EXPECT_EQ(stream_timing(video), "video,0.000000,6.000000,180\n"
                                            "audio,0.000000,6.000000,260\n");
            EXPECT_EQ(printed_by("ffmpeg -v error -i '" + video.string() + "' -f null - 2>&1"),
                      "")
                << "--jobs " << jobs << ": the video does not decode cleanly";
            // The seams: every 30 frames, where a segment starts.
            std::vector<double> psnr =
                psnr_by_frame(video, folder / "frames", 30, 270, folder / "psnr.txt");
            ASSERT_EQ(psnr.size(), 180u);
            double seams = 99, elsewhere = 99;
            for (std::size_t i = 0; i < psnr.size(); i++) {
                double &least = i % 30 == 0 ? seams : elsewhere;
                least = std::min(least, psnr[i]);
            }
            EXPECT_GT(elsewhere, 30.0) << "--jobs " << jobs;
            EXPECT_GE(seams, elsewhere) << "--jobs " << jobs;
        }
        if (std::string(preset) == "ultrafast") {
            EXPECT_TRUE(bytes[0] == bytes[1]) << "the video in segments differs from one process's";
        }
    }
}

// A segment that fails ends every segment and the capture with its exit code, leaving nothing
// written and no process running: one killed, one whose ffmpeg fails.
TEST_F(CaptureRun, AFaultInOneSegmentEndsThemAll)
{
    // An ffmpeg that fails for the segment from frame 60 on, and writes nothing for the others.
    fs::create_directories(folder / "picky");
    std::ofstream(folder / "picky" / "ffmpeg")
        << "#!/bin/sh\nfor last; do :; done\ncase \"$last\" in\n"
           "*frames_000060-*) head -c 1000000 >/dev/null; echo 'made-up failure' >&2; exit 1;;\n"
           "esac\ncat >/dev/null\n: >\"$last\"\n";
    chmod((folder / "picky" / "ffmpeg").c_str(), 0755);

    // A segment killed while the capture runs.
    pid_t child = start({"--png", (folder / "frames").string(), "--fps", "30", "--jobs", "3",
                         "--data", data()}, "", true);
    pid_t segment = under_way(child) ? child_named(child, "vantrel-capture") : -1;
    if (segment < 0) {
        kill(child, SIGKILL);
        FAIL() << "no segment under way: " << finish(child).err;
    }
    kill(segment, SIGKILL);
    Outcome run = finish_within(child, std::chrono::minutes(1), "a killed segment");
    EXPECT_EQ(run.code, 128 + SIGKILL) << run.err;
    EXPECT_NE(run.err.find(") was ended by signal 9 (Killed); every segment was stopped, and "
                           "nothing they wrote was left"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(folder / "frames"));
    EXPECT_EQ(left_running(std::chrono::seconds(10)), std::vector<pid_t>{});

    run = finish_within(start({"-o", (folder / "out.mp4").string(), "--fps", "30", "--to",
                               "6000", "--jobs", "3", "--data", data()},
                              (folder / "picky").string() + ":/usr/bin:/bin"),
                        std::chrono::minutes(2), "a failing ffmpeg");
    EXPECT_EQ(run.code, 5) << run.err;
    EXPECT_NE(run.err.find("ffmpeg: made-up failure"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("segment 3 of 6 (frames 60 to 89) failed (exit code 5)"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(folder / "out.mp4"));
    EXPECT_FALSE(fs::exists(folder / "out.mp4.part"));
    EXPECT_FALSE(fs::exists(folder / "out.mp4.segments"));
    EXPECT_EQ(left_running(std::chrono::seconds(10)), std::vector<pid_t>{});
}

// The commands of --print-jobs, run by GNU parallel on this machine and then joined, write
// what one process writes: the PNG frames, and the video byte for byte.
TEST_F(CaptureRun, GnuParallelRunsThePrintedCommands)
{
    std::vector<std::string> stretch = {"--fps", "30", "--from", "28000", "--to", "32000"};
    for (bool png : {true, false}) {
        SCOPED_TRACE(png ? "PNG frames" : "video");
        fs::path one = folder / (png ? "one" : "one.mp4");
        fs::path many = folder / (png ? "many" : "many.mp4");
        std::vector<std::string> words = {png ? "--png" : "-o", one.string(), "--jobs", "1",
                                          "--data", data()};
        words.insert(words.end(), stretch.begin(), stretch.end());
        ASSERT_EQ(capture(words).code, 0);

        words = {png ? "--png" : "-o", many.filename().string(), "--print-jobs", "3", "--data",
                 data()};
        words.insert(words.end(), stretch.begin(), stretch.end());
        Outcome printed = capture(words);
        ASSERT_EQ(printed.code, 0) << printed.err;
        std::vector<std::string> lines;
        std::istringstream text(printed.out);
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        ASSERT_EQ(lines.size(), 4u) << printed.out;
        EXPECT_NE(lines.back().find(" --join "), std::string::npos) << lines.back();
        std::ofstream(folder / "segments.txt")
            << lines[0] << "\n" << lines[1] << "\n" << lines[2] << "\n";
        std::ofstream(folder / "join.txt") << lines[3] << "\n";

        // From another folder: the commands name every path in full.
        fs::create_directories(folder / "elsewhere");
        std::string command = "cd '" + (folder / "elsewhere").string() + "' && HOME='" +
                              folder.string() + "' parallel --will-cite -j 3 -S : --halt "
                              "now,fail=1 < ../segments.txt && sh ../join.txt";
        EXPECT_EQ(system(command.c_str()), 0);
        if (png) {
            EXPECT_EQ(frames_in(many).size(), 120u);
            EXPECT_TRUE(frames_in(many) == frames_in(one)) << "other frames";
        } else {
            EXPECT_TRUE(read_file(many) == read_file(one)) << "another video";
        }
        EXPECT_FALSE(fs::exists(folder / "many.mp4.segments"));
    }
}

}  // namespace
