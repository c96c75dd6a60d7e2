// The arrangement of "Quenvarde", in A minor: which instrument plays what, where, and the mix.
// Each section has a whole number of bars, so every section change falls on a downbeat at the
// show's window times. Each section has an arrangement of its own; the bar before a change builds
// towards it and the change lands with a crash and an impact. The climax runs at a faster tempo.
#include "music.h"

#include <algorithm>
#include <cmath>

const Section music_sections[music_section_count] = {
    {0.0, 5, 2.0, nullptr},                 // intro: pad and a rising sweep (120 BPM)
    {10.0, 10, 1.9, "part two"},            // the beat and the bass enter
    {29.0, 12, 23.0 / 12, "part three"},    // full groove with the lead
    {52.0, 12, 23.0 / 12, "part four"},     // half time over a new chord progression
    {75.0, 6, 11.0 / 6, "part five"},       // climax, faster and denser
    {86.0, 9, 17.0 / 9, "part six"},        // outro thinning to a reverb tail
};

double music_beat_time(int section, double beat)
{
    const Section &s = music_sections[section];
    return s.start + beat * s.bar_length / 4;
}

namespace {
constexpr double pi = 3.14159265358979323846;

enum { intro, rise, groove, turn, climax, outro };

struct Chord {
    int root;       // pitch class, C = 0
    int tones[4];   // pitch classes
    int count;
};

constexpr Chord Am{9, {9, 0, 4, 7}, 4}, F{5, {5, 9, 0, 4}, 4}, C{0, {0, 4, 7}, 3},
    G{7, {7, 11, 2}, 3}, Dm{2, {2, 5, 9, 0}, 4}, E{4, {4, 8, 11}, 3}, Esus{4, {4, 9, 11}, 3},
    Am_final{9, {9, 0, 4, 11}, 4};

const std::vector<Chord> progressions[music_section_count] = {
    {Am, Am, F, C, G},
    {Am, F, C, G, Am, F, C, G, Dm, E},
    {Am, F, C, G, Am, F, C, G, Am, F, C, G},
    {Dm, G, C, Am, Dm, G, C, Am, F, G, Esus, E},
    {Am, F, C, G, F, E},
    {Am, F, C, G, Am_final, Am_final, Am_final, Am_final, Am_final},
};

// One note of a written line: bar, start and length in sixteenths, MIDI note.
struct Note {
    int bar, step, length, note;
};

const std::vector<Note> theme_a = {
    {0, 0, 6, 76}, {0, 6, 2, 74}, {0, 8, 4, 72}, {0, 12, 2, 71}, {0, 14, 2, 72},
    {1, 0, 8, 69}, {1, 8, 4, 72}, {1, 12, 4, 77},
    {2, 0, 6, 76}, {2, 6, 2, 79}, {2, 8, 4, 76}, {2, 12, 4, 74},
    {3, 0, 6, 74}, {3, 6, 2, 71}, {3, 8, 8, 67},
    {4, 0, 6, 81}, {4, 6, 2, 79}, {4, 8, 4, 76}, {4, 12, 4, 72},
    {5, 0, 6, 77}, {5, 6, 2, 76}, {5, 8, 4, 72}, {5, 12, 4, 69},
    {6, 0, 8, 79}, {6, 8, 4, 76}, {6, 12, 2, 79}, {6, 14, 2, 81},
    {7, 0, 6, 83}, {7, 6, 2, 81}, {7, 8, 4, 79}, {7, 12, 4, 74},
    {8, 0, 6, 76}, {8, 6, 2, 74}, {8, 8, 4, 72}, {8, 12, 4, 76},
    {9, 0, 4, 77}, {9, 4, 4, 76}, {9, 8, 8, 72},
    {10, 0, 6, 76}, {10, 6, 2, 74}, {10, 8, 4, 72}, {10, 12, 4, 71},
    {11, 0, 8, 71}, {11, 8, 4, 74}, {11, 12, 4, 76},
};

const std::vector<Note> theme_b = {
    {4, 0, 8, 77}, {4, 8, 4, 76}, {4, 12, 4, 74},
    {5, 0, 8, 74}, {5, 8, 8, 71},
    {6, 0, 4, 72}, {6, 4, 4, 76}, {6, 8, 8, 79},
    {7, 0, 16, 76},
    {8, 0, 8, 81}, {8, 8, 4, 79}, {8, 12, 4, 77},
    {9, 0, 8, 79}, {9, 8, 8, 74},
    {10, 0, 8, 83}, {10, 8, 8, 81},
    {11, 0, 8, 80}, {11, 8, 6, 83},
};

const std::vector<Note> theme_climax = {
    {0, 0, 6, 81}, {0, 6, 2, 79}, {0, 8, 4, 76}, {0, 12, 4, 72},
    {1, 0, 6, 77}, {1, 6, 2, 76}, {1, 8, 4, 72}, {1, 12, 4, 69},
    {2, 0, 8, 79}, {2, 8, 4, 76}, {2, 12, 2, 79}, {2, 14, 2, 81},
    {3, 0, 6, 83}, {3, 6, 2, 81}, {3, 8, 4, 79}, {3, 12, 4, 74},
    {4, 0, 4, 81}, {4, 4, 4, 84}, {4, 8, 4, 81}, {4, 12, 4, 77},
    {5, 0, 8, 80}, {5, 8, 8, 83},
};

const std::vector<Note> theme_end = {
    {0, 0, 28, 81},
};

struct BassStep {
    int step, length, octave;
};

const std::vector<BassStep> bass_offbeat = {{2, 2, 0}, {6, 2, 0}, {10, 2, 0}, {14, 2, 0}};
const std::vector<BassStep> bass_groove = {{0, 2, 0}, {3, 1, 12}, {6, 2, 0}, {8, 2, 0},
                                          {10, 1, 12}, {11, 1, 0}, {14, 2, 0}};
const std::vector<BassStep> bass_climax = {
    {1, 1, 0}, {2, 1, 0}, {3, 1, 12}, {5, 1, 0}, {6, 1, 0}, {7, 1, 12},
    {9, 1, 0}, {10, 1, 0}, {11, 1, 12}, {13, 1, 0}, {14, 1, 0}, {15, 1, 12}};

// Drum hits of one bar: sixteenth and velocity.
struct Hit {
    int step;
    double vel;
};

const std::vector<Hit> backbeat = {{4, 1}, {12, 1}};
const std::vector<Hit> backbeat_ghosts = {{4, 1}, {7, 0.22}, {12, 1}, {14, 0.22}};
const std::vector<Hit> half_time = {{8, 1}};
const std::vector<int> trance_gate = {1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1};

constexpr LeadTone lead_bright{0.5, 0.25, 1800, 2600};   // detuned saws, opening bright
constexpr LeadTone lead_hollow{0.12, 0.7, 1100, 1300};   // mostly square, darker

enum ArpVoice { pluck, bell };   // the bells sound an octave above the plucks

// A stretch where the music and the lead close down to their lows (the drums stay open).
struct FilterDown {
    double from, to, low_hz;
};

struct Mix {
    Bus drums, music, lead, verb, echo;
    std::vector<double> kicks, depths;
    std::vector<FilterDown> filters;
    Rng feel;
};

// Positions within a section are counted in bars: 11.5 is the third beat of bar 11. The
// players take [from, to) ranges of them, so a section can stop part-way through its last bar.
double step_time(int section, int bar, double step)
{
    return music_beat_time(section, bar * 4 + step / 4);
}

double step_length(int section)
{
    return music_sections[section].bar_length / 16;
}

bool in_range(int bar, int step, double from, double to)
{
    double at = bar + step / 16.0;
    return at >= from && at < to;
}

const Chord &chord_at(int section, int bar)
{
    return progressions[section][bar];
}

double humanise(Mix &m, double amount)
{
    return 1 + amount * rng_noise(m.feel);
}

int bass_note(const Chord &c)
{
    return 33 + (c.root - 9 + 12) % 12;
}

// Pad voicing: chord tones between C4 and B4, with the root again an octave above.
std::vector<int> pad_notes(const Chord &c)
{
    std::vector<int> notes;
    for (int k = 0; k < c.count; k++) notes.push_back(60 + c.tones[k]);
    notes.push_back(72 + c.root);
    std::sort(notes.begin(), notes.end());
    return notes;
}

// Arpeggio material: every chord tone from A4 up to two octaves higher.
std::vector<int> arp_notes(const Chord &c)
{
    std::vector<int> notes;
    for (int note = 69; note < 93; note++)
        for (int k = 0; k < c.count && k < 3; k++)
            if (note % 12 == c.tones[k]) notes.push_back(note);
    return notes;
}

// The kick's knock takes the chord tone nearest the spectrum's band 5 (215 Hz), so the beat
// that sprite_b follows stays in tune with the harmony.
double knock_hz(const Chord &c)
{
    double best = 220;
    for (int k = 0; k < c.count; k++) {
        double hz = midi_hz(48 + c.tones[k]);   // octave 3
        if (hz < 190) hz *= 2;
        if (std::fabs(hz - 215) < std::fabs(best - 215)) best = hz;
    }
    return best;
}

void kick(Mix &m, double when, double vel, double depth, const Chord &c)
{
    drum_kick(m.drums, when, vel, knock_hz(c));
    m.kicks.push_back(when);
    m.depths.push_back(depth);
}

// The downbeat that opens a section: a crash and an impact together.
void accent(Mix &m, int section, double crash_vel, double impact_vel)
{
    double when = music_sections[section].start;
    drum_crash(m.drums, m.verb, when, crash_vel);
    drum_impact(m.drums, m.verb, when, impact_vel);
}

void play_pads(Mix &m, int section, double attack, double release, double vel, double cutoff)
{
    const Section &s = music_sections[section];
    for (int bar = 0; bar < s.bars; bar++) {
        std::vector<int> notes = pad_notes(chord_at(section, bar));
        int n = static_cast<int>(notes.size());
        double length = s.bar_length;
        double swell = section == intro ? 0.7 + 0.1 * bar : 1.0;
        if (section == outro && bar >= 4) {
            if (bar > 4) break;
            // the last chord rings on and dies away slowly
            length = 3.5;
            release = 1.4;
        }
        voice_pad(m.music, m.verb, step_time(section, bar, 0), length, notes.data(), n, attack, release,
                  vel * swell, cutoff);
    }
}

// The chord an octave above the pads, cut into sixteenths by `gate` (1 plays, 0 rests).
void play_gated_chords(Mix &m, int section, double from, double to, const std::vector<int> &gate,
                       double vel, double cutoff)
{
    for (int bar = static_cast<int>(from); bar < to; bar++) {
        std::vector<int> notes = pad_notes(chord_at(section, bar));
        for (int &note : notes) note += 12;
        int n = static_cast<int>(notes.size());
        for (int step = 0; step < 16; step++) {
            if (!gate[step] || !in_range(bar, step, from, to)) continue;
            voice_pad(m.music, m.verb, step_time(section, bar, step), 0.55 * step_length(section),
                      notes.data(), n, 0.004, 0.03, vel * (step % 4 == 0 ? 1.0 : 0.8), cutoff);
        }
    }
}

void play_bass(Mix &m, int section, const std::vector<BassStep> &pattern, double from, double to,
               double vel)
{
    for (int bar = static_cast<int>(from); bar < to; bar++) {
        int root = bass_note(chord_at(section, bar));
        for (const BassStep &b : pattern) {
            if (!in_range(bar, b.step, from, to)) continue;
            double length = b.length * step_length(section) * 0.85;
            voice_bass(m.music, step_time(section, bar, b.step), length, root + b.octave,
                       vel * humanise(m, 0.06));
        }
    }
}

// One long note a bar on the chord's root, rising to the octave for the bar's last beat.
void play_held_bass(Mix &m, int section, int from_bar, int to_bar, double vel)
{
    for (int bar = from_bar; bar < to_bar; bar++) {
        int root = bass_note(chord_at(section, bar));
        double beat = music_sections[section].bar_length / 4;
        voice_bass_held(m.music, step_time(section, bar, 0), 3 * beat - 0.03, root, vel);
        voice_bass_held(m.music, step_time(section, bar, 12), beat - 0.03, root + 12, 0.8 * vel);
    }
}

// pattern: 0 up, 1 up and down, 2 down; `every` sixteenths between notes
void play_arp(Mix &m, int section, double from, double to, int pattern, int every,
              double vel_from, double vel_to, ArpVoice voice)
{
    int index = 0;
    for (int bar = static_cast<int>(from); bar < to; bar++) {
        std::vector<int> notes = arp_notes(chord_at(section, bar));
        int n = static_cast<int>(notes.size());
        for (int step = 0; step < 16; step += every, index++) {
            if (!in_range(bar, step, from, to)) continue;
            int i = index % (pattern == 1 ? 2 * n - 2 : n);
            int note = pattern == 0 ? notes[i] : pattern == 2 ? notes[n - 1 - i]
                                                              : notes[i < n ? i : 2 * n - 2 - i];
            double u = (bar - from + step / 16.0) / std::max(1.0, to - from);
            double vel = (vel_from + (vel_to - vel_from) * u) * (step % 4 == 0 ? 1.0 : 0.8);
            double when = step_time(section, bar, step), pan = index % 2 ? 0.35 : 0.65;
            if (voice == bell)
                voice_bell(m.music, m.verb, m.echo, when, note + 12, vel * humanise(m, 0.08), pan);
            else
                voice_pluck(m.music, m.verb, m.echo, when, note, vel * humanise(m, 0.08), pan);
        }
    }
}

void play_line(Mix &m, int section, const std::vector<Note> &line, double vel, const LeadTone &tone,
               int transpose)
{
    int previous = 0;
    for (const Note &n : line) {
        double when = step_time(section, n.bar, n.step);
        double length = n.length * step_length(section) * 0.92;
        voice_lead(m.lead, m.verb, m.echo, when, length, n.note + transpose, previous, vel, tone);
        previous = n.note + transpose;
    }
}

// Four on the floor.
void play_kicks(Mix &m, int section, double from, double to, double vel, double depth)
{
    for (int bar = static_cast<int>(from); bar < to; bar++)
        for (int beat = 0; beat < 4; beat++)
            if (in_range(bar, beat * 4, from, to))
                kick(m, step_time(section, bar, beat * 4), vel, depth, chord_at(section, bar));
}

// The snare on `pattern`, with a clap on its full-strength hits when `claps`.
void play_snares(Mix &m, int section, const std::vector<Hit> &pattern, double from, double to,
                 double vel, bool claps)
{
    for (int bar = static_cast<int>(from); bar < to; bar++)
        for (const Hit &h : pattern) {
            if (!in_range(bar, h.step, from, to)) continue;
            double when = step_time(section, bar, h.step);
            drum_snare(m.drums, m.verb, when, vel * h.vel * humanise(m, 0.05));
            if (claps && h.vel == 1) drum_clap(m.drums, m.verb, when, 0.8 * vel);
        }
}

// every: 2 for eighths on the off-beat, 1 for sixteenths; open hats on the off-beat eighths.
void play_hats(Mix &m, int section, double from, double to, int every, double vel, bool open)
{
    for (int bar = static_cast<int>(from); bar < to; bar++)
        for (int step = every == 2 ? 2 : 0; step < 16; step += every) {
            if (!in_range(bar, step, from, to)) continue;
            bool offbeat = step % 4 == 2;
            double v = vel * (offbeat ? 1.0 : step % 2 ? 0.45 : 0.65) * humanise(m, 0.1);
            drum_hat(m.drums, step_time(section, bar, step), v, open && offbeat);
        }
}

// The ride on every eighth, leaning on the off-beats.
void play_rides(Mix &m, int section, double from, double to, double vel)
{
    for (int bar = static_cast<int>(from); bar < to; bar++)
        for (int step = 0; step < 16; step += 2)
            if (in_range(bar, step, from, to))
                drum_ride(m.drums, m.verb, step_time(section, bar, step),
                          vel * (step % 4 == 2 ? 1.0 : 0.6) * humanise(m, 0.08));
}

// --- What builds towards a section change, in the bar before it.

// Sixteenths from `from_step`, growing louder; the last sixteenth is silent.
void snare_roll(Mix &m, int section, int bar, int from_step, double vel_from, double vel_to)
{
    for (int step = from_step; step < 15; step++) {
        double vel = vel_from + (vel_to - vel_from) * (step - from_step) / (14.0 - from_step);
        drum_snare(m.drums, m.verb, step_time(section, bar, step), vel);
    }
}

// Sixteenths down the toms from `from_step`, leaving the last sixteenth silent.
void tom_fill(Mix &m, int section, int bar, int from_step, double vel)
{
    const double pitches[] = {196, 165, 131, 110};
    for (int step = from_step, k = 0; step < 15; step++, k++) {
        double hz = pitches[k * 4 / (15 - from_step)];
        drum_tom(m.drums, m.verb, step_time(section, bar, step), vel * (0.75 + 0.25 * k / (14.0 - from_step)),
                 hz, 0.7 - 0.4 * k / (14.0 - from_step));
    }
}

// A noise riser over the section's last `bars`, ending on the next downbeat.
void play_riser(Mix &m, int section, double bars, double from_hz, double to_hz, double vel)
{
    const Section &s = music_sections[section];
    double end = s.start + s.bars * s.bar_length;
    voice_sweep(m.lead, m.verb, end - bars * s.bar_length, bars * s.bar_length, from_hz, to_hz, vel);
}

// The music and the lead close down over the section's last bar and open on the downbeat.
void filter_down(Mix &m, int section, double low_hz)
{
    const Section &s = music_sections[section];
    double end = s.start + s.bars * s.bar_length;
    m.filters.push_back({end - s.bar_length, end, low_hz});
}

void arrange(Mix &m)
{
    // intro: pads opening slowly, a drone, a sweep rising to the first downbeat, a distant arpeggio
    play_pads(m, intro, 1.6, 1.0, 0.5, 2200);
    voice_drone(m.music, 0.0, 10.05, 33, 0.22, 0.05);
    voice_sweep(m.lead, m.verb, 1.0, 9.0, 150, 9000, 0.55);
    play_arp(m, intro, 2, 5, 1, 2, 0.12, 0.35, pluck);

    // 10 s, part two: the beat and the bass enter
    accent(m, rise, 0.5, 0.5);
    play_pads(m, rise, 0.25, 0.35, 0.42, 1400);
    play_kicks(m, rise, 0, 9, 0.9, 0.5);
    play_hats(m, rise, 2, 9, 2, 0.3, false);
    play_snares(m, rise, backbeat, 4, 9, 0.55, false);
    play_bass(m, rise, bass_offbeat, 0, 9, 0.55);
    play_arp(m, rise, 4, 9, 0, 2, 0.3, 0.45, pluck);
    // the last bar drops the beat, the bass and the arpeggio: a snare roll and a riser
    snare_roll(m, rise, 9, 8, 0.1, 0.55);
    play_riser(m, rise, 1, 250, 3000, 0.45);

    // 29 s, part three: full groove with the lead
    accent(m, groove, 0.7, 0.6);
    play_pads(m, groove, 0.12, 0.3, 0.4, 4500);
    play_kicks(m, groove, 0, 11.75, 0.95, 0.6);
    play_hats(m, groove, 0, 11, 1, 0.42, true);
    play_snares(m, groove, backbeat_ghosts, 0, 11, 0.6, false);
    play_bass(m, groove, bass_groove, 0, 11.75, 0.6);
    play_arp(m, groove, 0, 11.75, 1, 1, 0.3, 0.3, pluck);
    play_line(m, groove, theme_a, 0.5, lead_bright, 0);
    // the last bar: hats and snare stop, the band closes down under a reversed cymbal, the
    // kick goes on
    filter_down(m, groove, 300);
    drum_reverse_crash(m.drums, m.verb, music_sections[turn].start, music_sections[groove].bar_length / 2, 0.8);

    // 52 s, part four: half time over a new chord progression; ride, held bass and
    // bells; the lead, now hollow, waits four bars
    accent(m, turn, 0.45, 0.7);
    drum_crash(m.drums, m.verb, step_time(turn, 8, 0), 0.4);
    play_pads(m, turn, 0.2, 0.4, 0.5, 3000);
    play_kicks(m, turn, 0, 11.75, 0.9, 0.55);
    play_snares(m, turn, half_time, 0, 11, 0.75, false);
    play_rides(m, turn, 0, 11, 0.4);
    play_held_bass(m, turn, 0, 11, 0.6);
    play_arp(m, turn, 0, 11, 2, 2, 0.3, 0.3, bell);
    play_line(m, turn, theme_b, 0.48, lead_hollow, 0);
    // the last bar: all but the pads, the lead and the kick drop out; a reversed cymbal draws
    // in the climax
    drum_reverse_crash(m.drums, m.verb, music_sections[climax].start, music_sections[turn].bar_length / 4, 0.8);

    // 75 s, part five: climax, faster: gated chords, claps on the backbeat,
    // sixteenth hats and bass, the lead doubled an octave down, crashes every two bars
    accent(m, climax, 0.65, 0.8);
    for (int bar = 2; bar < 6; bar += 2) drum_crash(m.drums, m.verb, step_time(climax, bar, 0), 0.55);
    play_pads(m, climax, 0.08, 0.3, 0.25, 3000);
    play_gated_chords(m, climax, 0, 5.5, trance_gate, 0.65, 5000);
    play_kicks(m, climax, 0, 5.5, 1.0, 0.7);
    play_hats(m, climax, 0, 5.5, 1, 0.5, true);
    play_snares(m, climax, backbeat_ghosts, 0, 5.5, 0.65, true);
    play_bass(m, climax, bass_climax, 0, 5.5, 0.62);
    play_arp(m, climax, 0, 5.5, 1, 1, 0.38, 0.45, pluck);
    play_line(m, climax, theme_climax, 0.5, lead_bright, 0);
    play_line(m, climax, theme_climax, 0.25, lead_bright, -12);
    // the last two beats: a fill down the toms and a riser
    tom_fill(m, climax, 5, 8, 0.7);
    play_riser(m, climax, 1, 300, 9000, 0.3);

    // 86 s, part six: outro, one bar of beat, then pads and a fading arpeggio into
    // the last chord
    accent(m, outro, 0.6, 0.7);
    play_pads(m, outro, 0.1, 0.6, 0.45, 2200);
    play_kicks(m, outro, 0, 1, 0.9, 0.5);
    kick(m, step_time(outro, 1, 0), 0.7, 0.4, chord_at(outro, 1));
    voice_bass(m.music, music_sections[outro].start, music_sections[outro].bar_length * 1.5, 33, 0.6);
    play_arp(m, outro, 0, 4, 1, 2, 0.4, 0.08, pluck);
    play_line(m, outro, theme_end, 0.4, lead_bright, 0);
    voice_drone(m.music, step_time(outro, 3, 0), 9.0, 33, 0.2, 4.0);
}

// Cutoff of the closing filter at `t`, or 0 where it is open; it falls exponentially to its low.
double filter_cutoff(const Mix &m, double t)
{
    for (const FilterDown &f : m.filters)
        if (t >= f.from && t < f.to) return 16000 * std::pow(f.low_hz / 16000, (t - f.from) / (f.to - f.from));
    return 0;
}
}

Bus score_render()
{
    Mix m{bus_make(music_length), bus_make(music_length), bus_make(music_length),
          bus_make(music_length), bus_make(music_length), {}, {}, {}, Rng{0x51e7a9u}};
    arrange(m);

    size_t frames = bus_frames(m.drums);
    // reverb and echo return unducked, beside the lead
    effect_reverb(m.verb, m.lead, 0.82, 0.35, 1.0);
    effect_echo(m.echo, m.lead, 3.0 / 16 * music_sections[groove].bar_length, 0.42, 0.55);
    std::vector<float> duck = effect_duck_curve(frames, m.kicks, m.depths);

    // Everything but the drums leaves 150 to 350 Hz to the kick, so the spectrum's band 5
    // follows the beat.
    Biquad carve_l = biquad_peak(232, 0.9, -10), carve_r = biquad_peak(232, 0.9, -10);
    Biquad air_l = biquad_high_shelf(9000, 0.7, 2), air_r = biquad_high_shelf(9000, 0.7, 2);
    // the closing filter, two poles twice, and how much of it is heard (it lets go in 10 ms)
    Svf close_l[2], close_r[2];
    double closed = 0;
    const double let_go = std::exp(-1.0 / (0.01 * music_rate));
    Bus &mix = m.drums;
    double fade_from = 101.0, fade_to = 103.8;
    for (size_t i = 0; i < frames; i++) {
        double t = static_cast<double>(i) / music_rate;
        double l = m.music.l[i] * duck[i] + m.lead.l[i];
        double r = m.music.r[i] * duck[i] + m.lead.r[i];
        double cutoff = filter_cutoff(m, t);
        if (cutoff > 0 && i % 16 == 0)
            for (int k = 0; k < 2; k++) {
                svf_tune(close_l[k], cutoff, 0.8);
                svf_tune(close_r[k], cutoff, 0.8);
            }
        closed = cutoff > 0 ? 1.0 : closed * let_go;
        if (closed > 1e-4) {
            double fl = svf_step(close_l[1], svf_step(close_l[0], l).low).low;
            double fr = svf_step(close_r[1], svf_step(close_r[0], r).low).low;
            l += (fl - l) * closed;
            r += (fr - r) * closed;
        }
        l = biquad_step(air_l, biquad_step(carve_l, l) + m.drums.l[i]);
        r = biquad_step(air_r, biquad_step(carve_r, r) + m.drums.r[i]);
        double fade = t < fade_from ? 1.0
                      : t >= fade_to ? 0.0
                                     : 0.5 + 0.5 * std::cos(pi * (t - fade_from) / (fade_to - fade_from));
        mix.l[i] = static_cast<float>(l * fade);
        mix.r[i] = static_cast<float>(r * fade);
    }
    return std::move(m.drums);
}
