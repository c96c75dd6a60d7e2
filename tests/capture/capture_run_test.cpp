// vantrel-capture as a user runs it: short captures checked with ffprobe, repeatable PNG frames,
// and the errors a user can meet, a full disk and an ffmpeg that stops among them. Each run works
// in a folder of its own that links the run folder's data, so the real show content is used
// once it is there.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
        for (const fs::path &at : mounts)
            small_disk_unmount(at);
        fs::remove_all(folder);
    }

    std::vector<fs::path> mounts;  // unmounted before the folder is removed
    std::vector<std::pair<std::string, std::string>> environment;  // set for the tool

    // Starts the tool in `folder`, with the signals it catches at their defaults whatever this
    // test run was started with; `path` replaces PATH when it is not empty.
    pid_t start(std::vector<std::string> words, const std::string &path = "")
    {
        words.insert(words.begin(), VANTREL_CAPTURE);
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
            if (!path.empty())
                setenv("PATH", path.c_str(), 1);
            for (const auto &[name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
            for (int number : {SIGHUP, SIGINT, SIGTERM})
                signal(number, SIG_DFL);
            execv(argv[0], argv.data());
            _exit(101);
        }
        return child;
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

    // Waits until the show is under way in a capture to a video (it prints its status line):
    // false when the capture ended or never got going.
    bool video_under_way(pid_t child)
    {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!ended(child) && std::chrono::steady_clock::now() < give_up) {
            if (read_file(folder / "out.txt").find("pos ") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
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
                          ":0 -show_entries stream=codec_name,width,height,pix_fmt,nb_frames,"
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

// Without its data the show either stops at a scene file with its own message and code, or,
// while it has no scenes to load, runs without music: the capture then ends by its own clock.
TEST_F(CaptureRun, MissingDataEndsWithTheShowsMessageOrASilentCapture)
{
    fs::create_directories(folder / "nodata");
    Outcome run = capture({"--png", (folder / "frames").string(), "--to", "200", "--data",
                       (folder / "nodata").string()});
    if (run.code == 1) {
        EXPECT_NE(run.out.find("***ERROR*** Loading 3DS file failed."), std::string::npos);
        EXPECT_NE(run.err.find("the show ended with exit code 1"), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(folder / "frames"));
    } else {
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.err.find("the music did not play"), std::string::npos) << run.err;
        EXPECT_TRUE(fs::exists(folder / "frames" / "frame_000011.png"));
        EXPECT_FALSE(fs::exists(folder / "frames" / "frame_000012.png"));
    }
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
        std::vector<std::string> words = {"--png", (folder / "reference").string(), "--data",
                                          data()};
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
        words = {"--png", dir.string(), "--data", data()};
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
                             "--data", data()},
                            fake_ffmpeg(folder / "whole.raw"));
    ASSERT_EQ(whole.code, 0) << whole.err;
    Outcome stretch = capture({"-o", (folder / "stretch.mp4").string(), "--fps", "10", "--from",
                               "12000", "--to", "12500", "--data", data()},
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
};

// Whatever the signal, the capture stops within a frame, removes what it wrote and ends with
// 128 + the signal's number, as a shell reports a process that the signal ended.
TEST_F(CaptureRun, SignalsEndItWithoutPartialOutput)
{
    const SignalCase cases[] = {
        {SIGHUP, "SIGHUP", false},
        {SIGINT, "SIGINT", true},
        {SIGTERM, "SIGTERM", false},
    };
    for (const SignalCase &c : cases) {
        fs::path video = folder / "out.mp4";
        fs::path frames = folder / "frames";
        pid_t child = c.png ? start({"--png", frames.string(), "--data", data()})
                            : start({"-o", video.string(), "--data", data()},
                                    fake_ffmpeg("/dev/null"));
        // Until the show is under way: frames written, or status lines printed.
        auto under_way = [&] {
            return c.png ? fs::exists(frames / frame_name(0))
                         : read_file(folder / "out.txt").find("pos ") != std::string::npos;
        };
        auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!under_way() && !ended(child) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!under_way()) {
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
        EXPECT_TRUE(frames_in(frames).empty()) << c.name;
        fs::remove_all(frames);
    }
}

struct FullDiskCase {
    const char *name;
    bool png;
};

// A capture onto a disk that fills up ends soon after, in the system's words, leaving nothing on
// it: ffmpeg, failing to write the video, no longer reads its input and must be ended.
TEST_F(CaptureRun, FullDiskEndsItWithTheSystemsWordsAndNothingLeft)
{
    const FullDiskCase cases[] = {{"video", false}, {"PNG frames", true}};
    for (const FullDiskCase &c : cases) {
        fs::path disk = folder / "disk";
        std::string why = small_disk_mount(disk, 512);
        if (!why.empty())
            GTEST_SKIP() << why;
        mounts.push_back(disk);
        fs::path output = disk / (c.png ? "frames" : "show.mp4");
        Outcome run = finish_within(start({c.png ? "--png" : "-o", output.string(), "--to",
                                           "30000", "--data", data()}),
                                    std::chrono::minutes(3), c.name);

        EXPECT_EQ(run.code, 3) << c.name << ": " << run.err;
        std::string says = c.png ? "cannot write " + (output / "frame_").string()
                                 : "cannot write the output " + output.string() + ": ";
        EXPECT_NE(run.err.find(says), std::string::npos) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos)
            << c.name << ": " << run.err;
        EXPECT_EQ(run.err.find("libpng"), std::string::npos) << c.name << ": " << run.err;
        // What is left: nothing, or the PNG folder that was asked for, empty.
        std::vector<std::string> left;
        for (const auto &entry : fs::recursive_directory_iterator(disk))
            left.push_back(entry.path().lexically_relative(disk).string());
        EXPECT_EQ(left, c.png ? std::vector<std::string>{"frames"} : std::vector<std::string>{})
            << c.name;
        small_disk_unmount(disk);
        mounts.pop_back();
    }
}

// The pid of the capture's ffmpeg, a child of it; -1 when there is none.
pid_t ffmpeg_of(pid_t capture)
{
    DIR *proc = opendir("/proc");
    pid_t found = -1;
    while (dirent *entry = proc ? readdir(proc) : nullptr) {
        // /proc/PID/stat: "PID (NAME) STATE PPID ..."
        std::string stat = read_file(fs::path("/proc") / entry->d_name / "stat");
        std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos)
            continue;
        if (stat.compare(stat.find('(') + 1, name_end - stat.find('(') - 1, "ffmpeg") == 0 &&
            atol(stat.c_str() + name_end + 4) == capture)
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
    pid_t child = start({"-o", (folder / "out.mp4").string(), "--to", "60000", "--data", data()});
    pid_t ffmpeg = video_under_way(child) ? ffmpeg_of(child) : -1;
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
