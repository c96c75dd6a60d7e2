// Segments of a capture: where the stretch is cut, the names of a video's pieces, and the
// command lines that capture and join them, for the capture's own processes and for any job
// runner.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"

int capture_keyframe_interval(int fps) { return fps / 2 > 1 ? fps / 2 : 1; }

std::vector<CaptureSegment> capture_plan_segments(const CaptureOptions &options, int pieces)
{
    long first = capture_first_frame(options);
    long limit = capture_frame_limit(options);
    bool video = !options.output.empty();
    // A video is cut every other keyframe; PNG frames anywhere, but a second of the show at least.
    long unit = video ? 2L * capture_keyframe_interval(options.fps) : 1;
    long shortest = video ? 1 : options.fps;
    long units = (limit - first + unit - 1) / unit;
    long most = units / shortest > 1 ? units / shortest : 1;
    long count = pieces < most ? (pieces > 1 ? pieces : 1) : most;
    std::vector<CaptureSegment> segments;
    for (long i = 0; i < count; i++) {
        long from = first + i * units / count * unit;
        long to = first + (i + 1) * units / count * unit;
        segments.push_back({from, to < limit ? to : limit});
    }
    return segments;
}

long capture_ms_at_frame(long frame, int fps)
{
    // Frame k lies at k * 1000 / fps ms; the stretch from the largest whole millisecond at or
    // before it starts at k, since frames are more than a millisecond apart.
    return long(static_cast<long long>(frame) * 1000 / fps);
}

std::string capture_segments_folder(const std::string &output) { return output + ".segments"; }

std::string capture_segment_name(const CaptureSegment &segment)
{
    char name[48];
    snprintf(name, sizeof name, "frames_%06ld-%06ld", segment.first, segment.limit - 1);
    return name;
}

bool capture_parse_segment_name(const std::string &name, CaptureSegment *segment)
{
    long first = 0, last = 0;
    int used = 0;
    if (sscanf(name.c_str(), "frames_%ld-%ld%n", &first, &last, &used) != 2 ||
        std::size_t(used) != name.size() || first < 0 || last < first)
        return false;
    CaptureSegment parsed = {first, last + 1};
    if (capture_segment_name(parsed) != name)
        return false;
    *segment = parsed;
    return true;
}

// The options that shape the frames, as every segment and the join must be given them.
static void capture_common_words(const CaptureOptions &options, std::vector<std::string> *words)
{
    words->insert(words->end(), {"--fps", std::to_string(options.fps)});
    if (options.width != 800 || options.height != 600)
        words->insert(words->end(), {"--size", std::to_string(options.width) + "x" +
                                                   std::to_string(options.height)});
    if (options.samples > 1)
        words->insert(words->end(), {"--aa", std::to_string(options.samples)});
    if (!options.output.empty() && options.preset != "ultrafast")
        words->insert(words->end(), {"--preset", options.preset});
}

static void capture_output_words(const CaptureOptions &options, std::vector<std::string> *words)
{
    if (options.output.empty())
        words->insert(words->end(), {"--png", options.png_dir});
    else
        words->insert(words->end(), {"-o", options.output});
}

std::vector<std::string> capture_segment_command(const CaptureOptions &options,
                                                 const CaptureSegment &segment,
                                                 const std::string &program,
                                                 const std::string &data_dir)
{
    std::vector<std::string> words = {program};
    capture_output_words(options, &words);
    // A segment is one process: a video's by --segment itself.
    if (!options.output.empty())
        words.push_back("--segment");
    else
        words.insert(words.end(), {"--jobs", "1"});
    capture_common_words(options, &words);
    words.insert(words.end(), {"--from", std::to_string(capture_ms_at_frame(segment.first,
                                                                            options.fps)),
                               "--to", std::to_string(capture_ms_at_frame(segment.limit,
                                                                          options.fps))});
    if (options.draw_all)
        words.push_back("--draw-all");
    words.insert(words.end(), {"--data", data_dir});
    return words;
}

std::vector<std::string> capture_join_command(const CaptureOptions &options,
                                              const std::string &program)
{
    std::vector<std::string> words = {program, "--join"};
    capture_output_words(options, &words);
    words.insert(words.end(), {"--fps", std::to_string(options.fps)});
    words.insert(words.end(), {"--from", std::to_string(options.from_ms), "--to",
                               std::to_string(options.to_ms)});
    return words;
}

std::string capture_shell_line(const std::vector<std::string> &words)
{
    static const char safe[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                               "_-./:=,+@"
#if defined(_WIN32)
                               "\\";
#else
                               "%";
#endif
    std::string line;
    for (const std::string &word : words) {
        if (!line.empty())
            line += ' ';
        if (!word.empty() && word.find_first_not_of(safe) == std::string::npos) {
            line += word;
            continue;
        }
#if defined(_WIN32)
        // The Windows command line: double quotes, a double quote within doubled.
        line += '"';
        for (char c : word)
            line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
#else
        line += '\'';
        for (char c : word)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
#endif
    }
    return line;
}

int capture_render_threads(int cores, int processes)
{
    if (processes <= 1)
        return -1;
    // Each process draws on its main thread as well (with 0, on that thread alone).
    int share = (2 * cores + processes) / (2 * processes);
    return share > 1 ? share - 1 : 0;
}

std::vector<std::string> capture_video_settings(const CaptureOptions &options)
{
    std::vector<std::string> words = {"-c:v", "libx264", "-preset", options.preset};
    if (options.preset == "ultrafast") {
        // ultrafast has no lookahead, no B-frames, no adaptive quantization and no macroblock
        // tree, so with a constant quantizer each frame's coding depends only on the frames of
        // its own group, and a group starts afresh at each keyframe: a segment encodes its
        // frames as one process does. Quantizer 20 with a keyframe every half second gives the
        // size and the fidelity of the constant rate factor 18 that x264 would otherwise choose
        // frame by frame (rate control that carries from frame to frame, and from one segment
        // to the next). A fixed count of threads, since x264's motion search range depends on
        // it: the same bytes on any machine.
        std::string interval = std::to_string(capture_keyframe_interval(options.fps));
        words.insert(words.end(), {"-qp", "20", "-g", interval, "-keyint_min", interval,
                                   "-sc_threshold", "0", "-threads", "4"});
    } else {
        // The slower presets choose B-frames from the frames that follow, and at a segment's end
        // there are none: their segments join without a seam, but not as one process's bytes.
        words.insert(words.end(), {"-crf", "18"});
    }
    // x264 names itself and its settings in the first frame of every stream it writes: once
    // per segment would be once too often, and it carries no picture.
    words.insert(words.end(), {"-bsf:v", "filter_units=remove_types=6", "-pix_fmt", "yuv420p"});
    return words;
}

long long capture_process_bytes(const CaptureOptions &options)
{
    long long width = options.width, height = options.height;
    if (width * 3 > height * 4)
        width = height * 4 / 3;
    else
        height = width * 3 / 4;
    // The drawing target: colour and depth, 4 bytes each a sample, and the resolved picture;
    // the frames on their way back, and the one framed in black; the program, its pictures,
    // scenes and music, and llvmpipe's own.
    long long frame = 4LL * options.width * options.height;
    return width * height * (8LL * options.samples + 8) +
           frame * (encoder_frames_late(options.fps) + 2) + (128LL << 20);
}
