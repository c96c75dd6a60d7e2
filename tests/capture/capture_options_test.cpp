// The capture's command line, the frames and sound samples a stretch keeps, and the PATH search.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture.h"

namespace fs = std::filesystem;

namespace {

// These tests call the capture's helpers directly and render nothing. parse() turns a list of
// words into an argv and returns the message of parse_capture_options; an empty message means that
// the words were accepted. The options then go to the functions that turn play times into frames
// and samples, and to the planner that cuts those frames into segments. Frame and sample ranges
// are half open: a limit is the first one left out. The last tests cover segment names, shell
// quoting, render threads and the PATH search, which works on real folders and changes the
// environment.
std::string parse(std::vector<std::string> words, CaptureOptions *options)
{
    words.insert(words.begin(), "vantrel-capture");
    std::vector<char *> argv;
    // argv points into the strings themselves, so the program name has to be inserted before this
    // loop; growing words afterwards could move the strings and leave the pointers dangling.
    for (std::string &word : words)
        argv.push_back(word.data());
    // As for main, a null ends the array and is not part of the count passed.
    argv.push_back(nullptr);
    return parse_capture_options(int(words.size()), argv.data(), options);
}

// The last two fields default to what is expected when the words name neither --preset nor
// --draw-all, so most rows leave them out.
struct GoodCase {
    std::vector<std::string> words;
    std::string output, png;
    int fps;
    long from_ms, to_ms;
    std::string preset = "ultrafast";
    bool draw_all = false;
};

TEST(CaptureOptions, AcceptsTheDocumentedForms)
{
    // Rows that leave out --fps, --from or --to also pin the defaults: 60 frames a second, from 0
    // to 103000 ms.
    const GoodCase cases[] = {
        {{"-o", "show.mp4"}, "show.mp4", "", 60, 0, 103000},
        {{"--output=a.mp4", "--fps", "30"}, "a.mp4", "", 30, 0, 103000},
        {{"--png", "frames", "--from", "9000", "--to", "11000"}, "", "frames", 60, 9000, 11000},
        {{"--png=f", "--fps=240", "--to=1"}, "", "f", 240, 0, 1},
        // Past the show's end there is nothing to capture: the stretch ends with the show.
        {{"-o", "x.mp4", "--to", "500000"}, "x.mp4", "", 60, 0, 103000},
        {{"-o", "x.mp4", "--from", "102980"}, "x.mp4", "", 60, 102980, 103000},
        {{"-o", "x.mp4", "--preset", "veryfast"}, "x.mp4", "", 60, 0, 103000, "veryfast"},
        {{"--preset=veryslow", "-o", "x.mp4"}, "x.mp4", "", 60, 0, 103000, "veryslow"},
        // A flag: the word after it is an option again.
        {{"--draw-all", "--png", "f", "--from", "500"}, "", "f", 60, 500, 103000, "ultrafast",
         true},
    };
    for (const GoodCase &c : cases) {
        // A fresh object for each row, so that a value set by one command line cannot satisfy the
        // next.
        CaptureOptions options;
        EXPECT_EQ(parse(c.words, &options), "") << c.words[0];
        EXPECT_EQ(options.output, c.output);
        EXPECT_EQ(options.png_dir, c.png);
        EXPECT_EQ(options.fps, c.fps);
        EXPECT_EQ(options.from_ms, c.from_ms);
        EXPECT_EQ(options.to_ms, c.to_ms);
        EXPECT_EQ(options.preset, c.preset);
        EXPECT_EQ(options.draw_all, c.draw_all) << c.words[0];
    }
}

TEST(CaptureOptions, RejectsBadArgumentsWithAReason)
{
    // Numbers have to be whole words: 29.97 and 1e3 are refused rather than read up to the first
    // character that is not a digit, and the twenty-digit --to does not fit a 64-bit long. --from
    // 103000 fails without any --to because the default end is 103000 as well, which leaves an
    // empty stretch.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "give -o FILE or --png DIR"},
        {{"-o", "a.mp4", "--png", "d"}, "not both"},
        {{"-o"}, "option -o needs a value"},
        {{"--output="}, "option --output needs a value"},
        {{"-o", "a.mp4", "--speed", "2"}, "unknown option '--speed'"},
        {{"-o", "a.mp4", "extra"}, "unknown option 'extra'"},
        {{"-o", "a.mp4", "--fps", "0"}, "--fps takes a whole number from 1 to 240, not '0'"},
        {{"-o", "a.mp4", "--fps", "241"}, "not '241'"},
        {{"-o", "a.mp4", "--fps", "29.97"}, "not '29.97'"},
        {{"-o", "a.mp4", "--fps", "-5"}, "not '-5'"},
        {{"-o", "a.mp4", "--from", "1e3"}, "--from takes a play time in whole milliseconds"},
        {{"-o", "a.mp4", "--to", ""}, "--to takes a play time"},
        {{"-o", "a.mp4", "--to", "99999999999999999999"}, "--to takes a play time"},
        {{"-o", "a.mp4", "--from", "5000", "--to", "5000"}, "--from must come before --to"},
        {{"-o", "a.mp4", "--from", "103000"}, "--from must come before --to"},
        {{"-o", "a.mp4", "--to", "0"}, "--to must be above 0"},
        // Only x264's own names: the value goes on ffmpeg's command line.
        {{"-o", "a.mp4", "--preset", "placebo"}, "--preset takes one of x264's presets"},
        {{"-o", "a.mp4", "--preset", "-crf"}, "not '-crf'"},
        {{"-o", "a.mp4", "--preset="}, "--preset takes one of x264's presets, ultrafast to veryslow, not ''"},
        // 1 fps takes frames at 0, 1000, 2000 ms: none lies in [1, 999).
        {{"-o", "a.mp4", "--fps", "1", "--from", "1", "--to", "999"}, "no frame falls between"},
    };
    for (const auto &[words, reason] : cases) {
        CaptureOptions options;
        std::string problem = parse(words, &options);
        // The reason may stand anywhere in the message. An accepted command line fails here too,
        // as no reason in the table is empty.
        EXPECT_NE(problem.find(reason), std::string::npos)
            << "got '" << problem << "', wanted '" << reason << "'";
    }
}

struct SizeCase {
    std::vector<std::string> words;
    int width, height, samples;
};

// The frames' size and samples: today's 800x600 without either, the video sizes by name.
TEST(CaptureOptions, TakesSizesByDimensionsOrNameAndSamples)
{
    // The capital X in 1600X1200 separates the sides as well as a small one, and 4k gives the same
    // size as 2160p.
    const SizeCase cases[] = {
        {{"-o", "x.mp4"}, 800, 600, 1},
        {{"-o", "x.mp4", "--size", "1920x1080"}, 1920, 1080, 1},
        {{"-o", "x.mp4", "--size=1600X1200", "--aa", "4"}, 1600, 1200, 4},
        {{"-o", "x.mp4", "--size", "720p"}, 1280, 720, 1},
        {{"-o", "x.mp4", "--size", "1080p"}, 1920, 1080, 1},
        {{"-o", "x.mp4", "--size", "1440p"}, 2560, 1440, 1},
        {{"-o", "x.mp4", "--size", "2160p", "--aa=16"}, 3840, 2160, 16},
        {{"-o", "x.mp4", "--size", "4k"}, 3840, 2160, 1},
        // Odd sides only where no video needs even ones.
        {{"--png", "f", "--size", "1001x751"}, 1001, 751, 1},
    };
    for (const SizeCase &c : cases) {
        CaptureOptions options;
        EXPECT_EQ(parse(c.words, &options), "") << c.words.back();
        EXPECT_EQ(options.width, c.width) << c.words.back();
        EXPECT_EQ(options.height, c.height) << c.words.back();
        EXPECT_EQ(options.samples, c.samples) << c.words.back();
    }
    // 799x600 and 800x599 each fall one short of the default size on one side. Using --png keeps
    // the odd side from being the cause, since 1001x751 is accepted that way above.
    for (const char *bad : {"1920", "1920x", "x1080", "1920x1080x2", "-800x600", "8k", "799x600",
                            "800x599", "0x0", "1920 x 1080"}) {
        CaptureOptions options;
        EXPECT_NE(parse({"--png", "f", "--size", bad}, &options), "") << bad;
    }
    for (const char *bad : {"0", "-1", "two", ""}) {
        CaptureOptions options;
        EXPECT_NE(parse({"--png", "f", "--aa", bad}, &options), "") << bad;
    }
}

TEST(CaptureOptions, VersionNeedsNothingElse)
{
    CaptureOptions options;
    // --fps 0 is an error in an ordinary command line, and so is giving neither -o nor --png;
    // --version overrides both.
    EXPECT_EQ(parse({"--version", "--fps", "0"}, &options), "");
    EXPECT_TRUE(options.version);
}

TEST(CaptureOptions, HelpNeedsNothingElse)
{
    CaptureOptions options;
    // -h overrides the missing output and the unknown option after it.
    EXPECT_EQ(parse({"--fps", "30", "-h", "--nonsense"}, &options), "");
    EXPECT_TRUE(options.help);
}

struct StretchCase {
    int fps;
    long from_ms, to_ms;
    long first, limit;
    long long first_sample, sample_limit;
};

TEST(CaptureStretch, KeepsTheFramesWhosePlayTimeLiesInTheStretch)
{
    // Frame f plays at f * 1000 / fps ms and starts at sample f * 44100 / fps. At 30 fps, 9000 ms
    // is frame 270, and 270 * 1470 gives sample 396900.
    const StretchCase cases[] = {
        {60, 0, 3000, 0, 180, 0, 132300},
        {60, 0, 103000, 0, 6180, 0, 4542300},
        {30, 9000, 11000, 270, 330, 396900, 485100},
        // Frames at 16.67 ms steps: the first at or after 10 ms is frame 1; 20 ms is frame 2.
        {60, 10, 20, 1, 2, 735, 1470},
        // 24 fps does not divide 44100: samples round down at each frame's start.
        {24, 1000, 2000, 24, 48, 44100, 88200},
        {24, 0, 42, 0, 2, 0, 3675},
        {7, 0, 103000, 0, 721, 0, 4542300},
    };
    for (const StretchCase &c : cases) {
        // The fields are set directly, without the parser, so only the arithmetic is under test.
        CaptureOptions options;
        options.fps = c.fps;
        options.from_ms = c.from_ms;
        options.to_ms = c.to_ms;
        long first = capture_first_frame(options);
        // The limit rounds up just as the first frame does. At 24 fps, 42 ms is 1.008 frames, so
        // the limit is 2 and frame 1, at 41.67 ms, is still kept.
        long limit = capture_frame_limit(options);
        EXPECT_EQ(first, c.first) << c.fps << " fps from " << c.from_ms;
        EXPECT_EQ(limit, c.limit) << c.fps << " fps to " << c.to_ms;
        // Samples follow the chosen frame, not the time asked for: at 60 fps from 10 ms, frame 1
        // starts at sample 735, while 10 ms itself would be sample 441.
        EXPECT_EQ(capture_sample_at_frame(first, c.fps), c.first_sample);
        EXPECT_EQ(capture_sample_at_frame(limit, c.fps), c.sample_limit);
    }
}

// An empty segments list stands for a plan too long to write out; that row is checked for tiling
// and for its number of segments.
struct CutCase {
    const char *name;
    std::vector<std::string> words;
    int pieces;
    std::vector<CaptureSegment> segments;
};

// Segments cover the stretch in order, without a gap or a frame twice, as evenly as the cuts
// allow: PNG frames anywhere, but no segment under a second of the show; a video every other
// keyframe from the stretch's first frame (every second at 60 fps).
TEST(CaptureSegments, CutTheStretchIntoWholeFrames)
{
    // pieces is an upper bound. The 2500 ms row asks for 8, but 75 frames at 30 fps hold only two
    // full seconds, so it gets 2, cut at 75 / 2 = 37. In the 25 fps video, even thirds of 125
    // frames would end near 41 and 83; the cuts fall at 48 and 96 instead, because a video cannot
    // be cut at just any frame.
    const CutCase cases[] = {
        {"PNG frames that do not divide by 3", {"--png", "f", "--fps", "10", "--to", "10000"}, 3,
         {{0, 33}, {33, 66}, {66, 100}}},
        {"a stretch shorter than its pieces", {"--png", "f", "--fps", "10", "--from", "40000",
                                               "--to", "40500"}, 7, {{400, 405}}},
        {"--from at the last frame", {"--png", "f", "--from", "102980"}, 4, {{6179, 6180}}},
        {"no segment under a second", {"--png", "f", "--fps", "30", "--to", "2500"}, 8,
         {{0, 37}, {37, 75}}},
        {"one piece", {"--png", "f"}, 1, {{0, 6180}}},
        {"a video on every other keyframe", {"-o", "v.mp4", "--from", "1000", "--to", "4500"}, 2,
         {{60, 180}, {180, 270}}},
        {"a video shorter than a cut", {"-o", "v.mp4", "--from", "1000", "--to", "1500"}, 4,
         {{60, 90}}},
        {"a video at an odd rate", {"-o", "v.mp4", "--fps", "25", "--to", "5000"}, 3,
         {{0, 48}, {48, 96}, {96, 125}}},
        {"the whole show as video", {"-o", "v.mp4"}, 45, {}},
    };
    for (const CutCase &c : cases) {
        CaptureOptions options;
        // A refused command line ends the test, as a plan made from half-filled options would say
        // nothing.
        ASSERT_EQ(parse(c.words, &options), "") << c.name;
        std::vector<CaptureSegment> segments = capture_plan_segments(options, c.pieces);
        // Whatever the cut, the segments tile the stretch.
        long at = capture_first_frame(options);
        for (const CaptureSegment &segment : segments) {
            EXPECT_EQ(segment.first, at) << c.name;
            EXPECT_GT(segment.limit, segment.first) << c.name;
            // The next segment has to start exactly here, so a gap and an overlap both fail; the
            // check after the loop catches a plan that stops early or runs on.
            at = segment.limit;
        }
        EXPECT_EQ(at, capture_frame_limit(options)) << c.name;
        if (c.segments.empty()) {
            // 103 seconds: 45 segments of 2 or 3 seconds.
            EXPECT_EQ(segments.size(), 45u) << c.name;
            continue;
        }
        // The sizes must agree before the loop below indexes both lists, or it could read past the
        // expected one.
        ASSERT_EQ(segments.size(), c.segments.size()) << c.name;
        for (std::size_t i = 0; i < segments.size(); i++) {
            EXPECT_EQ(segments[i].first, c.segments[i].first) << c.name << ", segment " << i;
            EXPECT_EQ(segments[i].limit, c.segments[i].limit) << c.name << ", segment " << i;
        }
    }
}

// Each segment's --from and --to, in whole milliseconds, pick exactly its frames.
TEST(CaptureSegments, PlayTimesPickExactlyTheirFrames)
{
    // The last frame tried is 103 * fps, one past the show's final frame, because a closing
    // segment's --to is made from that number.
    for (int fps = 1; fps <= 240; fps++)
        for (long frame = 0; frame <= 103L * fps; frame++) {
            CaptureOptions options;
            options.fps = fps;
            // The time has to be rounded down. Frame 1 at 60 fps plays at 16.67 ms: 16 leads back
            // to frame 1, while 17 would pick frame 2. This holds up to 240 fps, where frames are
            // still 4.17 ms apart, so a whole millisecond never falls back onto the frame before.
            options.from_ms = capture_ms_at_frame(frame, fps);
            // ASSERT stops at the first mismatch; the loops cover nearly three million frames, and
            // a rounding error could fail on a great many of them.
            ASSERT_EQ(capture_first_frame(options), frame) << fps << " fps, frame " << frame;
        }
}

TEST(CaptureSegments, NamesTellTheirFrames)
{
    CaptureSegment segment = {60, 180};
    // The name carries the last frame, 179, not the limit of 180; parsing adds the one back.
    EXPECT_EQ(capture_segment_name(segment), "frames_000060-000179");
    CaptureSegment parsed = {};
    EXPECT_TRUE(capture_parse_segment_name("frames_000060-000179", &parsed));
    EXPECT_EQ(parsed.first, 60);
    EXPECT_EQ(parsed.limit, 180);
    // Six digits is the least width, not the greatest: a seven-digit frame is accepted, while the
    // unpadded 60-179 below is not.
    EXPECT_TRUE(capture_parse_segment_name("frames_1000000-1000001", &parsed));
    for (const char *other : {"frames_000060-000179.mp4", "frames_60-179", "frames_000180-000060",
                              "frames_000060-", "video", "frames_-00001-000010", ""})
        EXPECT_FALSE(capture_parse_segment_name(other, &parsed)) << other;
}

// The printed commands: a word a shell would split or expand is quoted, and comes back whole.
TEST(CaptureSegments, CommandLinesQuoteWhatAShellWouldSplit)
{
    EXPECT_EQ(capture_shell_line({"/usr/bin/vantrel-capture", "--png", "/tmp/frames", "--to",
                                  "1000"}),
              "/usr/bin/vantrel-capture --png /tmp/frames --to 1000");
    // A quote inside a quoted word closes the quotes, adds an escaped quote and opens them again.
    // An empty word needs its own pair, or the shell would drop it.
    EXPECT_EQ(capture_shell_line({"a b", "it's", "$HOME", "*", ""}),
              "'a b' 'it'\\''s' '$HOME' '*' ''");
    // A real shell checks the round trip. printf repeats its format for each argument left, so
    // each word comes back followed by a bar, and the empty last word shows as a bar on its own.
    std::string line = capture_shell_line({"printf", "%s|", "a b", "it's", "$HOME", "\\", ""});
    FILE *shell = popen(line.c_str(), "r");
    ASSERT_TRUE(shell);
    char said[128] = "";
    EXPECT_TRUE(fgets(said, sizeof said, shell));
    pclose(shell);
    EXPECT_STREQ(said, "a b|it's|$HOME|\\||");
}

TEST(CaptureSegments, StepsAreGivenOneAtATime)
{
    // Each row breaks one rule. The -o rows combine steps that exclude each other; the --png rows
    // give --segment without a video, or a value that is out of range or not a number.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-o", "a.mp4", "--segment", "--join"}, "steps of their own"},
        {{"-o", "a.mp4", "--print-jobs", "3", "--join"}, "steps of their own"},
        {{"-o", "a.mp4", "--jobs", "3", "--segment"}, "--jobs runs the whole capture"},
        {{"--png", "f", "--segment"}, "--segment makes a piece of a video"},
        {{"--png", "f", "--jobs", "0"}, "--jobs takes a count of processes from 1 up, not '0'"},
        {{"--png", "f", "--print-jobs", "x"}, "--print-jobs takes a count of processes"},
        {{"--png", "f", "--progress-fd", "-1"}, "--progress-fd takes a file descriptor"},
    };
    for (const auto &[words, reason] : cases) {
        CaptureOptions options;
        std::string problem = parse(words, &options);
        EXPECT_NE(problem.find(reason), std::string::npos)
            << "got '" << problem << "', wanted '" << reason << "'";
    }
}

// With several processes at once each draws on its own thread and this many more, so that
// together they fill the cores without more threads than cores.
TEST(CaptureSegments, RenderThreadsShareTheCores)
{
    // Cores, processes, expected extra threads. Five processes on 15 cores have three threads
    // each, one of them their own, which leaves 2. With 45 processes the result stays at 0, and a
    // single process expects -1, which is not a count of threads.
    const int cases[][3] = {{15, 1, -1}, {15, 15, 0}, {15, 8, 1}, {15, 5, 2}, {2, 2, 0},
                            {4, 2, 1}, {15, 45, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(capture_render_threads(c[0], c[1]), c[2]) << c[0] << " cores, " << c[1];
}

TEST(CaptureFindProgram, FindsOnlyAnExecutableFileOnThePath)
{
    // The process id keeps test runs at the same time out of each other's folders, and remove_all
    // clears what an earlier run with the same id may have left.
    fs::path folder = fs::temp_directory_path() / ("capture_path_" + std::to_string(getpid()));
    fs::remove_all(folder);
    for (const char *dir : {"plain", "exec", "dir"})
        fs::create_directories(folder / dir);
    std::ofstream(folder / "plain" / "tool") << "#!/bin/sh\n";
    std::ofstream(folder / "exec" / "tool") << "#!/bin/sh\n";
    // A file made by ofstream has no execute permission, so after this only the copy in exec can
    // be run.
    chmod((folder / "exec" / "tool").c_str(), 0755);
    // A folder named tool normally carries execute bits too, so a search that tested permission
    // alone would stop at it.
    fs::create_directories(folder / "dir" / "tool");

    const char *saved = getenv("PATH");
    // The value is copied because the setenv calls below may invalidate the pointer from getenv.
    std::string saved_path = saved ? saved : "";
    // The third row has to pass over a folder named tool and an empty entry between two colons
    // before it reaches the executable. An empty PATH finds nothing.
    const std::pair<std::string, std::string> cases[] = {
        {(folder / "plain").string(), ""},
        {(folder / "dir").string() + ":" + (folder / "plain").string(), ""},
        {(folder / "dir").string() + "::" + (folder / "exec").string(),
         (folder / "exec" / "tool").string()},
        {"", ""},
    };
    for (const auto &[path, found] : cases) {
        setenv("PATH", path.c_str(), 1);
        // EXPECT, not ASSERT: after a mismatch the test goes on, so PATH is still put back and the
        // folder removed.
        EXPECT_EQ(capture_find_program("tool"), found) << "PATH=" << path;
    }
    setenv("PATH", saved_path.c_str(), 1);
    fs::remove_all(folder);
}

}  // namespace
