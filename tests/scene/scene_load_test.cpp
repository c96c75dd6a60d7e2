// The scene stage of start-up, run in a forked child inside a temporary working folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "render/scene.h"
#include "scene_fixture.h"

namespace {

// Runs load_scenes on folders of four scene files, some missing, damaged or without a camera, and
// checks its return code, its printed text and the globals it leaves. For each case the parent
// writes the files and forks; the child moves into the folder, sends standard output to out.txt,
// calls load_scenes and notes the globals in report.txt. The parent waits for the child before
// reading both. The fork keeps changes to scene_files, camera_name and the working folder out of
// the next case.
enum FileKind { GOOD, MISSING, DAMAGED, NO_CAMERA };

Bytes scene_of_kind(FileKind kind)
{
    Lib3dsFile *file = fixture_file(100);
    if (kind != NO_CAMERA)
        fixture_camera(file, "cam");
    fixture_mesh(file, "tri", 1);
    fixture_node(file, LIB3DS_OBJECT_NODE, "tri");
    Bytes bytes = fixture_bytes(file);
    lib3ds_file_free(file);
    if (kind == DAMAGED)
        put_dword(bytes, fixture_chunk(bytes, 0x4160).offset + 2, 0);  // mesh matrix of size 0
    return bytes;
}

// `loaded` counts the non-null entries of scene_files. For `camera`, "(unset)" means load_scenes
// never assigned camera_name, and "(none)" that it set it to null.
struct LoadCase {
    const char *name;
    FileKind files[4];
    int code;
    const char *output;
    int loaded;
    const char *camera;
};

const LoadCase load_cases[] = {
    {"all four", {GOOD, GOOD, GOOD, GOOD}, 0, "", 4, "cam"},
    {"third missing", {GOOD, GOOD, MISSING, GOOD}, 1, "***ERROR*** Loading 3DS file failed.\n", 2, "cam"},
    {"first missing", {MISSING, GOOD, GOOD, GOOD}, 1, "***ERROR*** Loading 3DS file failed.\n", 0, "(unset)"},
    {"second damaged", {GOOD, DAMAGED, GOOD, GOOD}, 1, "***ERROR*** Loading 3DS file failed.\n", 1, "cam"},
    {"first without camera", {NO_CAMERA, GOOD, GOOD, GOOD}, 0, "", 4, "(none)"},
};

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LoadScenes, StopsAtTheFirstFileThatFails)
{
    for (const LoadCase &c : load_cases) {
        SCOPED_TRACE(c.name);
        char dir[] = "/tmp/scene_load_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        std::string base = dir;
        ASSERT_EQ(mkdir((base + "/datas").c_str(), 0755), 0);
        for (int i = 0; i < 4; i++)
            if (c.files[i] != MISSING)
                write_bytes(base + "/datas/scene" + std::to_string(i + 1) + ".3ds",
                            scene_of_kind(c.files[i]));

        // Text still buffered at the fork would be copied into the child and end up in out.txt as
        // well.
        fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            // 99 differs from the codes the cases expect, so a failed chdir can't pass for a
            // result of load_scenes.
            if (chdir(dir) != 0)
                _exit(99);
            int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            camera_name = "(unset)";
            int code = load_scenes();
            // _exit does not flush stdio buffers, so without this the message would be missing
            // from out.txt.
            fflush(stdout);
            int loaded = 0;
            for (Lib3dsFile *file : scene_files)
                loaded += file != nullptr;
            FILE *report = fopen("report.txt", "w");
            fprintf(report, "%d %s", loaded, camera_name ? camera_name : "(none)");
            fclose(report);
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // False when a signal ended the child, so a crash is reported as such and not as a wrong
        // exit code.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        EXPECT_EQ(slurp(base + "/out.txt"), c.output);
        EXPECT_EQ(slurp(base + "/report.txt"), std::to_string(c.loaded) + " " + c.camera);
        (void)!std::system(("rm -rf " + base).c_str());
    }
}

}  // namespace
