// Checks a recording of the sound server against the music the program played, and says what it
// heard: every stretch of music played straight through, every skip, and every gap of silence.
//   heard_music_check play MUSIC.ogg RECORDING.raw [SERVER]
//       the music from its start, every sample once and in order;
//   heard_music_check page-up MUSIC.ogg RECORDING.raw [SERVER]
//       the same, except that it may skip forward by whole Page Up steps (200 bytes of the file
//       each) and never backward;
//   heard_music_check resumed MUSIC.ogg RECORDING.raw MS WITHIN_MS [SERVER]
//       the music played straight through from wherever it stood as the recording began, which
//       is within WITHIN_MS of MS (silence first, until the sound came back, is no fault). The
//       program is then coming back from a fault of its output: when the output took no sound
//       for a while, the program drops what it still held from before and goes on in step, so
//       after a silence the music may skip by up to a tenth of a second more than the server
//       alone would drop (the output holds 3072 frames on PulseAudio, 70 ms, and less on
//       PipeWire).
// A gap of digital silence is the server running dry (the machine was too busy to feed it in
// time). SERVER, pulseaudio (the default) or pipewire, says how that server then goes on
// (heard_music.h): the music it drops to catch up, within what the gap lasted and in its own
// pattern, is reported, not failed; it is about timing, not about what the program played. Any
// other skip, and any repeat, fails.
// Exit code 0 when the recording passes, 1 when it does not, 2 on bad arguments or files.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "heard_music.h"

int main(int argc, char **argv)
{
    const bool resumed = argc > 1 && strcmp(argv[1], "resumed") == 0;
    const int server_at = resumed ? 6 : 4;  // where the optional SERVER stands
    const RunDryPattern *server = run_dry_pattern(argc > server_at ? argv[server_at] : "pulseaudio");
    if (argc < server_at || argc > server_at + 1 || !server ||
        (!resumed && strcmp(argv[1], "play") != 0 && strcmp(argv[1], "page-up") != 0)) {
        fprintf(stderr, "usage: heard_music_check (play|page-up) MUSIC.ogg RECORDING.raw "
                        "[pulseaudio|pipewire]\n"
                        "       heard_music_check resumed MUSIC.ogg RECORDING.raw MS WITHIN_MS "
                        "[pulseaudio|pipewire]\n");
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

    const double rejoin_ms = resumed ? 100.0 : 0.0;
    HeardReport report = check_heard(recording, music, page_up, *server, !resumed, rejoin_ms);
    if (resumed && report.pieces > 0) {
        double stood = report.stood / 44.1, expected = atof(argv[4]), within = atof(argv[5]);
        printf("the recording began at %.0f ms of the music; the show stood at about %.0f ms\n",
               stood, expected);
        if (std::fabs(stood - expected) > within) {
            report.lines.push_back("FAULT: the music is not heard where the show stands");
            report.faults++;
        }
    }
    printf("recording: %.0f ms; music heard in %lld piece(s)\n", recording.frames() / 44.1,
           static_cast<long long>(report.pieces));
    for (const std::string &line : report.lines)
        printf("  %s\n", line.c_str());
    printf("heard %.0f ms of music from %.0f ms on", report.heard / 44.1, report.first_music / 44.1);
    if (page_up)
        printf(", %lld Page Up step(s) of %.1f frames (short by %.0f at most)",
               static_cast<long long>(report.steps), report.step, report.short_most);
    printf("; %s ran dry %lld time(s): %.1f ms of silence in all, %.1f ms of music dropped after it\n",
           server->server, static_cast<long long>(report.run_dry), report.silence / 44.1,
           report.dropped_by_server / 44.1);
    if (report.run_dry > 0)
        printf("  (%s's pattern: %s)\n", server->server, server->shape);
    printf(report.faults ? "FAIL\n" : "passed\n");
    return report.faults ? 1 : 0;
}
