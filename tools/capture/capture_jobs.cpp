// A capture in segments: the program runs itself once a segment, with the segment's --from and
// --to, `jobs` processes at once, and reports them as one capture. Each process reports the
// frames it keeps on a pipe of its own (--progress-fd 3) and its messages on another, kept for
// when it fails. A process that fails, or a signal to this one, ends every process (SIGTERM,
// which each takes as the end of its capture, removing what it wrote); what a process ended
// otherwise could not remove is removed here, and so is everything when the capture fails.
// Each process has a process group of its own, so that a Ctrl-C reaches only this one, and
// ends when this one does (PR_SET_PDEATHSIG).
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "capture.h"

// Segments a process: more segments than processes, so that the parts that cost more to draw
// are shared out (a frame of part four costs about two and a half times one of part six);
// each costs a start-up and a run ahead to its first frame.
static const int capture_segments_a_job = 3;
// How long the processes have to end their frames and remove what they wrote once told to
// stop (a frame at 2160p with 4 samples may take seconds), before they are killed.
static const double capture_stop_grace = 60;

int capture_cores(void)
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

int capture_jobs_in_memory(const CaptureOptions &options, int jobs)
{
    FILE *info = fopen("/proc/meminfo", "r");
    long long available = -1;
    char line[256];
    while (info && fgets(line, sizeof line, info))
        if (sscanf(line, "MemAvailable: %lld kB", &available) == 1)
            break;
    if (info)
        fclose(info);
    if (available < 0)
        return jobs;
    available *= 1024;
    // A video's processes have an ffmpeg each, which holds about as much again.
    long long each = capture_process_bytes(options) * (options.output.empty() ? 1 : 2);
    long long fit = available * 4 / 5 / each;
    if (fit >= jobs)
        return jobs;
    int fewer = fit > 1 ? int(fit) : 1;
    char said[200];
    snprintf(said, sizeof said,
             "vantrel-capture: %d processes at once rather than %d: each holds about %.1f GB at "
             "this size, and %.1f GB are free (--jobs N chooses)\n",
             fewer, jobs, double(each) / (1LL << 30), double(available) / (1LL << 30));
    fputs(said, stderr);
    return fewer;
}

std::string capture_program_path(void)
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    path[length] = 0;
    return path;
}

static double capture_clock(void)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

static void capture_close(int *fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// Reads what a pipe holds now into `text`, keeping its last 64 KiB; false once it has ended.
static bool capture_drain(int *fd, std::string *text)
{
    char buffer[4096];
    while (*fd >= 0) {
        ssize_t got = read(*fd, buffer, sizeof buffer);
        if (got > 0) {
            text->append(buffer, std::size_t(got));
            if (text->size() > 65536)
                text->erase(0, text->size() - 65536);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            if (got == 0)
                capture_close(fd);
            break;
        }
    }
    return *fd >= 0;
}

// Starts `words` (words[0] the program) in a process group of its own, in `folder` when it is
// not empty, with standard input and output on /dev/null, standard error on a pipe (`said_fd`)
// and, when `report_fd` is given, a pipe on its descriptor 3; LP_NUM_THREADS set to `threads`
// when that is 0 or more. The process ends when this one does.
static pid_t capture_spawn(const std::vector<std::string> &words, const std::string &folder,
                           int threads, int *said_fd, int *report_fd)
{
    int said[2] = {-1, -1}, report[2] = {-1, -1};
    if (pipe2(said, O_CLOEXEC) < 0 || (report_fd && pipe2(report, O_CLOEXEC) < 0)) {
        for (int fd : {said[0], said[1]})
            if (fd >= 0)
                close(fd);
        return -1;
    }
    std::vector<char *> argv;
    for (const std::string &word : words)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    std::string threads_text = std::to_string(threads);
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        int nowhere = open("/dev/null", O_RDWR);
        if (nowhere < 0 || dup2(nowhere, 0) < 0 || dup2(nowhere, 1) < 0 || dup2(said[1], 2) < 0)
            _exit(127);
        if (report_fd &&
            (report[1] == 3 ? fcntl(3, F_SETFD, 0) : dup2(report[1], 3)) < 0)
            _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (threads >= 0)
            setenv("LP_NUM_THREADS", threads_text.c_str(), 1);
        if (!folder.empty() && chdir(folder.c_str()) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(said[1]);
    if (report_fd)
        close(report[1]);
    if (child < 0) {
        close(said[0]);
        if (report_fd)
            close(report[0]);
        return -1;
    }
    setpgid(child, child);
    fcntl(said[0], F_SETFL, O_NONBLOCK);
    *said_fd = said[0];
    if (report_fd) {
        fcntl(report[0], F_SETFL, O_NONBLOCK);
        *report_fd = report[0];
    }
    return child;
}

int capture_run_program(const std::vector<std::string> &words, const std::string &folder,
                        std::string *said)
{
    int said_fd = -1;
    pid_t child = capture_spawn(words, folder, -1, &said_fd, nullptr);
    if (child < 0) {
        *said = "cannot start " + words[0] + ": " + strerror(errno) + "\n";
        return -1;
    }
    int status = 0;
    bool told = false;
    for (;;) {
        if (capture_interrupted && !told) {
            kill(child, SIGTERM);
            told = true;
        }
        pollfd watched = {said_fd, POLLIN, 0};
        if (said_fd >= 0)
            poll(&watched, 1, 100);
        else
            usleep(20000);
        capture_drain(&said_fd, said);
        pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            break;
        if (ended < 0 && errno != EINTR)
            return -1;
    }
    capture_drain(&said_fd, said);
    capture_close(&said_fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : CAPTURE_EXIT_SIGNAL_BASE + WTERMSIG(status);
}

struct CaptureJob {
    CaptureSegment segment;
    pid_t pid = -1;
    int report_fd = -1;
    int said_fd = -1;
    std::string report;  // what it reported, its last line perhaps not yet complete
    std::string said;    // what it said on standard error and was not yet passed on
    long kept = 0;
    long last = -1;      // the last frame it reported kept
    bool started = false;
    bool ended = false;
    int status = 0;
    bool told = false;   // told to stop
};

// Takes in a process's reports: one frame number a line.
static void capture_read_report(CaptureJob *job)
{
    capture_drain(&job->report_fd, &job->report);
    std::size_t start = 0, end;
    while ((end = job->report.find('\n', start)) != std::string::npos) {
        job->last = atol(job->report.c_str() + start);
        job->kept++;
        // Passed on when this capture is itself run by another.
        if (!progress_frame_kept(job->last) && !capture_interrupted)
            capture_interrupted = SIGTERM;
        start = end + 1;
    }
    job->report.erase(0, start);
}

static const char *capture_exit_words(int status, char *buffer, std::size_t size)
{
    if (WIFSIGNALED(status))
        snprintf(buffer, size, "was ended by signal %d (%s)", WTERMSIG(status),
                 strsignal(WTERMSIG(status)));
    else
        snprintf(buffer, size, "failed (exit code %d)", WEXITSTATUS(status));
    return buffer;
}

static int capture_exit_code(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : CAPTURE_EXIT_SIGNAL_BASE + WTERMSIG(status);
}

// Passes on what a process said, each line once whichever process says it (Mesa's warnings,
// the same in every process), but the lines that only say what it wrote: the capture says
// that once for all. With `all`, its last line too, complete or not.
static void capture_pass_on(CaptureJob *job, std::set<std::string> *told, bool all)
{
    std::size_t start = 0, end;
    while ((end = job->said.find('\n', start)) != std::string::npos ||
           (all && start < job->said.size())) {
        if (end == std::string::npos)
            end = job->said.size();
        std::string line = job->said.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line.rfind("vantrel-capture: wrote ", 0) == 0 ||
            !told->insert(line).second)
            continue;
        progress_clear();
        fprintf(stderr, "%s\n", line.c_str());
    }
    job->said.erase(0, start < job->said.size() ? start : job->said.size());
}

static void capture_say_line(const std::string &text)
{
    progress_clear();
    fprintf(stderr, "vantrel-capture: %s\n", text.c_str());
}

// After a failure: every frame of a segment that was complete, and of one that ended without
// removing its own (killed), those it reported and the one it was writing.
static void capture_remove_frames(const std::vector<CaptureJob> &jobs, const std::string &dir)
{
    for (const CaptureJob &job : jobs) {
        bool complete = WIFEXITED(job.status) && WEXITSTATUS(job.status) == 0;
        // One that ended by itself, failing or told to stop, removed its own.
        if (!job.started || (WIFEXITED(job.status) && !complete))
            continue;
        long until = job.segment.limit;
        if (!complete) {
            long writing = job.last < 0 ? job.segment.first : job.last + 1;
            until = writing + 1 < until ? writing + 1 : until;
        }
        for (long frame = job.segment.first; frame < until; frame++)
            unlink(png_frame_path(dir, frame).c_str());
    }
}

// A video's segments, whatever state each is in.
static void capture_remove_segments(const std::vector<CaptureJob> &jobs,
                                    const std::string &folder)
{
    for (const CaptureJob &job : jobs) {
        std::string stem = folder + "/" + capture_segment_name(job.segment);
        for (const char *end : {".mp4", ".mp4.part", ".s16", ".s16.part"})
            unlink((stem + end).c_str());
    }
}

int capture_run_jobs(const CaptureOptions &given, int jobs, const std::string &program,
                     const std::string &data_dir, const std::string &output_path)
{
    CaptureOptions options = given;
    bool png = !options.png_dir.empty();
    (png ? options.png_dir : options.output) = output_path;
    std::vector<CaptureJob> all;
    for (const CaptureSegment &segment :
         capture_plan_segments(options, jobs * capture_segments_a_job))
    {
        all.emplace_back();
        all.back().segment = segment;
    }
    int processes = jobs < int(all.size()) ? jobs : int(all.size());
    const char *asked_threads = getenv("LP_NUM_THREADS");
    int threads = asked_threads && *asked_threads
                      ? -1
                      : capture_render_threads(capture_cores(), processes);

    // The folder every segment writes into: the PNG frames' own, or the video's segments'.
    std::string folder = png ? output_path : capture_segments_folder(output_path);
    bool made = mkdir(folder.c_str(), 0755) == 0;
    struct stat info;
    if (!made && !(errno == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
        capture_say_line("cannot make the folder " + folder + ": " +
                         strerror(errno == EEXIST ? ENOTDIR : errno));
        return CAPTURE_EXIT_CANNOT_WRITE;
    }
    // The video itself is written last, by the join: whether it can be is known now.
    std::string probe = png ? folder + "/.vantrel-capture-probe" : output_path + ".part";
    int probe_fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (probe_fd < 0) {
        int why = errno;
        if (made)
            rmdir(folder.c_str());
        capture_say_line((png ? "cannot write in " + folder : "cannot write the output " +
                                                                   output_path) +
                         ": " + strerror(why));
        return CAPTURE_EXIT_CANNOT_WRITE;
    }
    close(probe_fd);
    unlink(probe.c_str());

    long total = 0;
    for (const CaptureJob &job : all)
        total += job.segment.limit - job.segment.first;
    progress_start_segments(total, options.fps);

    std::set<std::string> told;  // the processes' lines passed on
    std::size_t next = 0;
    int running_now = 0;
    const CaptureJob *cause = nullptr;  // the segment whose failure ends the capture
    int failure_code = 0;
    std::string failure;
    bool stopping = false;
    double killed_at = 0;  // when the processes still running are to be killed
    bool killed = false;
    for (;;) {
        while (!stopping && running_now < processes && next < all.size()) {
            CaptureJob &job = all[next++];
            std::vector<std::string> words =
                capture_segment_command(options, job.segment, program, data_dir);
            words.insert(words.end(), {"--progress-fd", "3"});
            job.pid = capture_spawn(words, "", threads, &job.said_fd, &job.report_fd);
            if (job.pid < 0) {
                failure_code = CAPTURE_EXIT_NO_FRAMES;
                failure = "cannot start " + program + ": " + strerror(errno);
                stopping = true;
                break;
            }
            job.started = true;
            running_now++;
        }
        if (running_now == 0 && (stopping || next == all.size()))
            break;

        std::vector<pollfd> watched;
        for (const CaptureJob &job : all)
            for (int fd : {job.report_fd, job.said_fd})
                if (fd >= 0)
                    watched.push_back({fd, POLLIN, 0});
        poll(watched.data(), watched.size(), 200);

        if (capture_interrupted && !stopping) {
            stopping = true;
            failure_code = CAPTURE_EXIT_SIGNAL_BASE + capture_interrupted;
        }
        long kept = 0;
        for (CaptureJob &job : all) {
            if (!job.started || job.ended) {
                kept += job.kept;
                continue;
            }
            capture_read_report(&job);
            capture_drain(&job.said_fd, &job.said);
            int status = 0;
            if (waitpid(job.pid, &status, WNOHANG) == job.pid) {
                capture_read_report(&job);
                capture_drain(&job.said_fd, &job.said);
                capture_close(&job.report_fd);
                capture_close(&job.said_fd);
                job.ended = true;
                job.status = status;
                running_now--;
                bool good = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                if (!good && !job.told && !stopping) {
                    // The first to fail on its own account: the others are stopped for it.
                    cause = &job;
                    failure_code = capture_exit_code(status);
                    stopping = true;
                }
            }
            kept += job.kept;
        }
        // Once they are being stopped, only the failing one's words are passed on.
        for (CaptureJob &job : all)
            if (job.started && (!stopping || &job == cause))
                capture_pass_on(&job, &told, job.ended);
        if (stopping) {
            for (CaptureJob &job : all)
                if (job.started && !job.ended && !job.told) {
                    kill(job.pid, SIGTERM);
                    job.told = true;
                }
            if (killed_at == 0)
                killed_at = capture_clock() + capture_stop_grace;
            // A second signal, or processes that do not end: they are killed.
            if (!killed && (capture_signals > 1 || capture_clock() > killed_at)) {
                for (CaptureJob &job : all)
                    if (job.started && !job.ended)
                        kill(job.pid, SIGKILL);
                killed = true;
            }
        }
        progress_update(kept, false);
    }

    long kept = 0;
    for (const CaptureJob &job : all)
        kept += job.kept;
    if (!stopping)
        progress_update(kept, true);
    progress_end();

    // Every frame there, and the video's segments joined.
    std::string said;
    if (!stopping) {
        std::string ffmpeg = png ? "" : capture_find_program("ffmpeg");
        failure_code = capture_join(options, output_path, ffmpeg, true, &said);
        if (capture_interrupted)
            failure_code = CAPTURE_EXIT_SIGNAL_BASE + capture_interrupted;
        if (failure_code != CAPTURE_EXIT_OK && !capture_interrupted)
            failure = said;
    }
    if (failure_code == CAPTURE_EXIT_OK) {
        char summary[96];
        snprintf(summary, sizeof summary, ", in %zu segments, %d at once", all.size(),
                 processes);
        capture_say_line(said + summary);
        return CAPTURE_EXIT_OK;
    }

    if (png)
        capture_remove_frames(all, folder);
    else
        capture_remove_segments(all, folder);
    if (made)
        rmdir(folder.c_str());
    if (cause) {
        char words[96];
        std::string which = "segment " + std::to_string(cause - all.data() + 1) + " of " +
                            std::to_string(all.size()) + " (frames " +
                            std::to_string(cause->segment.first) + " to " +
                            std::to_string(cause->segment.limit - 1) + ") " +
                            capture_exit_words(cause->status, words, sizeof words);
        capture_say_line((failure_code == CAPTURE_EXIT_CANNOT_WRITE
                              ? "cannot write the output " + output_path + ": " + which
                              : which) +
                         "; every segment was stopped, and nothing they wrote was left");
    } else if (capture_interrupted) {
        capture_say_line(std::string("interrupted by ") +
                         capture_signal_name(capture_interrupted) +
                         "; the partial output was removed");
    } else {
        capture_say_line(failure);
    }
    return failure_code;
}
