// The encoder on Windows: there is none. The Linux encoder feeds ffmpeg through two pipes at
// once, the sound on descriptor 3, and watches both and ffmpeg's end with poll and a process
// descriptor; Windows passes a child no descriptor beyond the standard three and polls no
// pipes. So a video is asked for with --png and made from the frames by ffmpeg itself: the
// message says how, with the capture's own numbers. The capture's other parts are the same.
#include <cstdio>
#include <string>

#include "capture.h"

volatile sig_atomic_t capture_interrupted = 0;
volatile sig_atomic_t capture_signals = 0;

std::string encoder_unavailable(const CaptureOptions &options)
{
    long first = capture_first_frame(options);
    long limit = capture_frame_limit(options);
    std::string video = options.output.empty() ? "show.mp4" : options.output;
    char seconds[64];
    snprintf(seconds, sizeof seconds, "-ss %.3f -t %.3f", double(first) / options.fps,
             double(limit - first) / options.fps);
    std::string rerun = "--png frames --fps " + std::to_string(options.fps);
    if (options.from_ms > 0)
        rerun += " --from " + std::to_string(options.from_ms);
    if (options.to_ms != capture_show_end_ms)
        rerun += " --to " + std::to_string(options.to_ms);
    if (options.width != 800 || options.height != 600)
        rerun += " --size " + std::to_string(options.width) + "x" + std::to_string(options.height);
    if (options.samples > 1)
        rerun += " --aa " + std::to_string(options.samples);
    std::string music = "quenvarde.ogg";
    if (!options.data_dir.empty()) {
        rerun += " --data " + options.data_dir;
        music = options.data_dir + "\\" + music;
    }
    return "this Windows build writes no video (-o): write the frames with\n"
           "  vantrel-capture " + rerun + "\n"
           "and make the video from them and the music with ffmpeg (ffmpeg.exe):\n"
           "  ffmpeg -framerate " + std::to_string(options.fps) + " -start_number " +
           std::to_string(first) + " -i frames\\frame_%06d.png " + seconds +
           " -i " + music + " -c:v libx264 -crf 18 -pix_fmt yuv420p -c:a aac -b:a 192k "
           "-shortest " + video;
}

// One frame late, as the Linux capture has it at the least: the PNG frames' reading then
// overlaps the next frame's drawing.
int encoder_frames_late(int) { return 1; }

// Never called: the capture stops at encoder_unavailable before it would start the encoder.
std::string capture_find_program(const char *) { return ""; }
bool encoder_start(const std::string &, const CaptureOptions &, int, int, const std::string &,
                   std::string *error)
{
    *error = "no encoder in this build";
    return false;
}
bool encoder_write_frame(const unsigned char *, std::size_t) { return false; }
bool encoder_write_audio(const short *, long) { return false; }
int encoder_finish(std::string *error)
{
    *error = "no encoder in this build";
    return CAPTURE_EXIT_FFMPEG_FAILED;
}
void encoder_abort(void) {}
