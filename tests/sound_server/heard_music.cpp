#include "heard_music.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

bool decode_music(const std::string &path, DecodedMusic &music, std::string &error)
{
    OggVorbis_File vorbis;
    if (ov_fopen(path.c_str(), &vorbis) != 0) {
        error = "cannot open " + path + " as Ogg Vorbis";
        return false;
    }
    vorbis_info *info = ov_info(&vorbis, -1);
    ogg_int64_t total = ov_pcm_total(&vorbis, -1);
    if (!info || info->rate != 44100 || info->channels != 2 || total <= 0) {
        error = path + " is not a 44100 Hz stereo file";
        ov_clear(&vorbis);
        return false;
    }
    int64_t audio_start = vorbis.dataoffsets ? vorbis.dataoffsets[0] : 0;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    int64_t size = file ? int64_t(file.tellg()) : 0;
    music.frames_per_byte = size > audio_start ? double(total) / double(size - audio_start) : 0.0;

    music.sound.rate = 44100;
    music.sound.samples.clear();
    music.sound.samples.reserve(size_t(total) * 2);
    float **planes;
    int link;
    long got;
    while ((got = ov_read_float(&vorbis, &planes, 4096, &link)) != 0) {
        if (got < 0)
            continue;  // a hole: the layer skips it too
        for (long i = 0; i < got; i++)
            for (int c = 0; c < 2; c++) {
                float sample = std::clamp(planes[c][i], -1.0f, 1.0f);
                music.sound.samples.push_back(static_cast<short>(lrintf(sample * 32767.0f)));
            }
    }
    ov_clear(&vorbis);
    return true;
}

bool read_recording(const std::string &path, StereoFrames &recording, std::string &error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    recording.rate = 44100;
    recording.samples.resize(bytes.size() / 4 * 2);
    for (size_t i = 0; i < recording.samples.size(); i++)
        recording.samples[i] = static_cast<short>(uint16_t(uint8_t(bytes[2 * i])) |
                                                  uint16_t(uint8_t(bytes[2 * i + 1])) << 8);
    return true;
}

// The server hands the layer's samples on unchanged; one step of slack all the same.
static bool same_frame(const StereoFrames &a, int64_t i, const StereoFrames &b, int64_t j)
{
    return std::abs(a.samples[size_t(2 * i)] - b.samples[size_t(2 * j)]) <= 1 &&
           std::abs(a.samples[size_t(2 * i + 1)] - b.samples[size_t(2 * j + 1)]) <= 1;
}

static bool silent_frame(const StereoFrames &a, int64_t i)
{
    return a.samples[size_t(2 * i)] == 0 && a.samples[size_t(2 * i + 1)] == 0;
}

// Where `needle` frames [from, from + count) lie in `haystack` frames [begin, end), or -1. The
// loudest frame of the needle is tried first, so that most places fail at once. A needle no
// louder than the one step of slack (every sample -1, 0 or 1) is found nowhere: it would match
// any near-silent stretch of the music, such as its fading end.
static int64_t find_stretch(const StereoFrames &haystack, const StereoFrames &needle,
                            int64_t from, int64_t count, int64_t begin, int64_t end)
{
    begin = std::max<int64_t>(begin, 0);
    end = std::min(end, haystack.frames());
    if (count <= 0 || from < 0 || from + count > needle.frames())
        return -1;
    int64_t loudest = 0;
    int peak = -1;
    for (int64_t i = 0; i < count; i++) {
        int level = std::abs(needle.samples[size_t(2 * (from + i))]) +
                    std::abs(needle.samples[size_t(2 * (from + i) + 1)]);
        if (level > peak) {
            peak = level;
            loudest = i;
        }
    }
    if (peak <= 2)
        return -1;
    for (int64_t at = begin; at + count <= end; at++) {
        if (!same_frame(haystack, at + loudest, needle, from + loudest))
            continue;
        int64_t i = 0;
        while (i < count && same_frame(haystack, at + i, needle, from + i))
            i++;
        if (i == count)
            return at;
    }
    return -1;
}

int64_t find_music_in_recording(const StereoFrames &recording, const StereoFrames &music,
                                int64_t from, int64_t count, int64_t begin, int64_t end)
{
    return find_stretch(recording, music, from, count, begin, end);
}

std::vector<HeardPiece> follow_recording(const StereoFrames &recording, const StereoFrames &music,
                                         int64_t search_frames, int64_t garble_frames,
                                         int64_t &unmatched)
{
    std::vector<HeardPiece> pieces;
    unmatched = -1;
    int64_t r = 0;
    while (r < recording.frames() && silent_frame(recording, r))
        r++;
    int64_t silence = 0;
    int64_t m = -1;
    while (r < recording.frames()) {
        // A stretch of the recording looked for in the music: a long one first, shorter ones when
        // the next change comes sooner (a skip a few hundred frames after a gap).
        auto look = [&](int64_t probe) {
            int64_t count = std::min(probe, recording.frames() - r);
            if (m < 0)
                return find_stretch(music, recording, r, count, 0, music.frames());
            int64_t found = find_stretch(music, recording, r, count, m - search_frames,
                                         m + search_frames + count);
            return found >= 0 ? found : find_stretch(music, recording, r, count, 0, search_frames + count);
        };
        int64_t found = look(512);
        if (found < 0)
            found = look(128);
        const int64_t garble_from = r;
        while (found < 0 && r < recording.frames() && r - garble_from <= garble_frames) {
            found = look(48);
            if (found < 0)
                r += 8;
        }
        if (found < 0) {
            unmatched = garble_from;
            break;
        }
        // The first piece may start in the music's own silence, before the first sound.
        int64_t start = r;
        m = found;
        if (pieces.empty()) {
            while (start > 0 && m > 0 && same_frame(recording, start - 1, music, m - 1)) {
                start--;
                m--;
            }
        }
        HeardPiece piece{start, m, 0, silence, r - garble_from};
        int64_t at = start;
        while (at < recording.frames() && m < music.frames() && same_frame(recording, at, music, m)) {
            at++;
            m++;
        }
        piece.frames = at - start;
        pieces.push_back(piece);
        // Digital silence: the server had nothing to play (or the program has gone).
        r = at;
        while (r < recording.frames() && silent_frame(recording, r))
            r++;
        silence = r - at;
    }
    return pieces;
}
