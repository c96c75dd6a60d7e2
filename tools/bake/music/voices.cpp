// Pitched instruments: bass (plucked and held), pad, pluck and bell (the arpeggios), lead, noise
// sweep and drone.
#include "music.h"

#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;
// Cutoffs are worked out only when i is a multiple of this. A Decay stepped at those moments is
// made with its time divided by retune_every, since it advances once where a per-sample one
// advances sixteen times. Changing this number leaves the sweep times as they are, but moving a
// decay_step in or out of such a block needs the division changed too.
constexpr int retune_every = 16;   // filter cutoffs move in steps of this many samples

// Turns a pitch offset into a frequency ratio: 1200 cents are an octave, so 1200 gives 2, 0 gives
// 1 and -1200 gives 0.5.
double cents(double c)
{
    return std::pow(2.0, c / 1200.0);
}

// Mixes on top of what the bus already holds. Frames past the end are dropped, so a voice may ring
// beyond the end of the music. The one check on l covers r as well, which relies on both being the
// same length.
void add(Bus &out, size_t at, double l, double r)
{
    if (at < out.l.size()) {
        out.l[at] += static_cast<float>(l);
        out.r[at] += static_cast<float>(r);
    }
}

// Holds 1 for `length` seconds, then falls as exp(-t / release).
struct Release {
    // Counted in samples from the start of the note, like the i given to release_step.
    size_t hold;
    Decay fall;
};

Release release_make(double length, double release)
{
    return {frame_at(length), decay_make(release)};
}

// Call it once for each sample, with i rising from 0. The fall is left untouched during the hold,
// so it starts from its full value at the moment the note is let go.
double release_step(Release &r, size_t i)
{
    return i < r.hold ? 1.0 : decay_step(r.fall);
}


// The bass's sound before its envelope: two saws detuned apart through a four-pole low-pass,
// over a sine at the note.
struct BassTone {
    // Phases count in cycles, and the increments below in cycles per sample. p2 has no default:
    // bass_tone_make sets it, so that the two saws don't start in step.
    double p1 = 0, p2, sub = 0;
    double inc_low, inc_high, inc_sub;
    Svf a, b;
};

BassTone bass_tone_make(int note, double detune_cents, double second_phase)
{
    BassTone t;
    double hz = midi_hz(note);
    t.p2 = second_phase;
    t.inc_low = hz * cents(-detune_cents) / music_rate;
    t.inc_high = hz * cents(detune_cents) / music_rate;
    t.inc_sub = hz / music_rate;
    return t;
}

// Only the first stage takes the caller's q; the second stays at 0.6, so resonance is shaped in
// one place.
void bass_tone_tune(BassTone &t, double cutoff, double q)
{
    svf_tune(t.a, cutoff, q);
    svf_tune(t.b, cutoff, 0.6);
}

double bass_tone_step(BassTone &t)
{
    double x = 0.5 * (saw_step(t.p1, t.inc_low) + saw_step(t.p2, t.inc_high));
    // The sine is added after the filters, so the note keeps its fundamental however low the
    // cutoff goes.
    x = svf_step(t.b, svf_step(t.a, x).low).low + 0.8 * std::sin(2 * pi * t.sub);
    t.sub += t.inc_sub;
    // One subtraction is enough while inc_sub is below 1, that is, for a note below the sample
    // rate.
    if (t.sub >= 1) t.sub -= 1;
    return x;
}
}

void voice_bass(Bus &out, double when, double length, int note, double vel)
{
    size_t start = frame_at(when);
    // The extra 0.12 s is almost five release times of 0.025 s, by which the level is under 1
    // percent.
    size_t n = frame_at(length + 0.12);
    BassTone tone = bass_tone_make(note, 7, 0.37);
    Decay sweep = decay_make(0.09 / retune_every), rise = decay_make(0.003);
    Release end = release_make(length, 0.025);
    for (size_t i = 0; i < n; i++) {
        // At vel 1 the cutoff drops from 1040 towards 140 Hz; at vel 0.5 it starts from 590. A
        // harder note is thus brighter as well as louder.
        if (i % retune_every == 0) bass_tone_tune(tone, 140 + 900 * vel * decay_step(sweep), 1.1);
        // One minus a decay climbs from 0 to 1, which spares the note a click at its start.
        double x = bass_tone_step(tone) * (1 - decay_step(rise)) * release_step(end, i) * vel;
        add(out, start + i, x, x);
    }
}

// A held bass note: widely detuned saws behind a low filter that opens slowly and breathes, so
// the note moves while it lasts.
void voice_bass_held(Bus &out, double when, double length, int note, double vel)
{
    size_t start = frame_at(when);
    size_t n = frame_at(length + 0.4);
    BassTone tone = bass_tone_make(note, 14, 0.61);
    Decay rise = decay_make(0.012);
    Release end = release_make(length, 0.08);
    for (size_t i = 0; i < n; i++) {
        if (i % retune_every == 0) {
            double t = static_cast<double>(i) / music_rate;
            // The cutoff heads from 90 to 170 Hz, about 63 percent of the way after half a second,
            // with a wobble of 25 Hz either side, so it stays within 65 to 195.
            bass_tone_tune(tone, 90 + 80 * (1 - std::exp(-t / 0.5)) + 25 * std::sin(2 * pi * 0.9 * t), 0.9);
        }
        double x = bass_tone_step(tone) * (1 - decay_step(rise)) * release_step(end, i) * vel;
        add(out, start + i, x, x);
    }
}

// Plays a chord with three detuned saws for each note, spread from left to right, through one
// filter per channel. Needs at least one note, since the gain divides by the root of the number of
// saws.
void voice_pad(Bus &out, Bus &verb, double when, double length, const int *notes, int count,
               double attack, double release, double vel, double cutoff)
{
    constexpr int spread = 3;
    constexpr double detune[spread] = {-11, 0, 11};
    constexpr double pan_left[spread] = {0.85, 0.5, 0.15};
    size_t start = frame_at(when);
    size_t n = frame_at(length + release * 5);
    size_t fade = frame_at(0.05);
    double phase[8][spread], inc[8][spread];
    // Seeding from the start frame gives the same phases on every bake, while chords at different
    // times get different ones.
    Rng rng{static_cast<uint32_t>(frame_at(when)) * 747796405u + 1};
    // The phase tables hold eight notes, so further ones are left out. This has to come before the
    // loops and the gain, which use count.
    if (count > 8) count = 8;
    for (int k = 0; k < count; k++)
        for (int s = 0; s < spread; s++) {
            phase[k][s] = 0.5 + 0.5 * rng_noise(rng);
            // Each later note is also tuned 2 cents higher, so the beating differs between notes:
            // the fourth has its saws at -5, 6 and 17 cents.
            inc[k][s] = midi_hz(notes[k]) * cents(detune[s] + 2.0 * k) / music_rate;
        }
    Svf fl, fr;
    // Saws at unrelated phases add up in power, not amplitude, so the root keeps chords of
    // different sizes about equally loud. Four notes make 12 saws and a gain of 0.29 times vel.
    double gain = vel / std::sqrt(static_cast<double>(count * spread));
    Release end = release_make(length, release);
    for (size_t i = 0; i < n; i++) {
        double t = static_cast<double>(i) / music_rate;
        // A quarter of a sine, from 0 to 1 over the attack. With an attack of 0 the test fails at
        // once and nothing is divided by it.
        double rise = t < attack ? std::sin(0.5 * pi * t / attack) : 1.0;
        if (i % retune_every == 0) {
            double now = cutoff * (0.32 + 0.68 * rise) + 400 * std::sin(2 * pi * 0.23 * t);
            svf_tune(fl, now, 0.8);
            svf_tune(fr, now * 1.03, 0.8);
        }
        double l = 0, r = 0;
        for (int k = 0; k < count; k++)
            for (int s = 0; s < spread; s++) {
                double x = saw_step(phase[k][s], inc[k][s]);
                l += x * pan_left[s];
                r += x * (1 - pan_left[s]);
            }
        double env = rise * release_step(end, i) * gain;
        // After five release times a little of the sound is left; the last 0.05 s are also drawn
        // down in a straight line so that it doesn't stop with a step.
        if (n - i < fade) env *= static_cast<double>(n - i) / fade;
        l = svf_step(fl, l).low * env;
        r = svf_step(fr, r).low * env;
        add(out, start + i, l, r);
        add(verb, start + i, 0.45 * l, 0.45 * r);
    }
}

void voice_pluck(Bus &out, Bus &verb, Bus &echo, double when, int note, double vel, double pan)
{
    size_t start = frame_at(when);
    size_t n = frame_at(0.7);
    double inc = midi_hz(note) / music_rate;
    // Both saws run at the same increment and so stay half a cycle apart, which makes their
    // difference a square wave. The mix below is saw with some square in it.
    double p1 = 0, p2 = 0.5;
    Svf f;
    Decay sweep = decay_make(0.055 / retune_every), rise = decay_make(0.001), fall = decay_make(0.15);
    for (size_t i = 0; i < n; i++) {
        if (i % retune_every == 0) svf_tune(f, 450 + 4200 * vel * decay_step(sweep), 1.6);
        double a = saw_step(p1, inc);
        double b = saw_step(p2, inc);
        double x = 0.6 * a + 0.4 * (a - b);
        x = svf_step(f, x).low * (1 - decay_step(rise)) * decay_step(fall) * vel;
        // Pan runs from 0 for left to 1 for right. The sends below use the panned signal, so
        // reverb and echo keep the note's place.
        double l = x * (1 - pan), r = x * pan;
        add(out, start + i, l, r);
        add(verb, start + i, 0.25 * l, 0.25 * r);
        add(echo, start + i, 0.4 * l, 0.4 * r);
    }
}

// A glassy bell: a sine carrier phase-modulated at three times its pitch, the modulation
// fading faster than the note, so the ping softens into a near-pure tone.
void voice_bell(Bus &out, Bus &verb, Bus &echo, double when, int note, double vel, double pan)
{
    size_t start = frame_at(when);
    size_t n = frame_at(1.6);
    double hz = midi_hz(note);
    Decay rise = decay_make(0.0015), index_env = decay_make(0.12), fall = decay_make(0.45);
    for (size_t i = 0; i < n; i++) {
        double t = static_cast<double>(i) / music_rate;
        // The depth of modulation falls from 1.05 to 0.15 radians, which leaves a trace of
        // overtones in the tail.
        double index = 0.15 + 0.9 * decay_step(index_env);
        double x = std::sin(2 * pi * hz * t + index * std::sin(6 * pi * hz * t));
        x *= (1 - decay_step(rise)) * decay_step(fall) * vel;
        double l = x * (1 - pan), r = x * pan;
        add(out, start + i, l, r);
        add(verb, start + i, 0.35 * l, 0.35 * r);
        add(echo, start + i, 0.45 * l, 0.45 * r);
    }
}

void voice_lead(Bus &out, Bus &verb, Bus &echo, double when, double length, int note,
                int previous_note, double vel, const LeadTone &tone)
{
    size_t start = frame_at(when);
    double release = 0.12;
    size_t n = frame_at(length + release * 6);
    // A previous_note of 0 or less means there is nothing to glide from, and the pitch starts on
    // the note itself.
    double from = previous_note > 0 ? previous_note : note;
    double p1 = 0, p2 = 0.25, p3 = 0.1, p4 = 0.6;
    Svf f;
    Decay glide = decay_make(0.035 / retune_every), sweep = decay_make(0.18 / retune_every),
          rise = decay_make(0.008);
    Release end = release_make(length, release);
    const double flat = cents(-8), sharp = cents(8);
    // Set on the first pass of the loop, since i = 0 is a retuning step, before any saw uses it.
    double inc = 0;
    for (size_t i = 0; i < n; i++) {
        if (i % retune_every == 0) {
            // pitch moves in the same steps as the filter: glide, then a vibrato that fades in
            double t = static_cast<double>(i) / music_rate;
            double depth = t < 0.25 ? 0 : 0.16 * (1 - std::exp(-(t - 0.25) / 0.3));
            // Pitch is in semitones, so fractions are fine. From 60 to 64 it starts at 60 and is
            // near 62.5 after 0.035 s. The vibrato waits 0.25 s, then grows towards 0.16 of a
            // semitone.
            double pitch = note + (from - note) * decay_step(glide) + depth * std::sin(2 * pi * 5.4 * t);
            inc = midi_hz(pitch) / music_rate;
            svf_tune(f, tone.cutoff + tone.sweep * decay_step(sweep), 0.9);
        }
        double a = saw_step(p1, inc * flat);
        double b = saw_step(p2, inc * sharp);
        double sq = saw_step(p3, inc) - saw_step(p4, inc);
        double x = svf_step(f, tone.saw * (a + b) + tone.square * sq).low;
        double env = (1 - decay_step(rise)) * release_step(end, i) * vel;
        // The difference of the detuned saws goes into left and right with opposite signs: it
        // widens the sound, yet cancels when the channels are summed.
        double wide = tone.saw * 0.2 * (a - b);
        double l = (0.55 * x + wide) * env, r = (0.55 * x - wide) * env;
        add(out, start + i, l, r);
        add(verb, start + i, 0.35 * l, 0.35 * r);
        add(echo, start + i, 0.3 * l, 0.3 * r);
    }
}

// Filtered noise whose band climbs from from_hz to to_hz and swells, cut off at the end.
void voice_sweep(Bus &out, Bus &verb, double when, double length, double from_hz, double to_hz,
                 double vel)
{
    size_t start = frame_at(when);
    size_t n = frame_at(length);
    // Different multipliers and offsets give each channel its own noise, which makes the sweep
    // wide.
    Rng left{static_cast<uint32_t>(start) * 2246822519u + 3}, right{static_cast<uint32_t>(start) * 3266489917u + 5};
    Svf fl, fr;
    for (size_t i = 0; i < n; i++) {
        double u = static_cast<double>(i) / static_cast<double>(n);
        if (i % retune_every == 0) {
            // Climbs by equal ratios in equal times, as pitch is heard: from 200 to 3200 Hz it
            // passes 800 halfway.
            double cutoff = from_hz * std::pow(to_hz / from_hz, u);
            svf_tune(fl, cutoff, 2.2);
            svf_tune(fr, cutoff * 1.02, 2.2);
        }
        double tail = std::fmin(1.0, static_cast<double>(n - i) / (0.004 * music_rate));
        // The square keeps the swell late: a quarter of the level at the halfway point. The tail
        // closes it over the last 4 ms.
        double env = u * u * tail * vel;
        double l = svf_step(fl, rng_noise(left)).band * env;
        double r = svf_step(fr, rng_noise(right)).band * env;
        add(out, start + i, l, r);
        add(verb, start + i, 0.3 * l, 0.3 * r);
    }
}

void voice_drone(Bus &out, double when, double length, int note, double vel, double fade_out)
{
    size_t start = frame_at(when);
    size_t n = frame_at(length);
    double hz = midi_hz(note);
    for (size_t i = 0; i < n; i++) {
        double t = static_cast<double>(i) / music_rate;
        // Rises over 3 s and falls over the last fade_out seconds. A drone shorter than the two
        // together never reaches vel.
        double env = std::fmin(1.0, t / 3.0) * std::fmin(1.0, (length - t) / fade_out) * vel;
        double x = (std::sin(2 * pi * hz * t) + 0.25 * std::sin(4 * pi * hz * t)) * env;
        add(out, start + i, x, x);
    }
}
