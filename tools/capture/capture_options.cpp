// The tool's command line and the frame and sample arithmetic of a stretch.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture.h"

// Turns the command line into a CaptureOptions and works out which frames and sound samples a
// stretch of the show covers. The parser reads the arguments in order, writes each accepted value
// straight into the caller's options, then checks the combination; an empty string means success,
// any other is the message for the user. It sets no defaults, so the options must hold them before
// the call. The frame functions turn the two play times into a half-open range of frame numbers,
// and the parser calls them last to refuse an empty range.
const char capture_usage[] =
    "usage: vantrel-capture (-o FILE.mp4 | --png DIR) [--fps N] [--from MS] [--to MS]\n"
    "                       [--size WxH] [--aa N] [--preset NAME] [--data DIR] [--draw-all]\n"
    "                       [--jobs N | --print-jobs N | --segment | --join]\n"
    "Runs the show headless from its start and writes every frame it shows from --from on;\n"
    "the frames before --from are played but not drawn, which is many times faster.\n"
    "The stretch is cut into segments captured by processes of their own at once, the same\n"
    "frames as one process gives.\n"
    "  -o FILE      H.264 video (yuv420p) with the music as AAC, through ffmpeg\n"
    "  --png DIR    numbered PNG frames instead (DIR/frame_NNNNNN.png, N = show frame)\n"
    "  --fps N      frames per second of show time, 1 to 240 (default 60)\n"
    "  --from MS    first play time kept, in milliseconds (default 0)\n"
    "  --to MS      play time where the capture stops (default and most 103000)\n"
    "  --size WxH   the frames' size (default 800x600), or 720p, 1080p, 1440p, 2160p, 4k;\n"
    "               the picture is drawn at the largest 4:3 size inside it, black beside it\n"
    "               (1920x1080 draws 1440x1080); at least 800x600, even sides for video\n"
    "  --aa N       samples a pixel for smooth edges, 1 (none, the default) up to what the\n"
    "               renderer offers (more is lowered to that)\n"
    "  --preset NAME  x264's speed preset, from ultrafast (the default: fastest, largest\n"
    "               file) through superfast, veryfast, faster, fast, medium, slow, slower\n"
    "               to veryslow (smallest file, far slower than the show)\n"
    "  --data DIR   the show's run folder (datas/, quenvarde.ogg); default: current folder\n"
    "  --draw-all   draw and read back the frames before --from as well (slow; the same\n"
    "               output: a check on running ahead, and the benchmark's comparison)\n"
#if defined(_WIN32)
    "  --jobs N     processes at once; this Windows build runs one (--jobs 1)\n"
#else
    "  --jobs N     processes at once (default: one a core this process may use; 1 is one\n"
    "               process); each segment is a second of the show at least\n"
#endif
    "  --print-jobs N  print the commands of N segments, one a line, for a job runner such\n"
    "               as GNU parallel, and last the command that joins them (run it after all)\n"
    "  --segment    one segment of a video: its video and its sound into FILE.mp4.segments/\n"
    "  --join       join the segments of -o FILE.mp4 into it, or check those of --png DIR\n"
    "  --progress-fd N  report each frame kept on descriptor N, one number a line, instead\n"
    "               of the progress line (for a program that runs the capture)\n"
    "  -h, --help   this text;  --version  the program's name and version\n"
    "Exit codes: 0 done, 1 the show's own start-up failure, 2 bad arguments or no run\n"
    "folder, 3 output cannot be written, 4 no ffmpeg, 5 ffmpeg failed, 6 no frame rendered\n"
    "(or, joining, a segment missing);\n"
#if defined(_WIN32)
    "ended by Ctrl-C or Ctrl-Break, the partial output is removed: 130 or 149.\n"
    "This Windows build writes no video: -o answers, with exit code 4, how ffmpeg makes the\n"
    "video from the frames of --png.\n";
#else
    "ended by a signal, the partial output is removed: 129 SIGHUP, 130 SIGINT, 143 SIGTERM.\n";
#endif

static const char *const capture_presets[] = {"ultrafast", "superfast", "veryfast",
                                              "faster",    "fast",      "medium",
                                              "slow",      "slower",    "veryslow"};

// A match here returns before the 800x600 check, so an entry must itself be at least that large.
// The usage text and the --size message repeat these names by hand.
static const struct {
    const char *name;
    int width, height;
} capture_sizes[] = {{"720p", 1280, 720},   {"1080p", 1920, 1080}, {"1440p", 2560, 1440},
                     {"2160p", 3840, 2160}, {"4k", 3840, 2160}};

// Takes plain decimal digits only and leaves *value untouched on failure, so callers can go on to
// their error message without undoing anything.
static bool parse_number(const char *text, long lowest, long highest, long *value)
{
    if (!*text)
        return false;
    // strtol alone would skip leading spaces, accept a sign and stop quietly at the first other
    // character, reading "60fps" as 60.
    for (const char *p = text; *p; p++)
        if (*p < '0' || *p > '9')
            return false;
    // strtol reports overflow through errno but does not clear it on success, so an error left by
    // an earlier call would otherwise refuse a good number.
    errno = 0;
    long number = strtol(text, nullptr, 10);
    if (errno || number < lowest || number > highest)
        return false;
    *value = number;
    return true;
}

// --size: WxH or one of the names above.
static std::string parse_capture_size(const std::string &value, CaptureOptions *options)
{
    const std::string allowed = "--size takes WxH (at least 800x600) or one of 720p, 1080p, "
                                "1440p, 2160p, 4k, not '" + value + "'";
    for (const auto &size : capture_sizes)
        if (value == size.name) {
            options->width = size.width;
            options->height = size.height;
            return "";
        }
    // "1920x1080" has its x at index 4, giving "1920" and "1080". A second x stays in the height
    // part and fails there as a non-digit.
    std::size_t x = value.find_first_of("xX");
    long width = 0, height = 0;
    // The npos test must come first: without an x, x + 1 wraps to 0 and the height would be read
    // from the whole text.
    if (x == std::string::npos ||
        !parse_number(value.substr(0, x).c_str(), 0, 99999, &width) ||
        !parse_number(value.substr(x + 1).c_str(), 0, 99999, &height))
        return allowed;
    // The parts are parsed from 0 up so that 640x480 gets this more exact message instead of the
    // general one. The options are written only once both sides have passed.
    if (width < 800 || height < 600)
        return "--size " + value + " is below 800x600: the show is drawn at least that large";
    options->width = int(width);
    options->height = int(height);
    return "";
}

std::string parse_capture_options(int argc, char **argv, CaptureOptions *options)
{
    bool from_given = false;
    for (int i = 1; i < argc; i++) {
        std::string name = argv[i];
        // Returns success without the checks at the end, so a caller has to look at help and
        // version before relying on any other field.
        if (name == "-h" || name == "--help") {
            options->help = true;
            return "";
        }
        // answered at once: nothing else on the command line is read
        if (name == "--version") {
            options->version = true;
            return "";
        }
        // Flags without a value are matched before the split at "=", so "--join=1" misses this
        // test, is cut to "--join" below and ends as an unknown option.
        if (name == "--draw-all" || name == "--segment" || name == "--join") {
            (name == "--draw-all" ? options->draw_all
                                  : name == "--segment" ? options->segment : options->join) = true;
            continue;
        }
        std::string value;
        bool inline_value = false;
        // Only long options take "=value", and the first "=" splits, so "--png=a=b" names the
        // directory "a=b".
        if (name.rfind("--", 0) == 0) {
            std::size_t equals = name.find('=');
            if (equals != std::string::npos) {
                value = name.substr(equals + 1);
                name.resize(equals);
                inline_value = true;
            }
        }
        // Tested before a value is fetched, so an unknown last argument is called unknown, not
        // short of a value. The chain below relies on this list: its final else takes whatever is
        // left as --from or --to. A new option must be added in both places.
        if (name != "-o" && name != "--output" && name != "--png" && name != "--fps" &&
            name != "--from" && name != "--to" && name != "--preset" && name != "--data" &&
            name != "--size" && name != "--aa" && name != "--jobs" && name != "--print-jobs" &&
            name != "--progress-fd")
            return "unknown option '" + std::string(argv[i]) + "'";
        if (!inline_value) {
            if (i + 1 >= argc)
                return "option " + name + " needs a value";
            value = argv[++i];
        }

        long number = 0;
        if (name == "-o" || name == "--output" || name == "--png" || name == "--data") {
            // Catches "--png=" and an empty quoted argument. The checks after the loop read an
            // empty output or png_dir as "not given", so an empty value must not get that far.
            if (value.empty())
                return "option " + name + " needs a value";
            if (name == "--png")
                options->png_dir = value;
            else if (name == "--data")
                options->data_dir = value;
            else
                options->output = value;
        } else if (name == "--preset") {
            bool known = false;
            for (const char *preset : capture_presets)
                known = known || value == preset;
            if (!known)
                return "--preset takes one of x264's presets, ultrafast to veryslow, not '" +
                       value + "'";
            options->preset = value;
        } else if (name == "--size") {
            std::string problem = parse_capture_size(value, options);
            if (!problem.empty())
                return problem;
        } else if (name == "--aa") {
            if (!parse_number(value.c_str(), 1, 65536, &number))
                return "--aa takes a count of samples a pixel from 1 (none) up, not '" + value +
                       "'";
            options->samples = int(number);
        } else if (name == "--jobs" || name == "--print-jobs") {
            // Starting at 1 leaves 0 free: the checks below count either option as given only when
            // its field is above 0.
            if (!parse_number(value.c_str(), 1, 4096, &number))
                return name + " takes a count of processes from 1 up, not '" + value + "'";
            (name == "--jobs" ? options->jobs : options->print_jobs) = int(number);
        } else if (name == "--progress-fd") {
            if (!parse_number(value.c_str(), 0, 65535, &number))
                return "--progress-fd takes a file descriptor's number, not '" + value + "'";
            options->progress_fd = int(number);
        } else if (name == "--fps") {
            if (!parse_number(value.c_str(), 1, 240, &number))
                return "--fps takes a whole number from 1 to 240, not '" + value + "'";
            options->fps = int(number);
        } else {
            // The limit fits a 32-bit long. Times past the show's end are accepted here and dealt
            // with after the loop, once both ends are known.
            if (!parse_number(value.c_str(), 0, 100000000, &number))
                return name + " takes a play time in whole milliseconds, not '" + value + "'";
            if (name == "--from") {
                options->from_ms = number;
                from_given = true;
            } else {
                options->to_ms = number;
            }
        }
    }

    // Equal means both empty or both set; the inner test tells which of the two mistakes it was.
    if (options->output.empty() == options->png_dir.empty())
        return options->output.empty() ? "give -o FILE or --png DIR"
                                       : "give either -o FILE or --png DIR, not both";
    // yuv420p stores colour at half the width and height, so 801x600 is refused for video but
    // passes for PNG.
    if (!options->output.empty() && (options->width % 2 || options->height % 2))
        return "--size " + std::to_string(options->width) + "x" +
               std::to_string(options->height) +
               " has an odd side: video (yuv420p) needs even sides; PNG frames take any size";
    if (int(options->segment) + int(options->join) + int(options->print_jobs > 0) > 1)
        return "--segment, --join and --print-jobs are steps of their own: give one of them";
    if (options->jobs > 0 && (options->segment || options->join || options->print_jobs > 0))
        return "--jobs runs the whole capture: leave it out with --segment, --join or "
               "--print-jobs";
    if (options->segment && options->output.empty())
        return "--segment makes a piece of a video (-o FILE); PNG frames of a stretch need no "
               "joining: give --png DIR with its --from and --to";
    // Lowered before the comparison below, so --from 200000 --to 300000 is refused as lying past
    // the end of the show.
    if (options->to_ms > capture_show_end_ms)
        options->to_ms = capture_show_end_ms;
    if (options->from_ms >= options->to_ms)
        return from_given ? "--from must come before --to and before the show's end (103000 ms)"
                          : "--to must be above 0";
    // A stretch can be valid in time and still hold no frame: at 1 fps, 100 to 900 ms gives first
    // frame 1 and limit 1. This needs the final fps, whatever the order of the options.
    if (capture_first_frame(*options) >= capture_frame_limit(*options))
        return "no frame falls between --from and --to at this frame rate";
    return "";
}

// Frames k with k * 1000 / fps >= ms, in whole numbers: the first is ceil(ms * fps / 1000).
static long first_frame_at(long ms, int fps)
{
    // Adding 999 before the division rounds up for times of 0 or more. At 60 fps, 50 ms gives 3999
    // / 1000 = 3, exactly frame 3, while 51 ms gives 4059 / 1000 = 4. The product is a long long
    // because long has 32 bits on Windows.
    return long((static_cast<long long>(ms) * fps + 999) / 1000);
}

long capture_first_frame(const CaptureOptions &options)
{
    return first_frame_at(options.from_ms, options.fps);
}

// The limit is the first frame not captured: --to 1000 at 60 fps gives 60, so frame 59 is the
// last. Sharing the rounding of capture_first_frame means a stretch starting where another ends
// neither repeats nor skips a frame.
long capture_frame_limit(const CaptureOptions &options)
{
    return first_frame_at(options.to_ms, options.fps);
}

long long capture_sample_at_frame(long frame, int fps)
{
    // Multiplying before dividing, always from frame 0, keeps the rounding below one sample
    // instead of letting it add up. With 44100 samples a second at 240 fps, frame 1 starts at 183
    // (183.75 cut down) and frame 4 at exactly 735.
    return static_cast<long long>(frame) * capture_sample_rate / fps;
}

const char *capture_signal_name(int number)
{
    // SIGBREAK exists only on Windows and SIGHUP only elsewhere, hence the split. The results are
    // string literals, so nobody frees them.
    switch (number) {
#if defined(_WIN32)
    case SIGBREAK: return "Ctrl-Break";
    case SIGINT: return "Ctrl-C";
#else
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
#endif
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
    }
}
