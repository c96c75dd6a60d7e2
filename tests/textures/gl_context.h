// A headless OpenGL context and a fresh working folder for each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "glfw2.h"
#include "tga_writer.h"

// Changes the working directory, then opens a window, so tests use relative file names and call
// OpenGL directly; fixtures overriding SetUp or TearDown call these too.
class GlTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(chdir(dir.c_str()), 0);
        ASSERT_TRUE(glfwInit());
        ASSERT_TRUE(glfwOpenWindow(800, 600, 8, 8, 8, 8, 24, 16, GLFW_WINDOW));
    }
    void TearDown() override
    {
        glfwTerminate();
        // GoogleTest runs TearDown even after SetUp fails, so dir may be empty; step out of the
        // folder before deleting it.
        if (!dir.empty() && chdir("/") == 0)
            std::filesystem::remove_all(dir);
    }

    std::string dir;
};
