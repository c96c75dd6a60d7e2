// The show's soundtrack, made by our own synthesizer and sequencer and encoded as Ogg Vorbis.
// Everything is rendered offline into stereo buses of floats at music_rate, then mixed,
// brought to its loudness, limited and encoded. No state outlives a call except the buses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int music_rate = 44100;
constexpr double music_length = 105.0;              // seconds in the file
constexpr double music_loudness = -14.0;            // LUFS, integrated
constexpr double music_ceiling = -2.0;              // dBFS, sample peak after the limiter
constexpr double music_peak_limit = -1.5;           // dBFS, largest sample after decoding
constexpr unsigned music_serial = 0x56544e4c;       // fixed Ogg stream serial number

struct Bus {
    std::vector<float> l, r;
};

// One section of the arrangement: whole bars from `start`, each `bar_length` seconds long.
struct Section {
    double start;
    int bars;
    double bar_length;
    const char *sync_name;   // the SYNCPOINT name, or null for the opening section
};

constexpr int music_section_count = 6;
extern const Section music_sections[music_section_count];

// Seconds at `beat` quarter notes into section `section` (beats may be fractional).
double music_beat_time(int section, double beat);

// --- dsp.cpp: building blocks
struct Rng {
    uint32_t state;
};
float rng_noise(Rng &rng);   // uniform in [-1, 1)

// Topology-preserving state-variable filter; set with svf_tune, run with svf_step.
struct Svf {
    double g = 0, k = 1, a1 = 0, a2 = 0, a3 = 0;
    double ic1 = 0, ic2 = 0;
};
struct SvfOut {
    double low, band, high;
};
void svf_tune(Svf &f, double cutoff, double q);
SvfOut svf_step(Svf &f, double x);

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
};
Biquad biquad_peak(double freq, double q, double gain_db);
Biquad biquad_highpass(double freq, double q);
Biquad biquad_high_shelf(double freq, double q, double gain_db);
double biquad_step(Biquad &f, double x);

// exp(-t / seconds) sample by sample, by multiplication.
struct Decay {
    double value, factor;
};
Decay decay_make(double seconds);
inline double decay_step(Decay &d)
{
    double v = d.value;
    d.value *= d.factor;
    return v;
}

// Band-limited sawtooth (polyBLEP); phase in [0, 1), advanced by inc cycles per sample.
double saw_step(double &phase, double inc);
double midi_hz(double note);

Bus bus_make(double seconds);
size_t bus_frames(const Bus &bus);
inline size_t frame_at(double seconds) { return static_cast<size_t>(seconds * music_rate + 0.5); }

// --- drums.cpp: one hit each, added at `when` with velocity `vel`
// The kick carries a short tuned knock at knock_hz, meant to sit near 215 Hz.
void drum_kick(Bus &out, double when, double vel, double knock_hz);
void drum_snare(Bus &out, Bus &verb, double when, double vel);
void drum_hat(Bus &out, double when, double vel, bool open);
void drum_crash(Bus &out, Bus &verb, double when, double vel);
void drum_impact(Bus &out, Bus &verb, double when, double vel);
void drum_clap(Bus &out, Bus &verb, double when, double vel);
void drum_ride(Bus &out, Bus &verb, double when, double vel);
void drum_tom(Bus &out, Bus &verb, double when, double vel, double hz, double pan);
// Swells for `length` seconds and stops at `end`.
void drum_reverse_crash(Bus &out, Bus &verb, double end, double length, double vel);

// --- voices.cpp: pitched instruments
void voice_bass(Bus &out, double when, double length, int note, double vel);
void voice_bass_held(Bus &out, double when, double length, int note, double vel);
// The pad's filter opens with its attack to `cutoff` Hz and drifts slowly around it.
void voice_pad(Bus &out, Bus &verb, double when, double length, const int *notes, int count,
               double attack, double release, double vel, double cutoff);
void voice_pluck(Bus &out, Bus &verb, Bus &echo, double when, int note, double vel, double pan);
void voice_bell(Bus &out, Bus &verb, Bus &echo, double when, int note, double vel, double pan);
// The lead's colour: how much of the detuned saws and of the square, and its filter, which
// opens by `sweep` Hz at each note and settles at `cutoff`.
struct LeadTone {
    double saw, square, cutoff, sweep;
};
void voice_lead(Bus &out, Bus &verb, Bus &echo, double when, double length, int note,
                int previous_note, double vel, const LeadTone &tone);
void voice_sweep(Bus &out, Bus &verb, double when, double length, double from_hz, double to_hz,
                 double vel);
// A soft sine drone that fades in over 3 s and out over its last `fade_out` seconds.
void voice_drone(Bus &out, double when, double length, int note, double vel, double fade_out);

// --- effects.cpp: reverb, echo, sidechain
void effect_reverb(const Bus &send, Bus &out, double room, double damp, double wet);
void effect_echo(const Bus &send, Bus &out, double delay, double feedback, double wet);
// Gain curve that dips after each kick time by `depth` (per kick) and recovers.
std::vector<float> effect_duck_curve(size_t frames, const std::vector<double> &kicks,
                                     const std::vector<double> &depths);

// --- score.cpp: the arrangement, rendered into its buses and mixed to one stereo bus
Bus score_render();

// --- master.cpp: loudness meter and limiter
double master_loudness(const Bus &bus);   // integrated loudness in LUFS (gated, K-weighted)
double master_peak(const Bus &bus);       // largest absolute sample
void master_limit(Bus &bus, double ceiling);
// Gain to the target loudness under `ceiling_db` (dBFS), limiting the peaks.
void master_finish(Bus &bus, double ceiling_db);

// --- encode.cpp
struct SyncPoint {
    int milliseconds;
    std::string name;
};
std::vector<SyncPoint> music_sync_points();
// The bus as an Ogg Vorbis file in memory; empty when the encoder refuses its settings.
std::string encode_ogg(const Bus &bus);
// Largest absolute sample of the decoded file, or -1 when it cannot be decoded.
double decoded_peak(const std::string &ogg);
