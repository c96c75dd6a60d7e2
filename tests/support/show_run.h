// Runs the whole show in a forked child (all of its state is process-wide), inside a test's own
// folder, and hands back what it printed and logged.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "driver/show.h"

struct ShowRun {
    int exit_code = -1;
    std::string out;  // standard output
    std::string err;  // standard error, when it was kept apart (see run_show_forked)
    std::string log;  // the log file
};

inline std::string read_show_file(const std::filesystem::path &path)
{
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// A fresh folder for the running test, named after it.
inline std::filesystem::path fresh_show_folder(const std::string &prefix, const std::string &test)
{
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / (prefix + std::to_string(getpid()) + "_" + test);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// In the child, working in `folder`: `before` sets up the backends, the show runs as "vantrel"
// with no arguments, then `after` may leave files of its own for the parent to read. Standard
// output goes to stdout.txt in `folder`; given an `outputs` folder, it goes there instead, and
// standard error too (stderr.txt), which otherwise stays the test's.
inline ShowRun run_show_forked(const std::filesystem::path &folder,
                               const std::function<void()> &before,
                               const std::function<void()> &after,
                               const std::filesystem::path &outputs = {})
{
    std::filesystem::path out_folder = outputs.empty() ? folder : outputs;
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        std::filesystem::current_path(folder);
        if (!freopen((out_folder / "stdout.txt").c_str(), "w", stdout) ||
            (!outputs.empty() && !freopen((outputs / "stderr.txt").c_str(), "w", stderr)))
            _exit(100);
        setvbuf(stderr, nullptr, _IONBF, 0);
        before();
        char program[] = "vantrel";
        char *argv[] = {program, nullptr};
        int code = show_main(1, argv);
        fflush(stdout);
        after();
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ShowRun run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_show_file(out_folder / "stdout.txt");
    if (!outputs.empty())
        run.err = read_show_file(outputs / "stderr.txt");
    run.log = read_show_file(folder / "_vtl_.log");
    return run;
}
