// vantrel-capture: runs the show exactly as `vantrel` does, on the headless backend (EGL, or
// SDL's hidden window on Windows) with the virtual clock and the offline sound output, and
// writes every frame it swaps, with the sound it mixed, to a video through ffmpeg or to PNG
// frames. Frames before --from are played but not
// drawn (see capture_prepare_frame).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "driver/show.h"
#include "headless.h"
#include "music/music_stream.h"
#include "offline.h"

static struct {
    CaptureOptions options;
    bool png = false;
    std::string output_path;  // absolute
    std::string temp_path;    // the video while it is being written
    int width = 0;
    int height = 0;

    long first_frame = 0;
    long frame_limit = 0;
    long long first_sample = 0;
    long long sample_limit = 0;

    bool drawing = true;     // false while GL_RASTERIZER_DISCARD is on
    bool reading = false;    // the frame sink is set: frames are read back
    long delivered = 0;      // the show frame that reaches the sink next
    long swapped = 0;
    long kept = 0;
    long long samples_placed = 0;  // sound samples accounted for, from the start of play
    std::vector<short> mixed;      // sound mixed but not yet placed (stereo pairs)
    std::vector<short> silence;

    bool music_warned = false;
    bool music_played = false;
    bool failed = false;
    int failure_code = 0;
    std::string failure;
    std::vector<std::string> png_written;
    std::vector<unsigned char> framed;  // a frame wider or taller than the picture: black around
    std::string made_folder;  // the output's folder (PNG frames, a video's segments), when made
    // A video's segment: its sound, written beside its video while the show plays.
    std::string sound_path;
    std::string sound_temp;
    FILE *sound = nullptr;
    FILE *show_output = nullptr;  // what the show prints on standard output
    bool done = false;
} capture;


static void capture_say(const std::string &text)
{
    progress_clear();
    fprintf(stderr, "vantrel-capture: %s\n", text.c_str());
}

static void capture_fail(int code, const std::string &why)
{
    if (capture.failed)
        return;
    capture.failed = true;
    capture.failure_code = code;
    capture.failure = why;
    running = 0;
}

// Whatever ends the process before the capture is complete, a partial output must not remain.
static void capture_remove_partial(void)
{
    if (capture.done)
        return;
    encoder_abort();
    if (!capture.temp_path.empty())
        unlink(capture.temp_path.c_str());
    for (const std::string &path : capture.png_written)
        unlink(path.c_str());
    capture.png_written.clear();
    if (capture.sound) {
        fclose(capture.sound);
        capture.sound = nullptr;
    }
    if (!capture.sound_temp.empty())
        unlink(capture.sound_temp.c_str());
    // Only when it is empty: whatever else was put in it stays.
    if (!capture.made_folder.empty())
        rmdir(capture.made_folder.c_str());
}

static void capture_at_exit(void)
{
    if (capture.done)
        return;
    capture_remove_partial();
}

static void capture_on_signal(int number)
{
    capture_interrupted = number;
    capture_signals = capture_signals + 1;
    running = 0;
}

// A signal that was ignored when we started stays ignored (nohup, or a job started in the
// background by a shell without job control): whoever started us wanted it so.
#if defined(_WIN32)
// Windows' console gives Ctrl-C and Ctrl-Break (and a closed console) as signals of its C library.
static void capture_catch_signals(void)
{
    for (int number : {SIGINT, SIGBREAK, SIGTERM})
        signal(number, capture_on_signal);
}
#else
static void capture_catch_signals(void)
{
    struct sigaction on_signal = {};
    on_signal.sa_handler = capture_on_signal;
    sigemptyset(&on_signal.sa_mask);
    for (int number : {SIGHUP, SIGINT, SIGTERM}) {
        struct sigaction before;
        if (sigaction(number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(number, &on_signal, nullptr);
    }
}
#endif

static void capture_frame(const unsigned char *pixels, int width, int height, void *)
{
    long frame = capture.delivered++;
    if (capture.failed || frame < capture.first_frame || frame >= capture.frame_limit)
        return;
    if (width > capture.width || height > capture.height) {
        capture_fail(CAPTURE_EXIT_NO_FRAMES,
                     "the show's frames are " + std::to_string(width) + "x" +
                         std::to_string(height) + ", larger than " +
                         std::to_string(capture.width) + "x" + std::to_string(capture.height));
        return;
    }
    if (width != capture.width || height != capture.height) {
        // Centred as the drawing target placed it, the odd pixel of a margin to the right and
        // the top; the margins stay black from the first frame on.
        std::size_t bytes = capture.png ? 4 : 3;
        std::size_t row = std::size_t(width) * bytes;
        std::size_t frame_row = std::size_t(capture.width) * bytes;
        if (capture.framed.empty())
            capture.framed.assign(frame_row * capture.height, 0);
        int x = (capture.width - width) / 2;
        int y = (capture.height - height) / 2;
        for (int r = 0; r < height; r++)
            memcpy(&capture.framed[(std::size_t(y) + r) * frame_row + std::size_t(x) * bytes],
                   pixels + std::size_t(r) * row, row);
        pixels = capture.framed.data();
        width = capture.width;
        height = capture.height;
    }
    if (capture.png) {
        std::string path = png_frame_path(capture.output_path, frame);
        std::string error;
        capture.png_written.push_back(path);
        if (!png_write_frame(path, pixels, width, height, &error)) {
            capture_fail(CAPTURE_EXIT_CANNOT_WRITE, error);
            return;
        }
    } else if (!encoder_write_frame(pixels, std::size_t(width) * std::size_t(height) * 3)) {
        // The reason is ffmpeg's: encoder_finish gives it.
        capture_fail(CAPTURE_EXIT_FFMPEG_FAILED, "ffmpeg stopped taking frames");
        return;
    }
    capture.kept++;
    // The capture that runs this one as a segment is gone: nobody will take what it writes.
    if (!progress_frame_kept(frame)) {
        capture_interrupted = SIGTERM;
        running = 0;
    }
}

// Running ahead to --from. The show plays every frame before the stretch exactly as it plays
// the others (the same code, frame step and music pulled; every layer record, angle, keyframe
// clock and billboard updated; every OpenGL call made), but OpenGL throws the drawing away:
// GL_RASTERIZER_DISCARD drops each primitive after vertex processing, before clipping and
// rasterization, and turns glClear into nothing, so no fragment is shaded, blended or written.
// Why this switch and not another:
// - Every piece of the show's state comes out as in a full capture. The show reads nothing back
//   from OpenGL and depends on the target's pixels only at the boundary frames below; matrices,
//   bindings, blending and depth settings still follow its calls.
// - The show never touches it, so none of its calls undoes it mid-frame; it changes between
//   frames, when no display list is being compiled, so no list records it. The scene meshes'
//   lists that the show compiles while it is on hold the same vertices and draw as usual later.
// - It costs least: an empty scissor box or shut colour and depth masks would still have the
//   software renderer clip, set up and bin every triangle. Leaving out the show's drawing calls
//   would save their vertex work too, but would no longer be the show.
// It needs OpenGL 3.0, which Mesa's compatibility profile on the headless backend has (4.5);
// with an older context every frame is drawn. Frames before the stretch are not read back
// either: the frame sink is set from the stretch's first frame.
//
// A frame at exactly 10000, 29000, 52000, 75000 or 86000 ms draws nothing and shows what the
// target holds from the frame before it. So the frame just before --from is drawn for real, and
// the stretch's first frame equals the same frame of a capture from the start even when it is
// such a frame (two frames in a row cannot both be: they lie at least 1000/240 ms apart). The
// show's first frame is drawn for real too, as its context is made inside its start-up, before
// anything of ours runs.
static void capture_prepare_frame(long frame)
{
    static int can_discard = -1;
    if (can_discard < 0) {
        const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
        can_discard = version && atoi(version) >= 3;
        if (!can_discard && !capture.options.draw_all && capture.first_frame > 1)
            capture_say(std::string("OpenGL ") + (version ? version : "of unknown version") +
                        " cannot discard drawing: every frame before --from is drawn");
    }
    bool draw = capture.options.draw_all || !can_discard || frame + 1 >= capture.first_frame;
    if (draw != capture.drawing) {
        if (draw)
            glDisable(GL_RASTERIZER_DISCARD);
        else
            glEnable(GL_RASTERIZER_DISCARD);
        capture.drawing = draw;
    }
    if (!capture.reading && frame >= capture.first_frame) {
        capture.delivered = frame;
        glfw2_headless_set_frame_sink(capture_frame, nullptr);
        capture.reading = true;
    }
}

static void capture_mixed(const short *samples, int frames, void *)
{
    capture.mixed.insert(capture.mixed.end(), samples, samples + std::size_t(frames) * 2);
}

// Hands samples [samples_placed, +count) to the encoder, keeping only the capture's stretch.
static void capture_place_sound(const short *samples, long long count)
{
    long long start = capture.samples_placed;
    long long end = start + count;
    capture.samples_placed = end;
    long long keep_from = start > capture.first_sample ? start : capture.first_sample;
    long long keep_to = end < capture.sample_limit ? end : capture.sample_limit;
    if (capture.png || keep_to <= keep_from || capture.failed)
        return;
    if (capture.sound) {
        std::size_t count = std::size_t(keep_to - keep_from) * 2;
        errno = 0;
        if (fwrite(samples + (keep_from - start) * 2, sizeof(short), count, capture.sound) !=
            count)
            capture_fail(CAPTURE_EXIT_CANNOT_WRITE, "cannot write " + capture.sound_temp + ": " +
                                                        strerror(errno ? errno : EIO));
        return;
    }
    if (!encoder_write_audio(samples + (keep_from - start) * 2, long(keep_to - keep_from)))
        capture_fail(CAPTURE_EXIT_FFMPEG_FAILED, "ffmpeg stopped taking sound");
}

// After each swap: pull the sound for the frame just shown, so that play time follows the
// virtual clock, place it (silence where the mixer gave none), and decide whether to go on.
static void capture_after_swap(double now, void *)
{
    capture.swapped++;
    fsound_offline_advance(1.0 / capture.options.fps);

    long long due = capture_sample_at_frame(capture.swapped, capture.options.fps) -
                    capture.samples_placed;
    long long have = static_cast<long long>(capture.mixed.size() / 2);
    long long take = have < due ? have : due;
    if (take > 0) {
        capture_place_sound(capture.mixed.data(), take);
        capture.mixed.erase(capture.mixed.begin(), capture.mixed.begin() + take * 2);
    }
    if (due > take) {
        capture.silence.assign(std::size_t(due - take) * 2, 0);
        capture_place_sound(capture.silence.data(), due - take);
    }

    // Asked here, while the stream is open: the show closes it after its last frame.
    if (!capture.music_played)
        capture.music_played = FSOUND_Stream_GetTime(music_stream) > 0;
    bool last = capture.swapped >= capture.frame_limit;
    if (!capture.music_played && !capture.music_warned && (now >= 0.5 || last)) {
        capture.music_warned = true;
        capture_say("the music did not play (its play time stays 0): the capture keeps to its "
                    "own clock, with a silent soundtrack");
    }
    if (capture_interrupted || capture.failed || last)
        running = 0;
    else
        capture_prepare_frame(capture.swapped);
    progress_update(capture.swapped, false);
}

static int capture_end_on_signal(void)
{
    int number = capture_interrupted;
    capture_remove_partial();
    capture_say(std::string("interrupted by ") + capture_signal_name(number) +
                "; the partial output was removed");
    return CAPTURE_EXIT_SIGNAL_BASE + number;
}

// An encoder failure as the user reads it: one that kept ffmpeg from writing the output names
// the output first. Never OK: a capture that failed has failed, whatever ffmpeg did last.
static int capture_encoder_failure(int code, std::string *why)
{
    if (code == CAPTURE_EXIT_CANNOT_WRITE)
        *why = "cannot write the output " + capture.output_path + ": " + *why;
    return code == CAPTURE_EXIT_OK ? CAPTURE_EXIT_FFMPEG_FAILED : code;
}

static std::string capture_absolute(const std::string &path, const std::string &cwd)
{
#if defined(_WIN32)
    // C:\frames, C:frames (relative to that drive's folder: left to the system), \\server\share
    bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\' ||
                                      (path.size() >= 2 && path[1] == ':'));
    const char *separator = "\\";
#else
    bool absolute = !path.empty() && path[0] == '/';
    const char *separator = "/";
#endif
    return absolute ? path : cwd + separator + path;
}

static int capture_make_folder(const char *path)
{
#if defined(_WIN32)
    return mkdir(path);
#else
    return mkdir(path, 0755);
#endif
}

// Makes the folder unless it is there; `made` gets its path when this call made it.
static bool capture_ensure_folder(const std::string &path, std::string *made, std::string *error)
{
    if (capture_make_folder(path.c_str()) == 0) {
        *made = path;
        return true;
    }
    struct stat info;
    if (errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return true;
    if (errno == EEXIST)
        errno = ENOTDIR;
    *error = "cannot make the folder " + path + ": " + strerror(errno);
    return false;
}

// Makes sure the output can be written before the show starts: the video's temporary file is
// created (a segment's in the segments' folder, with its sound's beside it), a PNG folder is
// made if needed and tried. A folder made here goes again, empty, when the capture fails.
static bool capture_prepare_output(std::string *error)
{
    if (capture.png) {
        if (!capture_ensure_folder(capture.output_path, &capture.made_folder, error))
            return false;
        std::string probe = capture.output_path + "/.vantrel-capture-probe";
        int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            *error = "cannot write in " + capture.output_path + ": " + strerror(errno);
            return false;
        }
        close(fd);
        unlink(probe.c_str());
        return true;
    }
    if (capture.options.segment) {
        std::string folder = capture_segments_folder(capture.output_path);
        if (!capture_ensure_folder(folder, &capture.made_folder, error))
            return false;
        std::string stem =
            folder + "/" + capture_segment_name({capture.first_frame, capture.frame_limit});
        capture.sound_path = stem + ".s16";
        capture.sound_temp = capture.sound_path + ".part";
        capture.sound = fopen(capture.sound_temp.c_str(), "wb");
        if (!capture.sound) {
            *error = "cannot write " + capture.sound_temp + ": " + strerror(errno);
            capture.sound_temp.clear();
            return false;
        }
        capture.output_path = stem + ".mp4";
    }
    capture.temp_path = capture.output_path + ".part";
    int fd = open(capture.temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        *error = "cannot write the output " + capture.output_path + ": " + strerror(errno);
        capture.temp_path.clear();
        return false;
    }
    close(fd);
    return true;
}

// A segment's sound, complete, put in its place before its video.
static bool capture_finish_sound(std::string *error)
{
    if (!capture.sound)
        return true;
    bool written = fflush(capture.sound) == 0;
    int why = errno;
    written = fclose(capture.sound) == 0 && written;
    capture.sound = nullptr;
    if (!written || rename(capture.sound_temp.c_str(), capture.sound_path.c_str()) < 0) {
        *error = "cannot write " + capture.sound_temp + ": " + strerror(written ? errno : why);
        return false;
    }
    capture.sound_temp.clear();
    return true;
}

// The show prints its own lines on standard output: a status line every frame, the billboards
// it adds, the music's sync points. They are not the capture's, and would run through its
// progress line: they go to a file of their own, whose last lines are told only when the show
// stops at start-up.
static void capture_quiet_show(void)
{
    fflush(stdout);
    capture.show_output = tmpfile();
    int fd = capture.show_output ? fileno(capture.show_output) : -1;
#if defined(_WIN32)
    int nowhere = fd < 0 ? open("NUL", O_WRONLY) : -1;
#else
    int nowhere = fd < 0 ? open("/dev/null", O_WRONLY) : -1;
#endif
    if (fd >= 0 || nowhere >= 0)
        dup2(fd >= 0 ? fd : nowhere, 1);
    if (nowhere >= 0)
        close(nowhere);
}

// The last `count` lines the show printed, its status lines left out, each on a line of its
// own after "the show: ": at start-up, the last is why it stopped.
static std::string capture_show_said(int count)
{
    if (!capture.show_output)
        return "";
    fflush(stdout);
    if (fseek(capture.show_output, 0, SEEK_END) != 0)
        return "";
    long size = ftell(capture.show_output);
    fseek(capture.show_output, size > 16384 ? size - 16384 : 0, SEEK_SET);
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, capture.show_output)) > 0)
        text.append(buffer, got);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        std::size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line.compare(first, 4, "pos ") != 0)
            lines.push_back(line.substr(first));
        start = end + 1;
    }
    std::string said;
    for (std::size_t i = lines.size() > std::size_t(count) ? lines.size() - count : 0;
         i < lines.size(); i++)
        said += "\n  the show: " + lines[i];
    return said;
}

static bool capture_is_folder(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The show's run folder, absolute: --data DIR; else the current folder when it holds datas/;
// else the program's own folder when that does (a zip unpacked somewhere, its capture started
// from another folder). 0, or the exit code after saying why there is none.
static int capture_find_run_folder(const std::string &cwd, std::string *folder)
{
    const std::string &given = capture.options.data_dir;
    if (!given.empty()) {
        std::string dir = capture_absolute(given, cwd);
        struct stat info;
        int why = stat(dir.c_str(), &info) < 0 ? errno : !S_ISDIR(info.st_mode) ? ENOTDIR : 0;
#if !defined(_WIN32)
        if (why == 0 && access(dir.c_str(), X_OK) < 0)
            why = errno;
#endif
        if (why != 0) {
            capture_say("cannot enter the data folder " + given + ": " + strerror(why));
            return CAPTURE_EXIT_USAGE;
        }
        if (!capture_is_folder(dir + "/datas")) {
            capture_say("the data folder " + given + " has no datas/ folder: give the show's "
                        "run folder, which holds datas/ and quenvarde.ogg");
            return CAPTURE_EXIT_USAGE;
        }
        *folder = dir;
        return 0;
    }
    if (capture_is_folder(cwd + "/datas")) {
        *folder = cwd;
        return 0;
    }
    std::string program = capture_program_path();
    std::size_t cut = program.find_last_of("/\\");
    std::string beside = cut == std::string::npos ? "" : program.substr(0, cut);
    if (!beside.empty() && capture_is_folder(beside + "/datas")) {
        *folder = beside;
        return 0;
    }
    capture_say("no datas/ folder here (" + cwd + ")" +
                (beside.empty() ? "" : " nor beside the program (" + beside + ")") +
                ": run it in the show's folder, or give --data DIR");
    return CAPTURE_EXIT_USAGE;
}

// Without its music the show plays on, silent, on its own clock: said before it starts.
static void capture_check_music(const std::string &folder)
{
    struct stat info;
    if (stat((folder + "/quenvarde.ogg").c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return;
    capture.music_warned = true;
    capture_say("the music quenvarde.ogg is not in " + folder + ": the capture keeps to its "
                "own clock, with a silent soundtrack");
}

// --print-jobs N: the segments' commands, then the join's, one a line, with absolute paths so
// that they run from any folder, on any machine that has the same folders.
static int capture_print_jobs(const std::string &data_dir)
{
    CaptureOptions options = capture.options;
    (capture.png ? options.png_dir : options.output) = capture.output_path;
    std::string program = capture_program_path();
    if (program.empty())
        program = "vantrel-capture";
    for (const CaptureSegment &segment : capture_plan_segments(options, options.print_jobs))
        printf("%s\n",
               capture_shell_line(capture_segment_command(options, segment, program, data_dir))
                   .c_str());
    printf("%s\n", capture_shell_line(capture_join_command(options, program)).c_str());
    return fflush(stdout) == 0 ? CAPTURE_EXIT_OK : CAPTURE_EXIT_CANNOT_WRITE;
}

int main(int argc, char **argv)
{
#if !defined(_WIN32)
    signal(SIGPIPE, SIG_IGN);
#endif
    std::string problem = parse_capture_options(argc, argv, &capture.options);
    if (!problem.empty()) {
        capture_say(problem);
        fputs(capture_usage, stderr);
        return CAPTURE_EXIT_USAGE;
    }
    if (capture.options.help) {
        fputs(capture_usage, stdout);
        return CAPTURE_EXIT_OK;
    }
    if (capture.options.version) {
        printf("vantrel-capture %s\n", VANTREL_VERSION);
        return fflush(stdout) == 0 ? CAPTURE_EXIT_OK : 1;
    }
    const CaptureOptions &options = capture.options;
    capture.png = !options.png_dir.empty();
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
        capture_say(std::string("cannot read the current folder: ") + strerror(errno));
        return CAPTURE_EXIT_USAGE;
    }
    capture.output_path = capture_absolute(capture.png ? options.png_dir : options.output, cwd);

    std::string data_dir;
    if (!options.join) {
        int code = capture_find_run_folder(cwd, &data_dir);
        if (code != 0)
            return code;
    }
    if (options.print_jobs > 0)
        return capture_print_jobs(data_dir);

    std::string ffmpeg;
    if (!capture.png && !encoder_unavailable(options).empty()) {
        capture_say(encoder_unavailable(options));
        return CAPTURE_EXIT_NO_FFMPEG;
    }
    if (!capture.png) {
        ffmpeg = capture_find_program("ffmpeg");
        if (ffmpeg.empty()) {
            capture_say("no ffmpeg on the PATH: install Debian's package ffmpeg "
                        "(apt-get install ffmpeg), or use --png DIR");
            return CAPTURE_EXIT_NO_FFMPEG;
        }
    }
    // Caught before any output exists, so that no signal can leave a partial one behind.
    capture_catch_signals();
    if (options.join) {
        std::string said;
        int code = capture_join(options, capture.output_path, ffmpeg, false, &said);
        if (capture_interrupted) {
            capture_say(std::string("interrupted by ") +
                        capture_signal_name(capture_interrupted) +
                        "; the partial output was removed");
            return CAPTURE_EXIT_SIGNAL_BASE + capture_interrupted;
        }
        capture_say(said);
        return code;
    }
#if defined(_WIN32)
    if (options.jobs > 1) {
        capture_say("this Windows build captures in one process (--jobs 1): run the commands "
                    "of --print-jobs N at once to capture in segments");
        return CAPTURE_EXIT_USAGE;
    }
#endif
    // Segments, each in a process of its own, when the stretch is long enough to cut.
    int jobs = options.jobs > 0 ? options.jobs : options.segment ? 1 : capture_cores();
    std::string program = jobs > 1 ? capture_program_path() : "";
    if (jobs > 1 && program.empty()) {
        capture_say("cannot find the program's own file to start its segments: one process "
                    "captures the whole stretch");
        jobs = 1;
    }
    if (options.progress_fd >= 0) {
#if !defined(_WIN32)
        fcntl(options.progress_fd, F_SETFD, FD_CLOEXEC);
#endif
        progress_report_to(options.progress_fd);
    }
    if (jobs > 1 && capture_plan_segments(options, jobs).size() > 1) {
        if (options.jobs == 0)
            jobs = capture_jobs_in_memory(options, jobs);
        if (jobs > 1)
            return capture_run_jobs(options, jobs, program, data_dir, capture.output_path);
    }

    capture_check_music(data_dir);
    atexit(capture_at_exit);
    capture.width = options.width;
    capture.height = options.height;
    capture.first_frame = capture_first_frame(options);
    capture.frame_limit = capture_frame_limit(options);
    capture.first_sample = capture_sample_at_frame(capture.first_frame, options.fps);
    capture.sample_limit = capture_sample_at_frame(capture.frame_limit, options.fps);
    if (!capture_prepare_output(&problem)) {
        capture_say(problem);
        return CAPTURE_EXIT_CANNOT_WRITE;
    }
    if (chdir(data_dir.c_str()) < 0) {
        capture_say("cannot enter the data folder " + data_dir + ": " + strerror(errno));
        capture_remove_partial();
        return CAPTURE_EXIT_USAGE;
    }
    capture_quiet_show();

    glfw2_headless_set_target(options.width, options.height, options.samples);
    glfw2_headless_set_frame_step(1.0 / options.fps);
    glfw2_headless_set_read_back(encoder_frames_late(options.fps));
    // The encoder takes BGR: a quarter less to read back and pipe, and ffmpeg turns 24-bit BGR
    // into yuv420p about three times faster than RGBA. PNG frames keep RGBA.
    glfw2_headless_set_read_format(capture.png ? GL_RGBA : GL_BGR);
    // --draw-all reads back every frame, as a capture did before it could run ahead.
    capture.reading = options.draw_all || capture.first_frame == 0;
    glfw2_headless_set_frame_sink(capture.reading ? capture_frame : nullptr, nullptr);
    glfw2_headless_set_swap_hook(capture_after_swap, nullptr);
    fsound_offline_set_sink(capture_mixed, nullptr);

    if (!capture.png &&
        !encoder_start(ffmpeg, options, capture.width, capture.height, capture.temp_path,
                       &problem)) {
        capture_say(problem);
        capture_remove_partial();
        return CAPTURE_EXIT_FFMPEG_FAILED;
    }

    progress_start(capture.first_frame, options.draw_all, capture.frame_limit, options.fps);
    // The show reads its own command line for the window option: none of ours reaches it.
    char *show_argv[] = {argv[0], nullptr};
    int show_code = show_main(1, show_argv);
    if (capture.swapped > 0)
        progress_update(capture.swapped, true);
    progress_end();

    if (capture_interrupted)
        return capture_end_on_signal();
    if (show_code != 0) {
        capture_remove_partial();
        capture_say("the show ended with exit code " + std::to_string(show_code) +
                    " at start-up; nothing was written" + capture_show_said(1));
        return show_code;
    }
    if (capture.swapped == 0 && glfw2_headless_target_largest() > 0) {
        capture_remove_partial();
        int largest = glfw2_headless_target_largest();
        capture_say("--size " + std::to_string(options.width) + "x" +
                    std::to_string(options.height) + " is beyond the renderer's limits: its "
                    "picture may be at most " + std::to_string(largest) + " pixels a side");
        return CAPTURE_EXIT_USAGE;
    }
    if (capture.swapped == 0) {
        capture_remove_partial();
        capture_say("the show rendered no frame: no OpenGL context could be opened");
        return CAPTURE_EXIT_NO_FRAMES;
    }
    if (capture.failed) {
        std::string why = capture.failure;
        int code = capture.failure_code;
        if (code == CAPTURE_EXIT_FFMPEG_FAILED) {
            code = encoder_finish(&why);
            if (capture_interrupted)
                return capture_end_on_signal();
            code = capture_encoder_failure(code, &why);
        }
        capture_remove_partial();
        capture_say(why);
        return code;
    }
    if (capture.kept == 0) {
        capture_remove_partial();
        capture_say("no frame was kept: the show ended after " + std::to_string(capture.swapped) +
                    " frames, before --from");
        return CAPTURE_EXIT_NO_FRAMES;
    }
    if (!capture_finish_sound(&problem)) {
        capture_remove_partial();
        capture_say(problem);
        return CAPTURE_EXIT_CANNOT_WRITE;
    }
    if (!capture.png) {
        int code = encoder_finish(&problem);
        if (capture_interrupted)
            return capture_end_on_signal();
        if (code != CAPTURE_EXIT_OK) {
            code = capture_encoder_failure(code, &problem);
            capture_remove_partial();
            if (!capture.sound_path.empty())
                unlink(capture.sound_path.c_str());
            capture_say(problem);
            return code;
        }
        if (rename(capture.temp_path.c_str(), capture.output_path.c_str()) < 0) {
            capture_say("cannot put the video in place at " + capture.output_path + ": " +
                        strerror(errno));
            capture_remove_partial();
            if (!capture.sound_path.empty())
                unlink(capture.sound_path.c_str());
            return CAPTURE_EXIT_CANNOT_WRITE;
        }
    }
    capture.done = true;
    char summary[160];
    snprintf(summary, sizeof summary, "%ld frame%s at %d fps (%.3f s of the show, from %.3f s)",
             capture.kept, capture.kept == 1 ? "" : "s", options.fps,
             double(capture.kept) / options.fps, double(capture.first_frame) / options.fps);
    capture_say("wrote " + capture.output_path +
                (capture.sound_path.empty() ? "" : " and its sound") + ": " + summary +
                (capture.music_played || capture.music_warned ? ""
                                                              : ", without music (it did not play)"));
    return CAPTURE_EXIT_OK;
}
