// What a sound server played, set against the music it was given: the music decoded as the sound
// layer mixes it at full volume, and a recording of the server followed through that music piece
// by piece. Shared by the end-to-end sound tests and the picture-against-sound benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Interleaved stereo 16-bit frames.
struct StereoFrames {
    int rate = 44100;
    std::vector<short> samples;
    int64_t frames() const { return int64_t(samples.size() / 2); }
};

struct DecodedMusic {
    StereoFrames sound;
    // The stream's position unit: bytes of the file spread evenly over its sound after the
    // header pages, so that a step of `bytes` is bytes * frames_per_byte frames of music.
    double frames_per_byte = 0.0;
};

// Decodes an Ogg Vorbis file to what the sound layer hands the server: each sample clamped and
// rounded to 16 bits. Only 44100 Hz stereo files, which the layer plays without converting;
// false with the reason otherwise.
bool decode_music(const std::string &path, DecodedMusic &music, std::string &error);

// A raw recording: interleaved stereo 16-bit little-endian frames at 44100 Hz.
bool read_recording(const std::string &path, StereoFrames &recording, std::string &error);

// Where the music's frames [from, from + count) lie in the recording, searching recording frames
// [begin, end); -1 when they are nowhere there, sample for sample.
int64_t find_music_in_recording(const StereoFrames &recording, const StereoFrames &music,
                                int64_t from, int64_t count, int64_t begin, int64_t end);

// A stretch of the recording that is the music played straight through.
struct HeardPiece {
    int64_t recording;       // its first recording frame
    int64_t music;           // the music frame heard there
    int64_t frames;
    int64_t silence_before;  // frames of digital silence between the previous piece and this one
    int64_t garbled_before;  // frames of sound that is not the music, after that silence
};

// Follows the recording from its first sound to its end: the music played straight through is
// one piece; every skip, repeat or gap starts a new one. A piece after the first is looked for
// within `search_frames` of where the music would have gone on, and at the music's start (a
// loop); up to `garble_frames` of sound that is not the music may come before it. Stops at
// trailing silence, or at longer sound that is not the music (`unmatched` is then the recording
// frame where it starts, else -1).
std::vector<HeardPiece> follow_recording(const StereoFrames &recording, const StereoFrames &music,
                                         int64_t search_frames, int64_t garble_frames,
                                         int64_t &unmatched);
