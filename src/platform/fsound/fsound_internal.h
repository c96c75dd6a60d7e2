// Inside the FSOUND layer: the layer's record, the stream record, and the procedures that the
// shared files and the output backends call on one another. Not for the show.
#pragma once

#include <SDL2/SDL_audio.h>
#include <vorbis/vorbisfile.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "fsound.h"

struct FsoundSyncPoint {
    int64_t frame;  // output frames from the start of the music
    std::string name;
};

// From this timeline frame on, the stream is heard at this song position (output frames).
struct FsoundSegment {
    int64_t timeline;
    int64_t song;
};

struct FSOUND_STREAM {
    // The compressed data, and the part of it that holds audio (after the header pages).
    const unsigned char *data = nullptr;
    int64_t size = 0;
    int64_t read_at = 0;
    int64_t audio_start = 0;
    std::vector<unsigned char> owned;  // the file's bytes when opened by name

    OggVorbis_File vorbis{};
    int source_rate = 0;
    int source_channels = 0;
    int64_t source_frames = 0;
    int output_rate = 0;
    int64_t length_frames = 0;  // at the output rate
    SDL_AudioStream *convert = nullptr;
    bool input_ended = false;
    std::vector<float> decoded;

    std::vector<FsoundSyncPoint> sync_points;  // by frame
    size_t next_sync = 0;

    bool loop = false;
    bool playing = false;
    int channel = -1;
    int volume = 255;
    int64_t mix_position = 0;  // song position of the next frame to mix
    int64_t frames_since_start = 0;
    std::vector<FsoundSegment> heard;  // empty until played

    FSOUND_STREAMCALLBACK end_callback = nullptr;
    void *end_user = nullptr;
    FSOUND_STREAMCALLBACK sync_callback = nullptr;
    void *sync_user = nullptr;
};

// A callback the mix reached: the end of the music, or the stream's sync point `sync`.
struct FsoundEvent {
    FSOUND_STREAM *stream;
    bool end;
    size_t sync;
};

// What an output says of the timeline frame being heard at a moment `at` (seconds since the
// clock's base): `offset` is that frame minus `at` times the rate.
struct FsoundHeardReport {
    double at;
    double offset;
};

// The last few values of one measure of the program's frames, for their median.
struct FsoundRecent {
    std::array<double, 15> values{};
    int count = 0;
    int next = 0;
};

// When the program reads the play time, and how long after its last read in a frame that frame
// is seen: the first read of the next frame, as a program draws, then swaps, then begins again.
struct FsoundFrameTimes {
    double last_read = -1.0;
    double frame_start = -1.0;  // first read of the frame being drawn
    int reads = 0;              // reads taken as the frame being drawn
    FsoundRecent delays;        // last read of a frame to the first of the next
    FsoundRecent periods;       // first read to first read
};

// The play clock. Unclocked (offline): what is heard lags what was handed by `lag` frames.
// Clocked (a device): the heard frame runs with the monotonic clock along the output's reports;
// the play time the program reads is then the music heard when its frame will be seen.
struct FsoundClock {
    int lag = 0;
    bool clocked = false;
    // Whether every pull says that the output then still held `lag` frames (a bound): outputs
    // that measure what is heard say so through fsound_clock_measured instead.
    bool pulls_bound = false;
    // Nothing is heard (the stand-in plays): the clock runs on past what was handed, so that a
    // stand-in held up for a moment does not hold the play time.
    bool silent = false;
    double base = 0.0;  // monotonic seconds at FSOUND_Init
    // From pulls (the output asks for more when it holds `lag` frames: late pulls lag more),
    // and from the output's own measures; most recent last.
    std::vector<FsoundHeardReport> bounds, measured;
    double last_pull_at = -1e300;
    int64_t last_heard = 0;
    int64_t last_seen = 0;
    FsoundFrameTimes frames;
    double screen_delay = 0.0;   // seconds the screen shows a frame after its swap, as last asked
    double picture_later = 0.0;  // VANTREL_AV_OFFSET_MS, in seconds
};

struct FsoundState {
    // `gate` is held by whoever mixes, through the callbacks it fires, and by whoever frees a
    // stream (recursive, so that a callback may close its stream); `lock` guards every field
    // below. Always take gate before lock.
    std::recursive_mutex gate;
    std::mutex lock;
    bool firing = false;

    bool initialised = false;
    bool exit_hook = false;
    int rate = 44100;
    int volume = 255;
    std::vector<FSOUND_STREAM *> streams;

    // The timeline counts frames handed to the output since FSOUND_Init.
    int64_t handed = 0;
    FsoundClock clock;

    std::vector<float> mix;
    std::vector<float> converted;
    std::vector<FsoundEvent> events;

    // The mono mix as handed out, by timeline frame, for the spectrum.
    std::vector<float> history;
    bool fft_active = false;

    double busy_seconds = 0.0;
    int64_t busy_frames = 0;
    float cpu_percent = 0.0f;
};

extern FsoundState fsound;

// Diagnostics of the layer on standard error, prefixed with the part that reports.
void fsound_report(const char *backend, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
double fsound_monotonic_seconds(void);

// Outputs: each program links one, which provides these and pulls the mix through fsound_pull.
bool fsound_output_open(int rate);
void fsound_output_close(void);
// Unclocked: heard is `lag` frames behind what was handed. Clocked: the clock starts afresh on
// the monotonic clock, with no reports yet; until the first, heard is `lag` behind.
void fsound_set_clock(int lag, bool clocked);
// Under `lock`: another source now feeds the clock (a device after the stand-in, or the stand-in
// after a device, `silent`): the reports so far say nothing of it. Heard and seen never go back.
void fsound_clock_source(int lag, bool pulls_bound, bool silent = false);
// Mixes `frames` frames of interleaved stereo 16-bit output and then fires the callbacks the mix
// reached, on the calling thread. `at` is when the output started taking them (monotonic
// seconds; unused unclocked). Returns the timeline frame of the first frame mixed.
int64_t fsound_pull(short *out, int frames, double at);

// A way to the sound card, one of the device output's table (output_device.cpp), tried in order.
struct FsoundBackend {
    const char *name;
    // Starts playing at `rate` on a thread of the backend's, which pulls through
    // fsound_device_pull; false with the reason.
    bool (*open)(int rate, std::string &reason);
    // Stops; its thread pulls no more once this returns. Never called from its own thread.
    void (*close)(void);
    // False once the server or the device has gone, for good.
    bool (*alive)(void);
};
extern const FsoundBackend fsound_backend_pipewire, fsound_backend_pulse, fsound_backend_sdl;
extern const FsoundBackend fsound_backend_wasapi;
// When set before FSOUND_Init, the device output's only backend (for tests).
extern const FsoundBackend *fsound_backend_only;

// A backend tells, as it opens, how the clock hears it: the frames it holds when it asks for more
// (what the clock takes until the backend's first measure), and whether its pulls bound the
// clock (an output that cannot measure what is heard).
void fsound_device_clock(int lag, bool pulls_bound);
// A backend's pull. Returns the timeline frame of the first frame mixed; `rejoined` is set when
// the stand-in played in the backend's place meanwhile: what the backend still holds is then
// stale, and is best dropped.
int64_t fsound_device_pull(short *out, int frames, double at, bool &rejoined);
// A backend's measure: timeline frame `frame` is heard at `at` (taken while the backend is
// heard, not while the stand-in plays in its place).
void fsound_device_measured(int64_t frame, double at);

// The play clock (play_clock.cpp). Under `lock`: a pull of `frames` frames from timeline frame
// `first`, started at `at`; the output's own measure that timeline frame `frame` is heard at `at`.
void fsound_clock_pulled(int64_t first, int frames, double at);
void fsound_clock_measured(int64_t frame, double at);
// The offset of the clock through the reports (see FsoundHeardReport), as of the newest: the
// median of the last few measures while measures come, else the least lagging bound of the last
// half second; false without reports.
bool fsound_clock_offset(const FsoundClock &clock, double &offset);
// The timeline frame being heard at `now`, before the clamp that keeps it from going back.
int64_t fsound_heard_estimate(const FsoundClock &clock, int64_t handed, double now, int rate);
// Where the reports say the heard frame stands at `now`, beyond what was handed as well (an
// output that stopped taking sound); false without reports.
bool fsound_heard_line(const FsoundClock &clock, double now, int rate, double &frame);
// A read of the play time at `now`; and how far ahead of the moment of a read the frame it
// draws is seen, on average over its time on screen (seconds; 0 until frames have been seen).
void fsound_frame_read(FsoundFrameTimes &frames, double now);
double fsound_frame_lead(const FsoundFrameTimes &frames);
// Under `lock`: the timeline frame being heard now, never less than before.
int64_t fsound_heard_frame(void);
// Under `lock`: the timeline frame heard when the frame being drawn is seen, never less than
// before; `read` when the program reads the play time (that paces the frames).
int64_t fsound_seen_frame(bool read);
// Under `lock`: with VANTREL_CLOCK_LOG=FILE, one line in FILE for a read of the play time: when,
// the frame heard then, the lead to the frame's time on screen, the frame that stands for, the
// play time given, and what the clock stood on.
void fsound_clock_log(int64_t seen, int time);
// Under `lock`: the frame the spectrum ends at: the one the play time last showed, or the one
// heard now if later, and never one not yet mixed.
int64_t fsound_spectrum_frame(void);

// Under `lock`: the song position (output frames) at timeline frame `frame`.
int64_t fsound_stream_position_at(FSOUND_STREAM *stream, int64_t frame);
// Under `lock`: the song position (output frames) being heard now.
int64_t fsound_stream_heard_position(FSOUND_STREAM *stream);
// Under `lock`: moves the stream so that `song` is heard now.
void fsound_stream_move(FSOUND_STREAM *stream, int64_t song);
// Under `lock`: the stream if it is open, else null.
FSOUND_STREAM *fsound_find_stream(FSOUND_STREAM *stream);

// The Vorbis decoder over a stream's data.
bool fsound_vorbis_open(FSOUND_STREAM *stream, int output_rate);
void fsound_vorbis_close(FSOUND_STREAM *stream);
// Decodes the next piece into the stream's converter; false at the end of the data.
bool fsound_vorbis_decode(FSOUND_STREAM *stream);
// Puts the decoder at a song position in output frames; the converter starts empty.
void fsound_vorbis_seek(FSOUND_STREAM *stream, int64_t song);
// Sync points from the comments `SYNCPOINT=<milliseconds> <name>`, sorted by time.
std::vector<FsoundSyncPoint> fsound_vorbis_sync_points(const vorbis_comment *comments,
                                                       int output_rate);
// Byte positions in the compressed data against song positions, proportionally over the audio.
int64_t fsound_vorbis_byte_of(const FSOUND_STREAM *stream, int64_t song);
int64_t fsound_vorbis_song_of(const FSOUND_STREAM *stream, int64_t byte);

// The spectrum's record of what is handed out.
void fsound_spectrum_reset(int history_frames);
void fsound_spectrum_record(const float *stereo, int frames, int64_t first_timeline_frame);
