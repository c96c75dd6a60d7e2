// The sound layer's costs on the offline output: one spectrum call, and decoding plus mixing
// against the time it plays (the share of one core the audio thread needs while the music
// plays), for a file at the output's rate and one that must be resampled.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "fsound.h"
#include "offline.h"
#include "ogg_fixture.h"

static std::vector<unsigned char> music_bytes(int rate)
{
    return make_ogg({.rate = rate, .channels = 2, .seconds = 10.0, .frequency = 440,
                     .amplitude = 0.6, .second_half_frequency = 1760});
}

static FSOUND_STREAM *start(const std::vector<unsigned char> &bytes)
{
    FSOUND_Init(44100, 32, 0);
    FSOUND_STREAM *stream = FSOUND_Stream_Open(reinterpret_cast<const char *>(bytes.data()),
                                               FSOUND_LOOP_NORMAL | FSOUND_LOADMEMORY, 0,
                                               int(bytes.size()));
    FSOUND_Stream_Play(FSOUND_FREE, stream);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    return stream;
}

static void BM_GetSpectrum(benchmark::State &state)
{
    std::vector<unsigned char> bytes = music_bytes(44100);
    start(bytes);
    fsound_offline_advance(1.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(FSOUND_DSP_GetSpectrum());
    FSOUND_Close();
}
BENCHMARK(BM_GetSpectrum)->Unit(benchmark::kMicrosecond);

// Each iteration decodes and mixes one second of music; core_percent is the share of one core
// that takes when the music plays in real time, layer_cpu_percent the layer's own measure of it.
static void decode_and_mix(benchmark::State &state, const std::vector<unsigned char> &bytes)
{
    start(bytes);
    auto began = std::chrono::steady_clock::now();
    for (auto _ : state)
        fsound_offline_advance(1.0);
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    state.counters["core_percent"] = 100.0 * spent.count() / double(state.iterations());
    state.counters["layer_cpu_percent"] = FSOUND_GetCPUUsage();
    FSOUND_Close();
}

static void BM_DecodeAndMixOneSecond(benchmark::State &state)
{
    decode_and_mix(state, music_bytes(int(state.range(0))));
}
BENCHMARK(BM_DecodeAndMixOneSecond)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

// The show's own soundtrack, when this build has baked it.
static void BM_DecodeAndMixTheShowsMusic(benchmark::State &state)
{
    std::ifstream file(VANTREL_SHOW_DIR "/quenvarde.ogg", std::ios::binary);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    if (bytes.empty()) {
        state.SkipWithError("no quenvarde.ogg in the run folder");
        return;
    }
    decode_and_mix(state, bytes);
}
BENCHMARK(BM_DecodeAndMixTheShowsMusic)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
