// Writes small Ogg Vorbis files into a folder, as the first corpus of the music stream fuzzer:
// mono and stereo, several rates, more channels, with and without sync points, and one whose
// last page claims far more sound than the file holds.
//   stream_fuzz_seeds FOLDER
#include <cstdio>
#include <fstream>
#include <string>

#include "ogg_fixture.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: stream_fuzz_seeds FOLDER\n");
        return 2;
    }
    const OggSine seeds[] = {
        {.seconds = 0.3},
        {.rate = 48000, .channels = 2, .seconds = 0.2, .comments = {"SYNCPOINT=100 one", "SYNCPOINT=150 "}},
        {.rate = 22050, .channels = 1, .seconds = 0.25, .comments = {"syncpoint=50 lower", "SYNCPOINT=x"}},
        {.rate = 8000, .channels = 3, .seconds = 0.2},
        {.rate = 44100, .channels = 2, .seconds = 0.1, .second_half_frequency = 300.0,
         .comments = {"TITLE=seed", "SYNCPOINT=0 start", "SYNCPOINT=99999 beyond"}},
        {.rate = 32000, .seconds = 1.5, .claimed_end = 32000LL * 3600},  // claims an hour
    };
    int index = 0;
    for (const OggSine &seed : seeds) {
        std::vector<unsigned char> bytes = make_ogg(seed);
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(index++) + ".ogg";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    return 0;
}
