// The encoder: Debian's ffmpeg program, fed raw BGR frames on its standard input and the mixed
// sound on descriptor 3, both through pipes that we never let block each other: every write is
// non-blocking, and while a frame waits for room the queued sound goes out as ffmpeg takes it.
// No wait is for ever: each one also watches ffmpeg itself, through a process descriptor (its
// end) and a pipe from its standard error (what it says, kept for the message when it fails).
// ffmpeg that ends, that says something and then takes nothing, or that takes nothing for the
// stall time, fails the capture. ffmpeg runs in a process group of its own so that a Ctrl-C
// reaches only us.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"

extern char **environ;

volatile sig_atomic_t capture_interrupted = 0;
volatile sig_atomic_t capture_signals = 0;

// ffmpeg that has said something (at our log level, an error) and then takes nothing for this
// long has failed; it is then given this long again to end once its input is closed.
static const double encoder_error_grace = 0.5;
static const double encoder_end_grace = 0.5;
static const double encoder_default_stall = 30;

static struct {
    pid_t pid = -1;
    int pidfd = -1;    // ffmpeg's process descriptor, readable once it has ended
    int video_fd = -1;
    int audio_fd = -1;
    int said_fd = -1;  // ffmpeg's standard error
    std::string said;  // what it said (the last of it)
    double said_at = 0;  // when it last said something; 0 before it says anything
    bool ended = false;
    int status = 0;    // how it ended, once it has
    double stall = encoder_default_stall;
    bool broken = false;
    std::string why_broken;  // what we saw, when it is not in how ffmpeg ended
    std::vector<char> audio;  // sound not yet taken by ffmpeg
    std::size_t audio_sent = 0;
} encoder;

// The preset comes from the options. Rendering on a software renderer takes some 85 % of
// the two cores that it shares with the encoder, so the default is ultrafast, the preset that
// leaves rendering the most: it encodes the show in about half the processor time of
// veryfast, for a file about four times larger; the settings (capture_video_settings) look
// like the source at any preset.
static const char *const encoder_audio_settings[] = {"-c:a", "aac", "-b:a", "192k"};

std::string capture_find_program(const char *name)
{
    const char *path = getenv("PATH");
    if (!path)
        return "";
    std::string all = path;
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        // An empty entry stands for the current folder.
        std::string candidate =
            (end > start ? all.substr(start, end - start) : std::string(".")) + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

static void encoder_close(int *fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

static void encoder_grow_pipe(int fd, int size)
{
    // Larger pipes mean fewer wake-ups per frame; the kernel may refuse, which costs only speed.
    if (fcntl(fd, F_SETPIPE_SZ, size) < 0)
        fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

static double encoder_now(void)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The stall time: VANTREL_CAPTURE_STALL_SECONDS when set (for tests), else 30 s.
static double encoder_stall_time(void)
{
    const char *text = getenv("VANTREL_CAPTURE_STALL_SECONDS");
    char *end = nullptr;
    double seconds = text ? strtod(text, &end) : 0;
    return text && end != text && *end == '\0' && seconds > 0 ? seconds : encoder_default_stall;
}

bool encoder_start(const std::string &ffmpeg, const CaptureOptions &options, int width,
                   int height, const std::string &output_path, std::string *error)
{
    int video[2], audio[2], said[2];
    if (pipe2(video, O_CLOEXEC) < 0 || pipe2(audio, O_CLOEXEC) < 0 ||
        pipe2(said, O_CLOEXEC) < 0) {
        *error = std::string("cannot make pipes for ffmpeg: ") + strerror(errno);
        return false;
    }
    encoder_grow_pipe(video[1], 4 << 20);
    encoder_grow_pipe(audio[1], 1 << 20);
    // A segment's ffmpeg takes the video alone: its sound is kept apart, to be encoded once for
    // the whole capture when the segments are joined.
    bool sound = !options.segment;

    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string rate = std::to_string(options.fps);
    std::string sample_rate = std::to_string(capture_sample_rate);
    std::vector<std::string> arguments = {
        "ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y",
        // Both inputs are fully described: without probing, ffmpeg starts on the first
        // frame and the first packet of sound (1024 samples) instead of seconds of each.
        "-f", "rawvideo", "-pixel_format", "bgr24", "-video_size", size, "-framerate", rate,
        "-probesize", "32", "-analyzeduration", "0", "-i", "pipe:0"};
    if (sound)
        arguments.insert(arguments.end(), {"-f", "s16le", "-ar", sample_rate, "-ac", "2",
                                           "-probesize", "32", "-analyzeduration", "0", "-i",
                                           "pipe:3", "-map", "0:v", "-map", "1:a"});
    arguments.insert(arguments.end(), {"-vf", "vflip"});
    std::vector<std::string> video_settings = capture_video_settings(options);
    arguments.insert(arguments.end(), video_settings.begin(), video_settings.end());
    if (sound)
        arguments.insert(arguments.end(), std::begin(encoder_audio_settings),
                         std::end(encoder_audio_settings));
    // A segment is put in its place by the join, which moves what a player needs first to the
    // front of the file.
    if (sound)
        arguments.insert(arguments.end(), {"-movflags", "+faststart"});
    arguments.insert(arguments.end(), {"-f", "mp4", output_path});
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, video[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, said[1], 2);
    if (sound)
        posix_spawn_file_actions_adddup2(&actions, audio[0], 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    int result = posix_spawn(&encoder.pid, ffmpeg.c_str(), &actions, &attributes, argv.data(),
                             environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(video[0]);
    close(audio[0]);
    close(said[1]);
    if (result != 0) {
        encoder.pid = -1;
        close(video[1]);
        close(audio[1]);
        close(said[0]);
        *error = "cannot start " + ffmpeg + ": " + strerror(result);
        return false;
    }
    // Without a process descriptor (a kernel before 5.3) its end is looked for now and then
    // (glibc 2.36 declares pidfd_open without C linkage, hence the system call itself).
    encoder.pidfd = int(syscall(SYS_pidfd_open, encoder.pid, 0));
    encoder.video_fd = video[1];
    encoder.audio_fd = audio[1];
    if (!sound)
        encoder_close(&encoder.audio_fd);
    encoder.said_fd = said[0];
    fcntl(encoder.video_fd, F_SETFL, O_NONBLOCK);
    fcntl(encoder.audio_fd, F_SETFL, O_NONBLOCK);
    fcntl(encoder.said_fd, F_SETFL, O_NONBLOCK);
    encoder.said.clear();
    encoder.said_at = 0;
    encoder.ended = false;
    encoder.stall = encoder_stall_time();
    encoder.broken = false;
    encoder.why_broken.clear();
    return true;
}

// Takes in what ffmpeg has said so far, without waiting.
static void encoder_read_said(void)
{
    char buffer[4096];
    while (encoder.said_fd >= 0) {
        ssize_t got = read(encoder.said_fd, buffer, sizeof buffer);
        if (got > 0) {
            encoder.said.append(buffer, std::size_t(got));
            encoder.said_at = encoder_now();
            if (encoder.said.size() > 65536)
                encoder.said.erase(0, encoder.said.size() - 16384);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            if (got == 0)
                encoder_close(&encoder.said_fd);
            break;
        }
    }
}

// True once ffmpeg has ended; how it ended is then kept.
static bool encoder_has_ended(void)
{
    if (!encoder.ended && encoder.pid > 0) {
        int status = 0;
        if (waitpid(encoder.pid, &status, WNOHANG) == encoder.pid) {
            encoder.ended = true;
            encoder.status = status;
            encoder.pid = -1;
            encoder_close(&encoder.pidfd);
        }
    }
    return encoder.ended;
}

enum EncoderWait { ENCODER_ROOM, ENCODER_NOTHING, ENCODER_ENDED, ENCODER_INTERRUPTED };

// Waits until `until` (on encoder_now's clock) at most for room in the pipes asked for, or for
// ffmpeg's end; takes in what it says meanwhile.
static EncoderWait encoder_wait(bool video, bool audio, double until)
{
    pollfd watched[4];
    nfds_t count = 0;
    if (video)
        watched[count++] = {encoder.video_fd, POLLOUT, 0};
    if (audio)
        watched[count++] = {encoder.audio_fd, POLLOUT, 0};
    nfds_t pipes = count;
    if (encoder.pidfd >= 0)
        watched[count++] = {encoder.pidfd, POLLIN, 0};
    if (encoder.said_fd >= 0)
        watched[count++] = {encoder.said_fd, POLLIN, 0};
    double left = until - encoder_now();
    int timeout = left > 0 ? int(std::ceil(left * 1000)) : 0;
    if (encoder.pidfd < 0 && timeout > 100)
        timeout = 100;
    if (poll(watched, count, timeout) < 0) {
        if (errno == EINTR && capture_interrupted)
            return ENCODER_INTERRUPTED;
        if (errno != EINTR)
            return ENCODER_ENDED;
    }
    encoder_read_said();
    if (encoder_has_ended())
        return ENCODER_ENDED;
    for (nfds_t i = 0; i < pipes; i++)
        if (watched[i].revents)
            return ENCODER_ROOM;
    return ENCODER_NOTHING;
}

static bool encoder_break(const std::string &why)
{
    encoder.broken = true;
    if (encoder.why_broken.empty())
        encoder.why_broken = why;
    return false;
}

static std::string encoder_seconds(double seconds)
{
    char text[32];
    snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// Waits, while ffmpeg is fed, until a pipe asked for has room. `taken` is when ffmpeg last
// took something (or the wait began). False when the capture was interrupted, or when ffmpeg
// cannot go on: it ended, or took nothing for the stall time, or for a moment after it said
// something (ffmpeg that cannot write its output says so and then waits for ever on its input).
static bool encoder_wait_for_room(bool video, bool audio, double taken)
{
    for (;;) {
        double now = encoder_now();
        double stalled_at = taken + encoder.stall;
        double failed_at = encoder.said_at > 0
                               ? (encoder.said_at > taken ? encoder.said_at : taken) +
                                     encoder_error_grace
                               : stalled_at;
        if (now >= failed_at && failed_at < stalled_at)
            return encoder_break("ffmpeg stopped taking input after an error");
        if (now >= stalled_at)
            return encoder_break("ffmpeg took nothing for " + encoder_seconds(encoder.stall));
        switch (encoder_wait(video, audio, failed_at < stalled_at ? failed_at : stalled_at)) {
        case ENCODER_ROOM: return true;
        case ENCODER_NOTHING: break;
        case ENCODER_ENDED: return encoder_break("");
        case ENCODER_INTERRUPTED: return false;
        }
    }
}

// Sends queued sound as far as the pipe takes it now (or all of it when `wait` is set).
static bool encoder_send_audio(bool wait)
{
    double taken = encoder_now();
    while (encoder.audio_sent < encoder.audio.size()) {
        ssize_t written = write(encoder.audio_fd, encoder.audio.data() + encoder.audio_sent,
                                encoder.audio.size() - encoder.audio_sent);
        if (written > 0) {
            encoder.audio_sent += std::size_t(written);
            taken = encoder_now();
        } else if (written < 0 && errno == EAGAIN) {
            if (!wait)
                break;
            if (!encoder_wait_for_room(false, true, taken))
                return false;
        } else if (written < 0 && errno == EINTR) {
            if (capture_interrupted)
                return false;
        } else {
            return encoder_break("");
        }
    }
    if (encoder.audio_sent == encoder.audio.size()) {
        encoder.audio.clear();
        encoder.audio_sent = 0;
    } else if (encoder.audio_sent > (1u << 20)) {
        encoder.audio.erase(encoder.audio.begin(), encoder.audio.begin() + encoder.audio_sent);
        encoder.audio_sent = 0;
    }
    return true;
}

bool encoder_write_audio(const short *samples, long frames)
{
    if (encoder.broken || encoder.audio_fd < 0)
        return false;
    const char *bytes = reinterpret_cast<const char *>(samples);
    encoder.audio.insert(encoder.audio.end(), bytes, bytes + frames * 2 * sizeof(short));
    return encoder_send_audio(false);
}

bool encoder_write_frame(const unsigned char *bgr, std::size_t size)
{
    if (encoder.broken || encoder.video_fd < 0)
        return false;
    double taken = encoder_now();
    while (size > 0) {
        if (!encoder_send_audio(false))
            return false;
        ssize_t written = write(encoder.video_fd, bgr, size);
        if (written > 0) {
            bgr += written;
            size -= std::size_t(written);
            taken = encoder_now();
            continue;
        }
        if (written < 0 && errno == EINTR) {
            if (capture_interrupted)
                return false;
            continue;
        }
        if (written < 0 && errno != EAGAIN)
            return encoder_break("");
        if (!encoder_wait_for_room(true, !encoder.audio.empty(), taken))
            return false;
    }
    return true;
}

// Waits up to `seconds` for ffmpeg to end (it ends once its input is closed), then ends it;
// a signal that ends the capture meanwhile ends ffmpeg at once. True when it ended by itself.
static bool encoder_wait_end(double seconds)
{
    double until = encoder_now() + seconds;
    while (encoder.pid > 0 && !encoder_has_ended() && encoder_now() < until) {
        if (encoder_wait(false, false, until) == ENCODER_INTERRUPTED)
            break;
    }
    bool by_itself = true;
    if (encoder.pid > 0 && !encoder_has_ended()) {
        kill(encoder.pid, SIGKILL);
        int status = 0;
        while (waitpid(encoder.pid, &status, 0) < 0 && errno == EINTR) {
        }
        encoder.ended = true;
        encoder.status = status;
        encoder.pid = -1;
        by_itself = false;
    }
    encoder_close(&encoder.pidfd);
    encoder_read_said();
    return by_itself;
}

int encoder_finish(std::string *error)
{
    bool sent = !encoder.broken;
    encoder_close(&encoder.video_fd);
    if (sent && encoder.audio_fd >= 0)
        sent = encoder_send_audio(true);
    encoder_close(&encoder.audio_fd);
    // With its input complete, ffmpeg finishes the file and takes nothing more: it has the stall
    // time for that. After a failure it has only a moment.
    bool finishing = sent && !capture_interrupted;
    bool by_itself = encoder_wait_end(finishing ? encoder.stall : encoder_end_grace);
    if (!by_itself && finishing)
        encoder_break("ffmpeg did not finish the file within " + encoder_seconds(encoder.stall) +
                      " of the end of its input");
    int status = encoder.status;
    if (!encoder.broken && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        encoder.said.clear();
        return CAPTURE_EXIT_OK;
    }
    std::string why = encoder.why_broken;
    if (!why.empty() && !by_itself)
        why += " and was ended";
    if (why.empty()) {
        if (WIFEXITED(status))
            why = "ffmpeg failed (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
        else if (WIFSIGNALED(status))
            why = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
        else
            why = "ffmpeg failed";
    }
    std::string output_error = capture_output_error(encoder.said);
    *error = output_error.empty() ? why : output_error + "; " + why;
    std::string lines = capture_last_lines(encoder.said, 8);
    *error += lines.empty() ? "; it said nothing" : "; its last lines:\n" + lines;
    if (!error->empty() && error->back() == '\n')
        error->pop_back();
    encoder.said.clear();
    return output_error.empty() ? CAPTURE_EXIT_FFMPEG_FAILED : CAPTURE_EXIT_CANNOT_WRITE;
}

void encoder_abort(void)
{
    encoder_close(&encoder.video_fd);
    encoder_close(&encoder.audio_fd);
    encoder_wait_end(0);
    encoder_close(&encoder.said_fd);
}

int encoder_frames_late(int fps)
{
    // Twice the packet, for a margin; at least one frame, which also lets reading overlap.
    int late = int((2048LL * fps + capture_sample_rate - 1) / capture_sample_rate);
    return late > 1 ? late : 1;
}

std::string encoder_unavailable(const CaptureOptions &) { return ""; }
