// vantrel-capture: the show, run on the headless backends, written to a video file or PNG frames.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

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

// The number of the signal (SIGHUP, SIGINT or SIGTERM) that ends the capture, 0 before one comes:
// every wait of the capture gives up.
extern volatile sig_atomic_t capture_interrupted;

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

// PNG frames: DIR/frame_NNNNNN.png, numbered by show frame, rows flipped, alpha dropped.
std::string png_frame_path(const std::string &dir, long frame);
bool png_write_frame(const std::string &path, const unsigned char *rgba, int width, int height,
                     std::string *error);

// Progress on standard error: a bar on a terminal, otherwise a line about every 5 seconds.
// Frames before `run_ahead_to` are the running ahead to --from (`drawn` with --draw-all); its
// end is reported on a line of its own, with its speed.
void progress_start(long run_ahead_to, bool drawn, long frame_limit, int fps);
void progress_update(long frames_done, bool force);
void progress_end(void);
