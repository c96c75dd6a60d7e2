// vantrel-capture: the show, run on the headless backends, written to a video file or PNG frames.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

// The show's end on its music clock: the timeline ends it from this play time on.
constexpr long capture_show_end_ms = 103000;
constexpr int capture_sample_rate = 44100;

// Exit codes of the tool. The show's own start-up failure (a scene file) keeps the show's code.
enum {
    CAPTURE_EXIT_OK = 0,
    CAPTURE_EXIT_USAGE = 2,
    CAPTURE_EXIT_CANNOT_WRITE = 3,
    CAPTURE_EXIT_NO_FFMPEG = 4,
    CAPTURE_EXIT_FFMPEG_FAILED = 5,
    CAPTURE_EXIT_NO_FRAMES = 6,
    // Ended by signal N (SIGHUP, SIGINT, SIGTERM): 128 + N, as a shell reports it.
    CAPTURE_EXIT_SIGNAL_BASE = 128,
};

struct CaptureOptions {
    std::string output;    // -o: the video file
    std::string png_dir;   // --png: a folder of numbered frames instead
    std::string data_dir;  // --data: the show's run folder; empty for the current folder
    int fps = 60;
    long from_ms = 0;
    long to_ms = capture_show_end_ms;
    std::string preset = "ultrafast";  // --preset: x264's speed preset
    bool draw_all = false;  // --draw-all: draw and read back the frames before --from too
    int width = 800;        // --size: the frames written; the picture fitted inside, 4:3
    int height = 600;
    int samples = 1;        // --aa: samples a pixel
    int jobs = 0;           // --jobs: processes at once; 0 for one a core this process may use
    int print_jobs = 0;     // --print-jobs: print the commands of this many segments, and the join
    bool segment = false;   // --segment: one piece of a video, kept in OUTPUT.segments/
    bool join = false;      // --join: put the pieces of a capture together
    int progress_fd = -1;   // --progress-fd: frames kept reported on this descriptor
    bool help = false;
    bool version = false;
};

extern const char capture_usage[];

// Reads the tool's own arguments (argv[0] is the program). Returns an empty text when they are
// good, otherwise what is wrong with them.
std::string parse_capture_options(int argc, char **argv, CaptureOptions *options);

// Frame k of the show is taken at play time k / fps. The kept frames are those whose play time
// lies in [from, to), the capture's stretch; the show stops after the frame before the limit.
long capture_first_frame(const CaptureOptions &options);
long capture_frame_limit(const CaptureOptions &options);
// The first sound sample (per channel) that belongs with frame k.
long long capture_sample_at_frame(long frame, int fps);

// Segments: a capture cut into stretches of whole frames, each captured by a process of its own
// (`--jobs`, or a job runner through `--print-jobs`). A video's cuts fall on its keyframes,
// every capture_keyframe_interval frames from the stretch's first, and on every other one: x264
// numbers its keyframes alternately, so only then does each segment encode its frames exactly
// as one process would (see capture_encoder.cpp), and the joined video is that process's, byte
// for byte. PNG frames are cut anywhere, but no segment is shorter than a second of the show:
// shorter ones would spend more on starting and running ahead than they save.
struct CaptureSegment {
    long first, limit;  // frames [first, limit)
};
int capture_keyframe_interval(int fps);
// Cuts the stretch into at most `pieces` segments as even as the cuts allow, in order.
std::vector<CaptureSegment> capture_plan_segments(const CaptureOptions &options, int pieces);
// A play time that makes frame k the first frame of a stretch that starts there, or the limit of
// one that ends there.
long capture_ms_at_frame(long frame, int fps);
// A video's segments: OUTPUT.segments/frames_FIRST-LAST.mp4 (the video alone) and .s16 (its sound,
// 16-bit stereo at 44100 Hz), LAST being the segment's last frame.
std::string capture_segments_folder(const std::string &output);
std::string capture_segment_name(const CaptureSegment &segment);
bool capture_parse_segment_name(const std::string &name, CaptureSegment *segment);
// The command lines of a segment and of the join, as the capture runs them itself: `program`
// and `data_dir` absolute, the output as it was given (absolute when the capture runs them).
std::vector<std::string> capture_segment_command(const CaptureOptions &options,
                                                 const CaptureSegment &segment,
                                                 const std::string &program,
                                                 const std::string &data_dir);
std::vector<std::string> capture_join_command(const CaptureOptions &options,
                                              const std::string &program);
// One command line for a POSIX shell (on Windows, its command line): each word quoted when it
// needs to be.
std::string capture_shell_line(const std::vector<std::string> &words);
// About the most memory one capture process holds, for its options.
long long capture_process_bytes(const CaptureOptions &options);
// ffmpeg's settings for the video (libx264), the same for one process and for segments.
std::vector<std::string> capture_video_settings(const CaptureOptions &options);
// llvmpipe's drawing threads for each of `processes` captures at once on `cores`, so that the
// machine is full and not oversubscribed; -1 to leave llvmpipe its own choice (one process).
int capture_render_threads(int cores, int processes);

// The number of the signal (SIGHUP, SIGINT or SIGTERM) that ends the capture, 0 before one comes:
// every wait of the capture gives up.
extern volatile sig_atomic_t capture_interrupted;
// "SIGINT" and the like (on Windows "Ctrl-C", "Ctrl-Break"), for messages.
const char *capture_signal_name(int number);
// How many such signals have come: a second one ends the segments' processes at once.
extern volatile sig_atomic_t capture_signals;

// The encoder: ffmpeg fed raw BGR frames on its standard input and the sound on descriptor 3.
// ffmpeg starts encoding only once it has a packet of sound (1024 samples) as well as the first
// frame, so the frames must reach it later than the sound mixed with them: this many frames.
int encoder_frames_late(int fps);
// Where this build has no encoder (Windows: capture_encoder_windows.cpp), what to do instead:
// the capture's frames written with --png and ffmpeg's command that makes the video from them.
// Empty where the encoder runs.
std::string encoder_unavailable(const CaptureOptions &options);
// Returns the full path of the program, or empty when no ffmpeg is on the PATH.
std::string capture_find_program(const char *name);
bool encoder_start(const std::string &ffmpeg, const CaptureOptions &options, int width,
                   int height, const std::string &output_path, std::string *error);
// One frame of BGR pixels, rows bottom-up. False when the encoder no longer takes input (it
// ended, said something and then took nothing, or took nothing for the stall time: 30 s, or
// VANTREL_CAPTURE_STALL_SECONDS), or when the capture was interrupted.
bool encoder_write_frame(const unsigned char *bgr, std::size_t size);
// Interleaved stereo 16-bit samples; queued when the encoder is not ready for them.
bool encoder_write_audio(const short *samples, long frames);
// Ends the input and waits for ffmpeg to finish the file (for the stall time at most), or, after
// a failure, for a moment before ending it. Returns CAPTURE_EXIT_OK, or on failure
// CAPTURE_EXIT_CANNOT_WRITE when ffmpeg could not write the output (the reason then starts
// with the system's words for it) or CAPTURE_EXIT_FFMPEG_FAILED, with the reason and ffmpeg's
// last lines in `error`.
int encoder_finish(std::string *error);
// Stops ffmpeg at once, for a capture that failed or was interrupted. Safe to call twice.
void encoder_abort(void);
// ffmpeg's messages: the system's words for a failure to write the output when they say so
// (empty otherwise), and their last `count` lines, each as "  ffmpeg: LINE\n".
std::string capture_output_error(const std::string &said);
std::string capture_last_lines(const std::string &said, int count);

// PNG frames: DIR/frame_NNNNNN.png, numbered by show frame, rows flipped, alpha dropped.
std::string png_frame_path(const std::string &dir, long frame);
bool png_write_frame(const std::string &path, const unsigned char *rgba, int width, int height,
                     std::string *error);

// The processes of a capture cut into segments (capture_jobs.cpp; on Windows, which runs one
// process, capture_jobs_windows.cpp). The cores this process may use (its affinity mask).
int capture_cores(void);
// At most `jobs`, and no more processes than the memory free for them holds; says so when
// that is fewer.
int capture_jobs_in_memory(const CaptureOptions &options, int jobs);
// The program's own file, absolute; empty when it cannot be told.
std::string capture_program_path(void);
// Captures the stretch in segments, `jobs` processes at once, into the output at
// `output_path` (absolute), from the run folder `data_dir` (absolute); reports as one capture
// and returns its exit code. Whatever fails or is interrupted, every process is ended and
// nothing it wrote is left.
int capture_run_jobs(const CaptureOptions &options, int jobs, const std::string &program,
                     const std::string &data_dir, const std::string &output_path);
// Runs a program (words[0], absolute) in `folder` to its end, its standard error into `said`;
// a signal that ends the capture ends it. Its exit code, 128 + N after signal N, or -1 when it
// could not start.
int capture_run_program(const std::vector<std::string> &words, const std::string &folder,
                        std::string *said);
// --join: checks that the segments cover the stretch, and for a video joins them without
// encoding again and adds their sound, into `output_path`. `own_segments`: they are this
// capture's own (from capture_run_jobs), removed whatever happens; otherwise they are left
// in place when the join fails. Returns the exit code; `said` gets the line to print.
int capture_join(const CaptureOptions &options, const std::string &output_path,
                 const std::string &ffmpeg, bool own_segments, std::string *said);

// Progress on standard error: a bar on a terminal, otherwise a line about every 5 seconds.
// Frames before `run_ahead_to` are the running ahead to --from (`drawn` with --draw-all); its
// end is reported on a line of its own, with its speed.
void progress_start(long run_ahead_to, bool drawn, long frame_limit, int fps);
// For segments: the frames they keep, `frames` in all, counted from 0.
void progress_start_segments(long frames, int fps);
void progress_update(long frames_done, bool force);
void progress_end(void);
// Before a line of our own: a bar on the terminal is cleared, to be drawn again below it.
void progress_clear(void);
// For a capture run by another (--progress-fd): each frame kept is reported on `fd`, one frame
// number a line, and nothing is shown. False when the other end is gone.
void progress_report_to(int fd);
bool progress_frame_kept(long frame);
