// The encoder: Debian's ffmpeg program, fed raw BGR frames on its standard input and the mixed sound
// on descriptor 3, both through pipes that we never let block each other: every write is
// non-blocking, and while a frame waits for room the queued sound goes out as ffmpeg takes it.
// ffmpeg runs in a process group of its own so that a Ctrl-C reaches only us; its messages go
// to an unlinked temporary file, shown when it fails.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"

extern char **environ;

volatile sig_atomic_t capture_interrupted = 0;

static struct {
    pid_t pid = -1;
    int video_fd = -1;
    int audio_fd = -1;
    int log_fd = -1;
    bool broken = false;
    std::vector<char> audio;   // sound not yet taken by ffmpeg
    std::size_t audio_sent = 0;
} encoder;

// The preset comes from the options. Rendering on a software renderer takes some 85 % of
// the two cores that it shares with the encoder, so the default is ultrafast, the preset that
// leaves rendering the most: it encodes the show in about half the processor time of
// veryfast, for a file about four times larger; crf 18 looks like the source at any preset.
static const char *const encoder_video_settings[] = {
    "-vf", "vflip", "-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p"};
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

bool encoder_start(const std::string &ffmpeg, const CaptureOptions &options, int width,
                   int height, const std::string &output_path, std::string *error)
{
    int video[2], audio[2];
    if (pipe2(video, O_CLOEXEC) < 0 || pipe2(audio, O_CLOEXEC) < 0) {
        *error = std::string("cannot make pipes for ffmpeg: ") + strerror(errno);
        return false;
    }
    char log_name[] = "/tmp/vantrel-capture-ffmpeg-XXXXXX";
    encoder.log_fd = mkostemp(log_name, O_CLOEXEC);
    if (encoder.log_fd < 0) {
        *error = std::string("cannot make a file for ffmpeg's messages: ") + strerror(errno);
        return false;
    }
    unlink(log_name);
    encoder_grow_pipe(video[1], 4 << 20);
    encoder_grow_pipe(audio[1], 1 << 20);

    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string rate = std::to_string(options.fps);
    std::string sample_rate = std::to_string(capture_sample_rate);
    std::vector<std::string> arguments = {
        "ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y",
        // Both inputs are fully described: without probing, ffmpeg starts on the first
        // frame and the first packet of sound (1024 samples) instead of seconds of each.
        "-f", "rawvideo", "-pixel_format", "bgr24", "-video_size", size, "-framerate", rate,
        "-probesize", "32", "-analyzeduration", "0", "-i", "pipe:0",
        "-f", "s16le", "-ar", sample_rate, "-ac", "2",
        "-probesize", "32", "-analyzeduration", "0", "-i", "pipe:3",
        "-map", "0:v", "-map", "1:a"};
    arguments.insert(arguments.end(), std::begin(encoder_video_settings),
                     std::end(encoder_video_settings));
    arguments.push_back("-preset");
    arguments.push_back(options.preset);
    arguments.insert(arguments.end(), std::begin(encoder_audio_settings),
                     std::end(encoder_audio_settings));
    for (const char *argument : {"-movflags", "+faststart", "-f", "mp4"})
        arguments.push_back(argument);
    arguments.push_back(output_path);
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, video[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, encoder.log_fd, 2);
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
    if (result != 0) {
        encoder.pid = -1;
        close(video[1]);
        close(audio[1]);
        *error = "cannot start " + ffmpeg + ": " + strerror(result);
        return false;
    }
    encoder.video_fd = video[1];
    encoder.audio_fd = audio[1];
    fcntl(encoder.video_fd, F_SETFL, O_NONBLOCK);
    fcntl(encoder.audio_fd, F_SETFL, O_NONBLOCK);
    encoder.broken = false;
    return true;
}

// Sends queued sound as far as the pipe takes it now (or all of it when `wait` is set).
static bool encoder_send_audio(bool wait)
{
    while (encoder.audio_sent < encoder.audio.size()) {
        ssize_t written = write(encoder.audio_fd, encoder.audio.data() + encoder.audio_sent,
                                encoder.audio.size() - encoder.audio_sent);
        if (written > 0) {
            encoder.audio_sent += std::size_t(written);
        } else if (written < 0 && errno == EAGAIN) {
            if (!wait)
                break;
            pollfd ready = {encoder.audio_fd, POLLOUT, 0};
            if (poll(&ready, 1, -1) < 0 && (errno != EINTR || capture_interrupted))
                return false;
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            encoder.broken = true;
            return false;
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
    while (size > 0) {
        if (!encoder_send_audio(false))
            return false;
        ssize_t written = write(encoder.video_fd, bgr, size);
        if (written > 0) {
            bgr += written;
            size -= std::size_t(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN) {
            encoder.broken = true;
            return false;
        }
        pollfd ready[2] = {{encoder.video_fd, POLLOUT, 0},
                           {encoder.audio_fd, short(encoder.audio.empty() ? 0 : POLLOUT), 0}};
        if (poll(ready, 2, -1) < 0 && errno == EINTR && capture_interrupted)
            return false;
    }
    return true;
}

// The last lines ffmpeg wrote, indented, for an error message.
static std::string encoder_last_lines(int count)
{
    std::string text;
    if (encoder.log_fd < 0)
        return text;
    off_t end = lseek(encoder.log_fd, 0, SEEK_END);
    off_t start = end > 4096 ? end - 4096 : 0;
    text.resize(std::size_t(end - start));
    if (pread(encoder.log_fd, text.data(), text.size(), start) != ssize_t(text.size()))
        return "";
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::size_t cut = text.size();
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

static int encoder_wait(void)
{
    int status = 0;
    // A signal that ends the capture while ffmpeg finishes its file ends ffmpeg too.
    while (waitpid(encoder.pid, &status, 0) < 0 && errno == EINTR) {
        if (capture_interrupted)
            kill(encoder.pid, SIGKILL);
    }
    encoder.pid = -1;
    return status;
}

bool encoder_finish(std::string *error)
{
    bool sent = !encoder.broken;
    encoder_close(&encoder.video_fd);
    if (sent && encoder.audio_fd >= 0) {
        fcntl(encoder.audio_fd, F_SETFL, 0);
        sent = encoder_send_audio(true);
    }
    encoder_close(&encoder.audio_fd);
    int status = encoder.pid > 0 ? encoder_wait() : -1;
    bool ok = sent && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) {
        if (WIFEXITED(status))
            *error = "ffmpeg failed (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
        else if (WIFSIGNALED(status))
            *error = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
        else
            *error = "ffmpeg failed";
        std::string lines = encoder_last_lines(8);
        *error += lines.empty() ? "; it said nothing" : "; its last lines:\n" + lines;
        if (!error->empty() && error->back() == '\n')
            error->pop_back();
    }
    encoder_close(&encoder.log_fd);
    return ok;
}

void encoder_abort(void)
{
    encoder_close(&encoder.video_fd);
    encoder_close(&encoder.audio_fd);
    if (encoder.pid > 0) {
        kill(encoder.pid, SIGKILL);
        encoder_wait();
    }
    encoder_close(&encoder.log_fd);
}

int encoder_frames_late(int fps)
{
    // Twice the packet, for a margin; at least one frame, which also lets reading overlap.
    int late = int((2048LL * fps + capture_sample_rate - 1) / capture_sample_rate);
    return late > 1 ? late : 1;
}
