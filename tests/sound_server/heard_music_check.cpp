// Checks a recording of the sound server against the music the program played, and says what it
// heard: every stretch of music played straight through, every skip, and every gap of silence.
//   heard_music_check play MUSIC.ogg RECORDING.raw
//       the music from its start, every sample once and in order;
//   heard_music_check page-up MUSIC.ogg RECORDING.raw
//       the same, except that it may skip forward by whole Page Up steps (200 bytes of the file
//       each) and never backward;
//   heard_music_check resumed MUSIC.ogg RECORDING.raw MS [WITHIN_MS]
//       the music played straight through from wherever it stood as the recording began, which
//       is within WITHIN_MS (a second unless given) of MS (silence first, until the sound came
//       back, is no fault).
// A gap of digital silence is the server running dry (the machine was too busy to feed it in
// time): the server then plays on from about where the music should be by then, dropping at
// most as much music as the gap lasted, sometimes after a few frames of late sound cut short.
// Such gaps are reported, not failed: they are about timing, not about what the program played.
// Exit code 0 when the recording passes, 1 when it does not, 2 on bad arguments or files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "heard_music.h"

static double ms(int64_t frames)
{
    return frames * 1000.0 / 44100.0;
}

int main(int argc, char **argv)
{
    const bool resumed = (argc == 5 || argc == 6) && strcmp(argv[1], "resumed") == 0;
    if (!resumed && (argc != 4 || (strcmp(argv[1], "play") != 0 && strcmp(argv[1], "page-up") != 0))) {
        fprintf(stderr, "usage: heard_music_check (play|page-up) MUSIC.ogg RECORDING.raw\n"
                        "       heard_music_check resumed MUSIC.ogg RECORDING.raw MS [WITHIN_MS]\n");
        return 2;
    }
    const bool page_up = strcmp(argv[1], "page-up") == 0;
    DecodedMusic music;
    StereoFrames recording;
    std::string error;
    if (!decode_music(argv[2], music, error) || !read_recording(argv[3], recording, error)) {
        fprintf(stderr, "heard_music_check: %s\n", error.c_str());
        return 2;
    }

    int64_t unmatched = -1;
    std::vector<HeardPiece> pieces = follow_recording(recording, music.sound, 10 * 44100, 1024, unmatched);
    printf("recording: %.0f ms; music heard in %zu piece(s)\n", ms(recording.frames()), pieces.size());
    int failures = 0;
    auto fail = [&failures](const char *what, double at) {
        printf("  FAULT at %.1f ms of recording: %s\n", at, what);
        failures++;
    };
    if (pieces.empty()) {
        printf("FAIL: the recording does not hold the music\n");
        return 1;
    }
    if (unmatched >= 0)
        fail("sound that is not the music", ms(unmatched));
    if (resumed) {
        double stood = ms(pieces.front().music - pieces.front().recording);
        double expected = atof(argv[4]);
        printf("the recording began at %.0f ms of the music; the show stood at about %.0f ms\n",
               stood, expected);
        double within = argc == 6 ? atof(argv[5]) : 1000.0;
        if (std::fabs(stood - expected) > within)
            fail("the music is not heard where the show stands", 0.0);
    } else if (pieces.front().music > 4410) {
        fail("the music does not start at its beginning", ms(pieces.front().recording));
    }

    const double step = 200 * music.frames_per_byte;  // one Page Up
    // The Page Up steps that explain a skip of the music, after a gap of `gap` frames in which
    // the server may have dropped up to that much: -1 when none do. Each step rounds to a byte
    // on the way out and to a frame on the way in, and falls short by the music played between
    // the show reading the position and setting it (a moment, unless the machine is busy: up to
    // 2 ms is taken for one).
    const double moment = 0.002 * 44100;
    auto steps_in = [&](int64_t skip, int64_t gap) -> int64_t {
        for (int64_t count = 0; count <= (page_up ? skip / int64_t(step) + 1 : 0); count++) {
            double rest = skip - count * step;
            double below = count * (music.frames_per_byte + moment) + 1.0;
            double above = count + 1.0;
            if (rest >= -below && rest <= gap + above)
                return count;
        }
        return -1;
    };
    int64_t heard = 0, underruns = 0, silence = 0, steps = 0;
    double short_most = 0.0;  // frames a skip fell short of its whole steps, at most
    for (size_t i = 0; i < pieces.size(); i++) {
        const HeardPiece &piece = pieces[i];
        heard += piece.frames;
        if (i == 0)
            continue;
        const HeardPiece &before = pieces[i - 1];
        int64_t skip = piece.music - (before.music + before.frames);
        // A looping stream starts again at its start.
        if (piece.music == 0 && before.music + before.frames == music.sound.frames())
            skip = 0;
        double at = ms(piece.recording);
        int64_t gap = 0;
        if (piece.silence_before > 0) {
            gap = piece.silence_before + piece.garbled_before;
            underruns++;
            silence += gap;
            printf("  gap of silence at %.1f ms: %.1f ms", at, ms(piece.silence_before));
            if (piece.garbled_before > 0)
                printf(" and %lld frames cut short", static_cast<long long>(piece.garbled_before));
            printf(", then the music goes on %.1f ms later\n", ms(skip));
        } else if (piece.garbled_before > 0) {
            fail("sound that is not the music", ms(piece.recording - piece.garbled_before));
        }
        int64_t count = steps_in(skip, gap);
        if (count >= 0) {
            steps += count;
            if (count > 0 && gap == 0)
                short_most = std::max(short_most, count * step - double(skip));
            continue;
        }
        printf("  lag jump at %.1f ms: the music %s %lld frames (%.2f ms)", at,
               skip > 0 ? "skips" : "repeats", static_cast<long long>(std::llabs(skip)),
               ms(std::llabs(skip)));
        if (page_up)
            printf(", not a whole number of Page Up steps (%.1f frames each)", step);
        printf("\n");
        fail(skip < 0 ? "samples repeated, or the music went back" : "samples dropped", at);
    }
    printf("heard %.0f ms of music from %.0f ms on", ms(heard), ms(pieces.front().music));
    if (page_up)
        printf(", %lld Page Up step(s) of %.1f frames (short by %.0f at most)",
               static_cast<long long>(steps), step, short_most);
    printf("; %lld gap(s) of silence, %.1f ms in all\n", static_cast<long long>(underruns),
           ms(silence));
    if (heard < 44100)
        fail("less than a second of music heard", 0.0);
    if (page_up && steps < 5)
        fail("Page Up moved the music less than five times", 0.0);
    printf(failures ? "FAIL\n" : "passed\n");
    return failures ? 1 : 0;
}
