// The tga2png tool: what it writes, and how it says no.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tga_image.h"
#include "tga_writer.h"

namespace {

// What one run of the tool leaves: its exit status, or -1 when it did not exit normally, and its
// stderr text. Each test hands run_tool a command line and judges the status; those that expect a
// picture then read the PNG files back and compare them with the fixture's picture or with what
// the image functions make of it.
struct ToolRun {
    int status;
    std::string errors;
};

ToolRun run_tool(const std::string &dir, const std::string &arguments)
{
    const std::string errors = dir + "/stderr.txt";
    // The shell splits arguments at spaces, so the paths in them must hold none. 2> empties
    // stderr.txt first, so errors holds this run's text alone.
    const std::string command = std::string(TGA2PNG_PATH) + " " + arguments + " 2>" + errors;
    const int raw = std::system(command.c_str());
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
}

class Tga2Png : public testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        seen = test_picture(6, 3, 4);
        ASSERT_TRUE(write_file(dir + "/in.tga", tga_write(seen, 10, 2)));
    }
    void TearDown() override
    {
        // TearDown runs even after a failed assertion in SetUp, when dir may be empty.
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    std::string dir;
    Glfw2Image seen;
};

TEST_F(Tga2Png, WritesTheDecodedPicture)
{
    const ToolRun run = run_tool(dir, dir + "/in.tga " + dir + "/out.png");
    ASSERT_EQ(run.status, 0) << run.errors;
    Glfw2Image png;
    ASSERT_TRUE(read_png(dir + "/out.png", 4, &png));
    EXPECT_EQ(png.width, 6);
    EXPECT_EQ(png.height, 3);
    EXPECT_EQ(png.pixels, seen.pixels);
}

TEST_F(Tga2Png, WritesTheTextureAndItsLevels)
{
    // The test does not create the levels folder, so the tool has to.
    const ToolRun run = run_tool(dir, "--texture --mipmaps " + dir + "/levels " + dir + "/in.tga " + dir + "/tex.png");
    ASSERT_EQ(run.status, 0) << run.errors;
    Glfw2Image level0 = seen;
    glfw2_image_to_power_of_two(&level0);
    Glfw2Image png;
    ASSERT_TRUE(read_png(dir + "/tex.png", 4, &png));
    EXPECT_EQ(png.width, 8);
    EXPECT_EQ(png.height, 4);
    EXPECT_EQ(png.pixels, level0.pixels);

    // 8x4: levels 0 to 3, the last 1x1.
    std::vector<Glfw2Image> levels = glfw2_mipmap_chain(level0);
    // The chain starts at level 1; with level 0 put in front, the index matches the number in the
    // file name.
    levels.insert(levels.begin(), level0);
    ASSERT_EQ(levels.size(), 4u);
    for (std::size_t i = 0; i < levels.size(); i++) {
        ASSERT_TRUE(read_png(dir + "/levels/level_" + std::to_string(i) + ".png", 4, &png)) << i;
        EXPECT_EQ(png.pixels, levels[i].pixels) << i;
    }
    EXPECT_FALSE(read_png(dir + "/levels/level_4.png", 4, &png));
}

TEST_F(Tga2Png, RefusalExitsOneWithOneLine)
{
    std::vector<unsigned char> sixteen_bit = tga_write(seen, 2, 0);
    sixteen_bit[16] = 16;
    ASSERT_TRUE(write_file(dir + "/bad.tga", sixteen_bit));
    const std::string missing = dir + "/missing.tga";
    for (const std::string &input : {dir + "/bad.tga", missing}) {
        const ToolRun run = run_tool(dir, input + " " + dir + "/out.png");
        EXPECT_EQ(run.status, 1);
        // On an empty string size() - 1 wraps to npos, which find also returns, so the next check
        // would pass without this one.
        ASSERT_FALSE(run.errors.empty());
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
        EXPECT_NE(run.errors.find(input), std::string::npos) << run.errors;
        Glfw2Image png;
        EXPECT_FALSE(read_png(dir + "/out.png", 4, &png));
    }
}

TEST_F(Tga2Png, WrongCommandLines)
{
    // Nothing at all, one path where two are needed, and an unknown option before two paths.
    // Status 2 keeps these apart from the 1 of a refused picture.
    for (const std::string &arguments : {std::string(""), dir + "/in.tga", "--frobnicate " + dir + "/in.tga x.png"})
        EXPECT_EQ(run_tool(dir, arguments).status, 2) << arguments;
}

}  // namespace
