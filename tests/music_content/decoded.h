// The baked soundtrack as the tests see it: decoded samples and the stream's comments.
#pragma once

#include <string>
#include <vector>

struct Decoded {
    int channels = 0;
    long rate = 0;
    std::vector<float> left, right;        // one value per frame, in [-1, 1]
    std::vector<std::string> comments;     // "KEY=value", as stored
};

// Decodes an Ogg Vorbis file; returns false when it cannot be read.
bool decode_file(const std::string &path, Decoded &out);

// The sound layer's band value: magnitude of bin `band` of a Hann-windowed 1024-point DFT of
// the mono mix over the 1024 frames that end at `end_frame`, scaled so that a full-scale sine
// at the bin's centre gives 1.
double band_magnitude(const Decoded &d, long end_frame, int band);
