// bake_music OUTPUT.ogg: renders the show's soundtrack and writes it as Ogg Vorbis.
#include "music.h"

#include <cmath>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bake_music OUTPUT.ogg\n");
        return 2;
    }
    // written beside the target and renamed, so a failed bake never leaves a file that looks
    // done; opened first, so an unwritable place fails before the long render
    std::string path = argv[1];
    std::string part = path + ".part";
    std::FILE *file = std::fopen(part.c_str(), "wb");
    if (!file) {
        std::perror(("bake_music: " + part).c_str());
        return 1;
    }

    const Bus mix = score_render();
    // Lossy coding lets peaks overshoot the limiter's ceiling; lower the ceiling until the
    // decoded file keeps its margin.
    std::string ogg;
    double ceiling = music_ceiling;
    for (int attempt = 0; attempt < 4; attempt++) {
        Bus master = mix;
        master_finish(master, ceiling);
        ogg = encode_ogg(master);
        if (ogg.empty()) break;
        double peak_db = 20 * std::log10(decoded_peak(ogg));
        if (peak_db <= music_peak_limit) break;
        ceiling -= peak_db - music_peak_limit + 0.2;
    }

    bool ok = !ogg.empty() && std::fwrite(ogg.data(), 1, ogg.size(), file) == ogg.size();
    if (std::fclose(file) != 0) ok = false;
    if (!ok || std::rename(part.c_str(), path.c_str()) != 0) {
        std::perror(("bake_music: " + path).c_str());
        std::remove(part.c_str());
        return 1;
    }
    return 0;
}
