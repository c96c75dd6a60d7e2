// What a sound server played, set against the music it was given: the music decoded as the sound
// layer mixes it at full volume, a recording of the server followed through that music piece by
// piece, and the judgement of what was heard (heard_continuity.cpp). Shared by the end-to-end
// sound tests and the picture-against-sound benchmark.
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

// How a sound server that ran dry (the program did not feed it in time) goes on: it plays digital
// silence, then the music again, and drops music to make up for the time lost, never more than the
// silence lasted, either at once or a little later. How much later is the server's own:
//   pulseaudio  the music goes on where it would have been by then, or short of it, and the
//               rest is dropped up to 76 ms later (seen: 284 ms of silence, 0.5 ms dropped at
//               once and 0.4 ms 76 ms later);
//   pipewire    the silence is whole graph cycles (256 frames, 5.8 ms, at the tests' latency);
//               the music goes on where it stopped, or where it would have been, and what is
//               left is dropped a cycle or two later (seen: 512 frames of silence, 256 dropped at
//               once and 256 more 5.8 ms later).
struct RunDryPattern {
    const char *server;
    double catch_up_ms;  // how long after the silence the server may still drop music
    const char *shape;   // the pattern in words
};
// The pattern of the server of that name, or nullptr.
const RunDryPattern *run_dry_pattern(const std::string &server);

// What was heard, judged against the music (heard_music_check prints it).
struct HeardReport {
    std::vector<std::string> lines;   // every run-dry gap, every catch-up and every fault, in order
    int faults = 0;
    int64_t heard = 0;                // frames of music heard
    int64_t first_music = 0;          // the music frame heard first
    int64_t stood = 0;                // the music frame at the recording's first frame
    int64_t pieces = 0;
    int64_t run_dry = 0;              // gaps of silence
    int64_t silence = 0;              // their frames, with the sound cut short after them
    int64_t dropped_by_server = 0;    // music frames the server dropped after them
    int64_t steps = 0;                // Page Up steps
    double step = 0.0;                // frames of one Page Up step
    double short_most = 0.0;          // frames a skip fell short of its whole steps, at most
};

// The music from its start (or, not from_start, from wherever it stood), every sample once and
// in order, except (page_up) skips forward by whole Page Up steps (200 bytes of the file each),
// and except what a server that ran dry drops in its own pattern. A skip, a repeat or a gap that
// nothing explains is a fault. `rejoin_ms`: after each silence, as much more music again may be
// dropped, for a program that rejoins its output in step after the output took no sound,
// dropping what the output still held from before.
HeardReport check_heard(const StereoFrames &recording, const DecodedMusic &music, bool page_up,
                        const RunDryPattern &server, bool from_start = true,
                        double rejoin_ms = 0.0);
