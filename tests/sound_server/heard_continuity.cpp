// The judgement of a recording followed through the music: every stretch played straight through,
// every skip, and every gap of silence, told apart as the program's doing or the server's.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "heard_music.h"

static const RunDryPattern run_dry_patterns[] = {
    {"pulseaudio", 250.0,
     "silence, then the music where it would have been or short of it, the rest dropped within "
     "250 ms"},
    {"pipewire", 50.0,
     "silence of whole graph cycles, then the music where it stopped or where it would have "
     "been, the rest dropped within 50 ms"},
};

const RunDryPattern *run_dry_pattern(const std::string &server)
{
    for (const RunDryPattern &pattern : run_dry_patterns)
        if (server == pattern.server)
            return &pattern;
    return nullptr;
}

static double ms(double frames)
{
    return frames * 1000.0 / 44100.0;
}

static void say(HeardReport &report, const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    report.lines.push_back(line);
}

HeardReport check_heard(const StereoFrames &recording, const DecodedMusic &music, bool page_up,
                        const RunDryPattern &server, bool from_start, double rejoin_ms)
{
    HeardReport report;
    auto fault = [&report](const char *what, double at) {
        say(report, "FAULT at %.1f ms of recording: %s", at, what);
        report.faults++;
    };
    int64_t unmatched = -1;
    std::vector<HeardPiece> pieces =
        follow_recording(recording, music.sound, 10 * 44100, 1024, unmatched);
    report.pieces = int64_t(pieces.size());
    report.step = 200 * music.frames_per_byte;
    if (pieces.empty()) {
        fault("the recording does not hold the music", 0.0);
        return report;
    }
    report.first_music = pieces.front().music;
    report.stood = pieces.front().music - pieces.front().recording;
    if (unmatched >= 0)
        fault("sound that is not the music", ms(unmatched));
    if (from_start && pieces.front().music > 4410)
        fault("the music does not start at its beginning", ms(pieces.front().recording));

    const double step = report.step;
    // The Page Up steps that explain a skip of the music, when the server may still drop up to
    // `droppable` frames: as many as fit, so that the server is given the least; -1 when none
    // do. Each step rounds to a byte on the way out and to a frame on the way in, and falls short
    // by the music played between the show reading the position and setting it (a moment,
    // unless the machine is busy: up to 2 ms is taken for one).
    const double moment = 0.002 * 44100;
    auto steps_in = [&](int64_t skip, int64_t droppable) -> int64_t {
        for (int64_t count = page_up ? std::max<int64_t>(skip / int64_t(step) + 1, 0) : 0; count >= 0;
             count--) {
            double rest = skip - count * step;
            double below = count * (music.frames_per_byte + moment) + 1.0;
            double above = count + 1.0;
            if (rest >= -below && rest <= droppable + above)
                return count;
        }
        return -1;
    };
    // The server's catching up after it ran dry: what it may still drop, and until which
    // recording frame.
    int64_t droppable = 0, catch_up_until = -1, gap_end = 0;
    const int64_t catch_up = int64_t(server.catch_up_ms * 44.1);
    const int64_t rejoin = int64_t(rejoin_ms * 44.1);
    report.heard = pieces.front().frames;
    for (size_t i = 1; i < pieces.size(); i++) {
        const HeardPiece &piece = pieces[i];
        const HeardPiece &before = pieces[i - 1];
        report.heard += piece.frames;
        int64_t skip = piece.music - (before.music + before.frames);
        // A looping stream starts again at its start.
        if (piece.music == 0 && before.music + before.frames == music.sound.frames())
            skip = 0;
        const double at = ms(piece.recording);
        if (piece.silence_before > 0) {
            const int64_t gap = piece.silence_before + piece.garbled_before;
            report.run_dry++;
            report.silence += gap;
            gap_end = piece.recording - piece.garbled_before;
            if (gap_end > catch_up_until)
                droppable = 0;
            droppable += gap + rejoin;
            catch_up_until = piece.recording + catch_up;
            char cut[64] = "";
            if (piece.garbled_before > 0)
                snprintf(cut, sizeof cut, " and %lld frames cut short",
                         static_cast<long long>(piece.garbled_before));
            say(report, "%s ran dry at %.1f ms: %.1f ms of silence%s, then the music %s %.1f ms%s",
                server.server, at, ms(piece.silence_before), cut, skip >= 0 ? "goes on" : "goes back",
                ms(double(std::llabs(skip))), skip >= 0 ? " later" : "");
        } else if (piece.garbled_before > 0) {
            fault("sound that is not the music", ms(piece.recording - piece.garbled_before));
        }
        const int64_t allowed = piece.recording <= catch_up_until ? droppable : 0;
        const int64_t count = steps_in(skip, allowed);
        if (count >= 0) {
            report.steps += count;
            const double rest = skip - count * step;
            if (rest > count + 1.0) {
                // Music the server dropped to catch up.
                droppable -= std::min<int64_t>(droppable, int64_t(std::lround(rest)));
                report.dropped_by_server += int64_t(std::lround(rest));
                if (piece.silence_before == 0)
                    say(report, "%s catches up at %.1f ms: %.1f ms of music dropped, %.1f ms after the silence",
                        server.server, at, ms(rest), ms(piece.recording - gap_end));
            } else if (count > 0 && piece.silence_before == 0) {
                report.short_most = std::max(report.short_most, -rest);
            }
            continue;
        }
        char jump[256];
        snprintf(jump, sizeof jump, "lag jump at %.1f ms: the music %s %lld frames (%.2f ms)", at,
                 skip > 0 ? "skips" : "repeats", static_cast<long long>(std::llabs(skip)),
                 ms(double(std::llabs(skip))));
        if (page_up)
            say(report, "%s, not a whole number of Page Up steps (%.1f frames each)%s", jump, step,
                allowed > 0 ? " with what the server could still drop" : "");
        else if (allowed > 0 && skip > 0)
            say(report, "%s, more than the server could still drop (%.2f ms)", jump, ms(allowed));
        else if (report.run_dry > 0 && skip > 0)
            say(report, "%s, %.1f ms after the last silence: later than %s catches up", jump,
                ms(piece.recording - gap_end), server.server);
        else
            say(report, "%s", jump);
        fault(skip < 0 ? "samples repeated, or the music went back" : "samples dropped", at);
    }
    if (report.heard < 44100)
        fault("less than a second of music heard", 0.0);
    if (page_up && report.steps < 5)
        fault("Page Up moved the music less than five times", 0.0);
    return report;
}
