// Joining a capture's segments. PNG frames are already in their place: the join only checks
// that every frame of the stretch is there. A video's segments are joined by ffmpeg without
// encoding again, in two steps: the segments' videos, one after the other (the concat demuxer,
// copying), then that video with their sound, which is encoded once for the whole. Muxing the
// sound in the first step would start the video a packet of sound (23 ms) late.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"

// `limit` is the frame after the last one, so frames 240 to 480 at 60 fps read "240 frames at 60
// fps (4.000 s of the show, from 4.000 s)".
static std::string capture_stretch_words(long first, long limit, int fps)
{
    char text[128];
    snprintf(text, sizeof text, "%ld frame%s at %d fps (%.3f s of the show, from %.3f s)",
             limit - first, limit - first == 1 ? "" : "s", fps, double(limit - first) / fps,
             double(first) / fps);
    return text;
}

static int capture_join_frames(const CaptureOptions &options, const std::string &dir,
                               std::string *said)
{
    long first = capture_first_frame(options);
    long limit = capture_frame_limit(options);
    long missing = 0, first_missing = -1;
    for (long frame = first; frame < limit; frame++) {
        struct stat info;
        // Only a regular file counts as a frame: a folder of that name is missing too. The picture
        // inside is not looked at.
        if (stat(png_frame_path(dir, frame).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            continue;
        // The count goes on after the first gap, so that the message can tell both how many frames
        // are missing and where to look first.
        missing++;
        if (first_missing < 0)
            first_missing = frame;
    }
    if (missing > 0) {
        *said = std::to_string(missing) + " of the stretch's " + std::to_string(limit - first) +
                " frames are missing from " + dir + ", the first frame " +
                std::to_string(first_missing) + ": run every segment's command first";
        return CAPTURE_EXIT_NO_FRAMES;
    }
    *said = "wrote " + dir + ": " + capture_stretch_words(first, limit, options.fps);
    return CAPTURE_EXIT_OK;
}

// The segments in the folder, in order, when they cover the stretch exactly, each with its
// sound complete; otherwise what is wrong.
static std::string capture_find_segments(const CaptureOptions &options, const std::string &folder,
                                         std::vector<CaptureSegment> *segments)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return "no segments in " + folder + ": run every segment's command first";
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        CaptureSegment segment;
        // The length test comes first: it keeps the subtraction from wrapping on a short name and
        // leaves at least one character for the stem. Files whose stem is no segment name are
        // passed over.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mp4") == 0 &&
            capture_parse_segment_name(name.substr(0, name.size() - 4), &segment))
            segments->push_back(segment);
    }
    closedir(dir);
    // readdir gives the entries in no set order, while the walk below and the join need them by
    // first frame.
    std::sort(segments->begin(), segments->end(),
              [](const CaptureSegment &a, const CaptureSegment &b) { return a.first < b.first; });
    // `at` is the first frame not covered yet, and each segment must start exactly there. For a
    // stretch of 0 to 300 with segments 0-100 and 200-300, `at` is 100 when the second is met, and
    // frames 100 to 199 are reported.
    long at = capture_first_frame(options);
    long limit = capture_frame_limit(options);
    for (const CaptureSegment &segment : *segments) {
        if (segment.first > at)
            return "frames " + std::to_string(at) + " to " + std::to_string(segment.first - 1) +
                   " have no segment in " + folder + ": run every segment's command first";
        // With gaps ruled out above, a start before `at` means a segment that begins before the
        // stretch or overlaps the one before it, such as 50-150 after 0-100.
        if (segment.first < at || segment.limit > limit)
            return "the segment " + capture_segment_name(segment) + " in " + folder +
                   " is not one of this stretch's: give the join the options of its segments";
        // Four bytes a sample: two channels of 16 bits. The capture cuts its sound with the same
        // capture_sample_at_frame, so the size must match to the byte.
        long long bytes = 4 * (capture_sample_at_frame(segment.limit, options.fps) -
                               capture_sample_at_frame(segment.first, options.fps));
        struct stat info;
        std::string sound = folder + "/" + capture_segment_name(segment) + ".s16";
        // Raw samples have no header to mark where a segment begins, so a file too short or too
        // long would shift all the sound joined after it.
        if (stat(sound.c_str(), &info) < 0 || info.st_size != bytes)
            return "the segment " + capture_segment_name(segment) + " in " + folder +
                   " has no sound, or not all of it: run its command again";
        at = segment.limit;
    }
    // This also catches a folder without a single segment: `at` is then still the start of the
    // stretch.
    if (at < limit)
        return "frames " + std::to_string(at) + " to " + std::to_string(limit - 1) +
               " have no segment in " + folder + ": run every segment's command first";
    return "";
}

// ffmpeg's messages, as the encoder's failures and the join's tell them.
std::string capture_output_error(const std::string &said)
{
    // The system's own words for each error are searched for in the text. When several occur, the
    // earliest in this list is told.
    for (int code : {ENOSPC,
#if defined(EDQUOT)
                     EDQUOT,
#endif
                     EFBIG, EROFS, EIO}) {
        const char *words = strerror(code);
        if (said.find(words) != std::string::npos)
            return words;
    }
    return "";
}

// Trailing newlines are dropped first, so that they don't count as lines. Text that is empty or
// only newlines gives an empty string.
std::string capture_last_lines(const std::string &said, int count)
{
    std::string text = said;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::size_t cut = text.size();
    // Each turn moves `cut` back to the newline before it. With "a\nb\nc" and a count of 2 it goes
    // from 5 to 3 to 1, which leaves "b\nc". With fewer lines than asked, rfind finds nothing and
    // the whole text stays; the test for 0 keeps `cut - 1` from wrapping.
    for (int lines = 0; lines < count && cut != std::string::npos && cut > 0; lines++)
        cut = text.rfind('\n', cut - 1);
    if (cut != std::string::npos && cut < text.size())
        text = text.substr(cut + 1);
    std::string indented;
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string::npos)
            line_end = text.size();
        indented += "  ffmpeg: " + text.substr(line_start, line_end - line_start) + "\n";
        line_start = line_end + 1;
    }
    return indented;
}

// A step that failed: in ffmpeg's words, as the single capture says it.
static int capture_join_failed(const char *step, int code, const std::string &ffmpeg_said,
                               std::string *said)
{
    std::string output_error = capture_output_error(ffmpeg_said);
    *said = std::string("ffmpeg could not ") + step +
            (code < 0 ? "" : " (exit code " + std::to_string(code) + ")");
    // The cause goes in front of the step that failed, and also decides the exit code below.
    if (!output_error.empty())
        *said = "cannot write the output: " + output_error + "; " + *said;
    std::string lines = capture_last_lines(ffmpeg_said, 8);
    *said += lines.empty() ? "; it said nothing" : "; its last lines:\n" + lines;
    // The quoted lines end with a newline, but whoever prints the message adds one.
    if (said->back() == '\n')
        said->pop_back();
    return output_error.empty() ? CAPTURE_EXIT_FFMPEG_FAILED : CAPTURE_EXIT_CANNOT_WRITE;
}

// With `own_segments` the segments are removed even when the join fails; otherwise they stay for
// another try. An ffmpeg run ended by an interruption leaves `*said` without a reason: the caller
// has to look at capture_interrupted.
int capture_join(const CaptureOptions &options, const std::string &output_path,
                 const std::string &ffmpeg, bool own_segments, std::string *said)
{
    if (!options.png_dir.empty())
        return capture_join_frames(options, output_path, said);

    std::string folder = capture_segments_folder(output_path);
    std::vector<CaptureSegment> segments;
    std::string problem = capture_find_segments(options, folder, &segments);
    if (!problem.empty()) {
        *said = problem;
        // Nothing has been written yet, and the segments stay whoever owns them.
        return CAPTURE_EXIT_NO_FRAMES;
    }
    // The join's own files, in the segments' folder.
    std::string list = folder + "/segments.txt";
    std::string video = folder + "/video.mp4";
    // ffmpeg writes beside the output under another name, so an earlier video at `output_path`
    // stays whole until the new one is complete.
    std::string part = output_path + ".part";
    FILE *file = fopen(list.c_str(), "w");
    std::string sound = "concat:";
    for (const CaptureSegment &segment : segments) {
        std::string name = capture_segment_name(segment);
        if (file)
            fprintf(file, "file '%s.mp4'\n", name.c_str());
        // "concat:" is 7 characters long, so a longer string already holds a name and needs the
        // separator: "concat:A.s16|B.s16". Headerless samples can be joined byte after byte like
        // this.
        sound += (sound.size() > 7 ? "|" : "") + name + ".s16";
    }
    int code = CAPTURE_EXIT_OK;
    // Buffered lines may reach the disk only at fclose, so a full disk can show itself here first.
    if (!file || fclose(file) != 0) {
        *said = "cannot write " + list + ": " + strerror(errno);
        code = CAPTURE_EXIT_CANNOT_WRITE;
    }
    const std::vector<std::string> quiet = {ffmpeg, "-hide_banner", "-nostdin", "-nostats",
                                            "-loglevel", "error", "-y"};
    std::string ffmpeg_said;
    if (code == CAPTURE_EXIT_OK) {
        std::vector<std::string> words = quiet;
        // The file names are bare because they are relative to `folder`, which is handed to the
        // run.
        words.insert(words.end(), {"-f", "concat", "-auto_convert", "0", "-i", "segments.txt",
                                   "-map", "0:v", "-c", "copy", "-f", "mp4", "video.mp4"});
        int ended = capture_run_program(words, folder, &ffmpeg_said);
        // A run that fails after a signal is no fault of ffmpeg's: it gives the signal's exit code
        // instead of a message.
        if (ended != 0 && !capture_interrupted)
            code = capture_join_failed("join the segments' videos", ended, ffmpeg_said, said);
        else if (ended != 0)
            code = CAPTURE_EXIT_SIGNAL_BASE + capture_interrupted;
    }
    if (code == CAPTURE_EXIT_OK) {
        std::string rate = std::to_string(capture_sample_rate);
        std::vector<std::string> words = quiet;
        // Raw sound can't describe itself, so its format, rate and channels must stand before its
        // `-i`. The output needs `-f mp4` because the ending ".part" names no format.
        words.insert(words.end(),
                     {"-i", "video.mp4", "-f", "s16le", "-ar", rate, "-ac", "2", "-i", sound,
                      "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-b:a",
                      "192k", "-movflags", "+faststart", "-f", "mp4", part});
        // A failure of this step must not quote what the first one said.
        ffmpeg_said.clear();
        int ended = capture_run_program(words, folder, &ffmpeg_said);
        if (ended != 0 && !capture_interrupted)
            code = capture_join_failed("add the sound to the joined video", ended, ffmpeg_said,
                                       said);
        else if (ended != 0)
            code = CAPTURE_EXIT_SIGNAL_BASE + capture_interrupted;
    }
    if (code == CAPTURE_EXIT_OK && rename(part.c_str(), output_path.c_str()) < 0) {
        *said = "cannot put the video in place at " + output_path + ": " + strerror(errno);
        code = CAPTURE_EXIT_CANNOT_WRITE;
    }
    // These go whatever the outcome. After a successful rename the ".part" name no longer exists,
    // and its unlink does nothing.
    unlink(list.c_str());
    unlink(video.c_str());
    unlink(part.c_str());
    if (code == CAPTURE_EXIT_OK || own_segments) {
        for (const CaptureSegment &segment : segments) {
            std::string stem = folder + "/" + capture_segment_name(segment);
            unlink((stem + ".mp4").c_str());
            unlink((stem + ".s16").c_str());
        }
        // rmdir removes only an empty folder, so anything else put there keeps it.
        rmdir(folder.c_str());
    } else if (!capture_interrupted) {
        *said += "\nvantrel-capture: the segments are left in " + folder + " for another try";
    }
    if (code == CAPTURE_EXIT_OK)
        *said = "wrote " + output_path + ": " +
                capture_stretch_words(capture_first_frame(options), capture_frame_limit(options),
                                      options.fps);
    return code;
}
