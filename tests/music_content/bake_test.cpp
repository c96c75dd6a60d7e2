// The bake as a program and the file it leaves: determinism, format, length, sync comments.
#include "decoded.h"
#include "music.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::string read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int run(const std::string &command)
{
    int status = std::system(command.c_str());
    // The exit status only has meaning after a normal exit. A process ended by a signal gives -1,
    // which matches none of the codes the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string temp_dir()
{
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array.
    char pattern[] = "/tmp/music_content_XXXXXX";
    const char *dir = mkdtemp(pattern);
    return dir ? dir : "";
}

const Decoded &baked()
{
    // The statics keep the decode to one per process, while the check below runs on each call, so
    // a failed decode is reported in each test that asks for the samples.
    static Decoded d;
    static bool loaded = decode_file(MUSIC_FILE, d);
    EXPECT_TRUE(loaded) << "cannot decode " << MUSIC_FILE;
    return d;
}
}

TEST(MusicBake, SecondBakeIsByteIdentical)
{
    std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    std::string out = dir + "/again.ogg";
    ASSERT_EQ(run(std::string(BAKE_MUSIC) + " " + out), 0);
    std::string first = read_bytes(MUSIC_FILE), second = read_bytes(out);
    // read_bytes gives an empty string for a file it cannot open, so without this two failed reads
    // would compare equal.
    ASSERT_GT(first.size(), 100000u);
    EXPECT_TRUE(first == second) << "sizes " << first.size() << " and " << second.size();
    EXPECT_NE(access((out + ".part").c_str(), F_OK), 0) << "the temporary file was left behind";
    std::remove(out.c_str());
    rmdir(dir.c_str());
}

TEST(MusicBake, StreamSerialIsFixed)
{
    std::string bytes = read_bytes(MUSIC_FILE);
    ASSERT_GE(bytes.size(), 27u);
    ASSERT_EQ(bytes.substr(0, 4), "OggS");
    // the page header keeps the serial little-endian at bytes 14 to 17
    uint32_t serial = 0;
    // Starts at the top byte, 17, and works down to 14: bytes 01 02 00 00 give 0x0201. The
    // unsigned char cast stops a byte of 0x80 or more from sign-extending over the higher bits.
    for (int i = 3; i >= 0; i--) serial = serial << 8 | static_cast<unsigned char>(bytes[14 + i]);
    EXPECT_EQ(serial, music_serial);
}

TEST(MusicBake, FailsCleanlyWhereItCannotWrite)
{
    struct Case {
        const char *arguments;
        int exit_code;
    };
    const Case cases[] = {
        {"/nonexistent-folder/quenvarde.ogg", 1},
        {"", 2},
        {"a.ogg b.ogg", 2},
    };
    for (const Case &c : cases) {
        // The arguments reach the shell unquoted, so the empty string becomes no argument and the
        // last case becomes two. Both must give 2, against 1 for a path that cannot be written.
        EXPECT_EQ(run(std::string(BAKE_MUSIC) + " " + c.arguments + " 2>/dev/null"), c.exit_code)
            << c.arguments;
    }
}

TEST(MusicFile, StereoAt44100AboutOneHundredAndFiveSeconds)
{
    const Decoded &d = baked();
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.rate, 44100);
    double seconds = static_cast<double>(d.left.size()) / 44100;
    EXPECT_GE(seconds, 104.5);
    EXPECT_LE(seconds, 106.0);
}

TEST(MusicFile, CarriesOneSyncPointPerWindowChange)
{
    struct Expected {
        const char *comment;
    };
    const Expected expected[] = {
        {"SYNCPOINT=10000 part two"}, {"SYNCPOINT=29000 part three"},
        {"SYNCPOINT=52000 part four"}, {"SYNCPOINT=75000 part five"},
        {"SYNCPOINT=86000 part six"},
    };
    std::vector<std::string> found;
    for (const std::string &c : baked().comments)
        if (c.rfind("SYNCPOINT=", 0) == 0) found.push_back(c);
    ASSERT_EQ(found.size(), std::size(expected));
    for (size_t i = 0; i < found.size(); i++) EXPECT_EQ(found[i], expected[i].comment);
}

TEST(MusicFile, PlaysUntilTheEndAndIsSilentBy104_5Seconds)
{
    const Decoded &d = baked();
    // Largest absolute sample of either channel from `from` up to but not including `to`, in
    // seconds. Frames past the end add nothing, so a range wholly beyond the file gives 0.
    auto peak = [&](double from, double to) {
        double p = 0;
        for (size_t i = static_cast<size_t>(from * 44100); i < d.left.size() && i < to * 44100; i++)
            p = std::max(p, static_cast<double>(std::max(std::fabs(d.left[i]), std::fabs(d.right[i]))));
        return p;
    };
    EXPECT_GT(peak(95.0, 98.0), 0.01) << "the last chord is missing";
    EXPECT_LT(peak(104.5, 106.0), 1e-4);
}
