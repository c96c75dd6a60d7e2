// The arrangement of "Quenvarde", in A minor: which instrument plays what, where, and the mix.
// Each section has a whole number of bars, so every section change falls on a downbeat at the
// show's window times; the climax runs at a faster tempo.
#include "music.h"

#include <algorithm>
#include <cmath>

const Section music_sections[music_section_count] = {
    {0.0, 5, 2.0, nullptr},                 // intro: pad and a rising sweep (120 BPM)
    {10.0, 10, 1.9, "part two"},            // the beat and the bass enter
    {29.0, 12, 23.0 / 12, "part three"},    // full groove with the lead
    {52.0, 12, 23.0 / 12, "part four"},     // a new chord progression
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
const std::vector<BassStep> bass_rolling = {{2, 2, 0}, {4, 1, 12}, {6, 2, 0}, {8, 1, 0},
                                           {10, 2, 0}, {12, 1, 12}, {14, 2, 0}};
const std::vector<BassStep> bass_climax = {
    {1, 1, 0}, {2, 1, 0}, {3, 1, 12}, {5, 1, 0}, {6, 1, 0}, {7, 1, 12},
    {9, 1, 0}, {10, 1, 0}, {11, 1, 12}, {13, 1, 0}, {14, 1, 0}, {15, 1, 12}};

struct Mix {
    Bus drums, music, lead, verb, echo;
    std::vector<double> kicks, depths;
    Rng feel;
};

double step_time(int section, int bar, double step)
{
    return music_beat_time(section, bar * 4 + step / 4);
}

double step_length(int section)
{
    return music_sections[section].bar_length / 16;
}

const Chord &chord_at(int section, int bar)
{
    return progressions[section][bar];
}

// The last two sixteenths before the next section are left to the pad and the riser.
bool in_break(int section, int bar, int step)
{
    return section < outro && bar == music_sections[section].bars - 1 && step >= 14;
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

void play_pads(Mix &m, int section, double attack, double release, double vel)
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
                  vel * swell);
    }
}

void play_bass(Mix &m, int section, const std::vector<BassStep> &pattern, int from_bar,
               int to_bar, double vel)
{
    for (int bar = from_bar; bar < to_bar; bar++) {
        int root = bass_note(chord_at(section, bar));
        for (const BassStep &b : pattern) {
            if (in_break(section, bar, b.step)) continue;
            double length = b.length * step_length(section) * 0.85;
            voice_bass(m.music, step_time(section, bar, b.step), length, root + b.octave,
                       vel * humanise(m, 0.06));
        }
    }
}

// pattern: 0 up, 1 up and down, 2 down; `every` sixteenths between notes
void play_arp(Mix &m, int section, int from_bar, int to_bar, int pattern, int every,
              double vel_from, double vel_to)
{
    int index = 0;
    for (int bar = from_bar; bar < to_bar; bar++) {
        std::vector<int> notes = arp_notes(chord_at(section, bar));
        int n = static_cast<int>(notes.size());
        for (int step = 0; step < 16; step += every, index++) {
            if (in_break(section, bar, step)) continue;
            int i = index % (pattern == 1 ? 2 * n - 2 : n);
            int note = pattern == 0 ? notes[i] : pattern == 2 ? notes[n - 1 - i]
                                                              : notes[i < n ? i : 2 * n - 2 - i];
            double u = (bar - from_bar + step / 16.0) / std::max(1, to_bar - from_bar);
            double vel = (vel_from + (vel_to - vel_from) * u) * (step % 4 == 0 ? 1.0 : 0.8);
            voice_pluck(m.music, m.verb, m.echo, step_time(section, bar, step), note,
                        vel * humanise(m, 0.08), index % 2 ? 0.35 : 0.65);
        }
    }
}

void play_line(Mix &m, int section, const std::vector<Note> &line, double vel)
{
    int previous = 0;
    for (const Note &n : line) {
        double when = step_time(section, n.bar, n.step);
        double length = n.length * step_length(section) * 0.92;
        voice_lead(m.lead, m.verb, m.echo, when, length, n.note, previous, vel);
        previous = n.note;
    }
}

// Four on the floor from from_bar; in the closing bar the last beat is left for the fill.
void play_kicks(Mix &m, int section, int from_bar, int to_bar, double vel, double depth)
{
    for (int bar = from_bar; bar < to_bar; bar++)
        for (int beat = 0; beat < 4; beat++) {
            if (section < outro && bar == music_sections[section].bars - 1 && beat == 3) continue;
            kick(m, step_time(section, bar, beat * 4), vel, depth, chord_at(section, bar));
        }
}

void play_snares(Mix &m, int section, int from_bar, int to_bar, double vel, bool ghosts)
{
    for (int bar = from_bar; bar < to_bar; bar++) {
        bool last = section < outro && bar == music_sections[section].bars - 1;
        for (int step = 0; step < 16; step++) {
            if (in_break(section, bar, step)) continue;
            double v = 0;
            if (last && step >= 8) v = vel * (0.35 + 0.65 * (step - 8) / 5.0);   // the fill
            else if (step == 4 || step == 12) v = vel;
            else if (ghosts && (step == 7 || step == 14)) v = vel * 0.22;
            if (v > 0) drum_snare(m.drums, m.verb, step_time(section, bar, step), v * humanise(m, 0.05));
        }
    }
}

// every: 2 for eighths on the off-beat, 1 for sixteenths; open hats on the off-beat eighths.
void play_hats(Mix &m, int section, int from_bar, int to_bar, int every, double vel, bool open)
{
    for (int bar = from_bar; bar < to_bar; bar++)
        for (int step = every == 2 ? 2 : 0; step < 16; step += every) {
            if (in_break(section, bar, step)) continue;
            bool offbeat = step % 4 == 2;
            double v = vel * (offbeat ? 1.0 : step % 2 ? 0.45 : 0.65) * humanise(m, 0.1);
            drum_hat(m.drums, step_time(section, bar, step), v, open && offbeat);
        }
}

// The riser that leads into the next section, ending on its downbeat.
void play_riser(Mix &m, int section, double bars, double vel)
{
    const Section &s = music_sections[section];
    double end = s.start + s.bars * s.bar_length;
    voice_sweep(m.lead, m.verb, end - bars * s.bar_length, bars * s.bar_length, 300, 9000, 0.6 * vel);
}

void arrange(Mix &m)
{
    // intro: pads opening slowly, a drone, a sweep rising to the first downbeat, a distant arpeggio
    play_pads(m, intro, 1.6, 1.0, 0.5);
    voice_drone(m.music, 0.0, 10.05, 33, 0.22, 0.05);
    voice_sweep(m.lead, m.verb, 1.0, 9.0, 150, 9000, 0.55);
    play_arp(m, intro, 2, 5, 1, 2, 0.12, 0.35);

    // the beat and the bass enter
    drum_crash(m.drums, m.verb, music_sections[rise].start, 0.5);
    play_pads(m, rise, 0.25, 0.35, 0.42);
    play_kicks(m, rise, 0, 10, 0.9, 0.5);
    play_hats(m, rise, 2, 10, 2, 0.35, false);
    play_snares(m, rise, 4, 10, 0.55, false);
    play_bass(m, rise, bass_offbeat, 0, 10, 0.55);
    play_arp(m, rise, 4, 10, 0, 2, 0.3, 0.45);
    play_riser(m, rise, 2, 0.45);

    // full groove with the lead
    drum_crash(m.drums, m.verb, music_sections[groove].start, 0.55);
    play_pads(m, groove, 0.12, 0.3, 0.4);
    play_kicks(m, groove, 0, 12, 0.95, 0.6);
    play_hats(m, groove, 0, 12, 1, 0.32, true);
    play_snares(m, groove, 0, 12, 0.6, true);
    play_bass(m, groove, bass_groove, 0, 12, 0.6);
    play_arp(m, groove, 0, 12, 1, 1, 0.3, 0.3);
    play_line(m, groove, theme_a, 0.5);
    play_riser(m, groove, 2, 0.4);

    // a new chord progression; the lead waits four bars
    drum_crash(m.drums, m.verb, music_sections[turn].start, 0.55);
    drum_crash(m.drums, m.verb, step_time(turn, 8, 0), 0.4);
    play_pads(m, turn, 0.2, 0.4, 0.45);
    play_kicks(m, turn, 0, 12, 0.95, 0.6);
    play_hats(m, turn, 0, 12, 2, 0.36, true);
    play_snares(m, turn, 0, 12, 0.6, false);
    play_bass(m, turn, bass_rolling, 0, 12, 0.6);
    play_arp(m, turn, 0, 12, 2, 2, 0.4, 0.4);
    play_line(m, turn, theme_b, 0.48);
    play_riser(m, turn, 2, 0.45);

    // climax: faster, sixteenth hats and bass, crashes every two bars
    for (int bar = 0; bar < 6; bar += 2) drum_crash(m.drums, m.verb, step_time(climax, bar, 0), 0.55);
    play_pads(m, climax, 0.08, 0.3, 0.5);
    play_kicks(m, climax, 0, 6, 1.0, 0.7);
    play_hats(m, climax, 0, 6, 1, 0.4, true);
    play_snares(m, climax, 0, 6, 0.65, true);
    play_bass(m, climax, bass_climax, 0, 6, 0.62);
    play_arp(m, climax, 0, 6, 1, 1, 0.38, 0.45);
    play_line(m, climax, theme_climax, 0.5);
    play_riser(m, climax, 1, 0.5);

    // outro: one bar of beat, then pads and a fading arpeggio into the last chord
    drum_crash(m.drums, m.verb, music_sections[outro].start, 0.6);
    play_pads(m, outro, 0.1, 0.6, 0.45);
    play_kicks(m, outro, 0, 1, 0.9, 0.5);
    kick(m, step_time(outro, 1, 0), 0.7, 0.4, chord_at(outro, 1));
    voice_bass(m.music, music_sections[outro].start, music_sections[outro].bar_length * 1.5, 33, 0.6);
    play_arp(m, outro, 0, 4, 1, 2, 0.4, 0.08);
    play_line(m, outro, theme_end, 0.4);
    voice_drone(m.music, step_time(outro, 3, 0), 9.0, 33, 0.2, 4.0);
}
}

Bus score_render()
{
    Mix m{bus_make(music_length), bus_make(music_length), bus_make(music_length),
          bus_make(music_length), bus_make(music_length), {}, {}, Rng{0x51e7a9u}};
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
    Bus &mix = m.drums;
    double fade_from = 101.0, fade_to = 103.8;
    for (size_t i = 0; i < frames; i++) {
        double t = static_cast<double>(i) / music_rate;
        double l = m.music.l[i] * duck[i] + m.lead.l[i];
        double r = m.music.r[i] * duck[i] + m.lead.r[i];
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
