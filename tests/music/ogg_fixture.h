// Small Ogg Vorbis files made in the tests with libvorbisenc: a sine, mono or stereo, at any
// rate, with any comments (such as SYNCPOINT=<ms> <name>).
#pragma once

#include <string>
#include <vector>

struct OggSine {
    int rate = 44100;
    int channels = 1;
    double seconds = 1.0;
    double frequency = 1000.0;
    double amplitude = 0.5;
    bool right_silent = false;  // stereo: the sine on the left only
    double second_half_frequency = 0.0;  // when set, the sine changes frequency half way
    long long claimed_end = 0;  // when set, the last packet claims to end at this frame (forged)
    std::vector<std::string> comments;
};

std::vector<unsigned char> make_ogg(const OggSine &sine);
