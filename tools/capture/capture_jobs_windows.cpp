// The capture's processes on Windows: this build captures in one process. --print-jobs prints
// the commands of segments all the same, for running at once by hand or by a job runner, and
// --join checks their PNG frames (a video is made by ffmpeg itself: see capture_encoder_windows.cpp).
#include <windows.h>

#include <string>
#include <vector>

#include "capture.h"

int capture_cores(void) { return 1; }

int capture_jobs_in_memory(const CaptureOptions &, int jobs) { return jobs; }

std::string capture_program_path(void)
{
    char path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

// Never called: the capture refuses --jobs above 1 here, and writes no video to join.
int capture_run_jobs(const CaptureOptions &, int, const std::string &, const std::string &,
                     const std::string &)
{
    return CAPTURE_EXIT_USAGE;
}

int capture_run_program(const std::vector<std::string> &words, const std::string &,
                        std::string *said)
{
    *said = "cannot start " + words[0] + " in this build\n";
    return -1;
}
