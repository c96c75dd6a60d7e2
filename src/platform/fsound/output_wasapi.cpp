// The sound card on Windows through WASAPI, in shared mode, on the default render device.
// Stands on: COM (ole32) on a render thread of our own, which opens the device, plays and
// releases every interface it took, so that COM lives on that thread alone; IAudioClient in
// event-driven shared mode, with a buffer of about 70 ms kept full on every period's event;
// IAudioClock for what is heard: GetPosition says which sample of the stream is played at which
// performance-counter time, so every period tells the play clock when a frame we mixed is heard.
// The mix is handed over in the engine's own mix format (32-bit float, or 16, 24 or 32-bit PCM;
// mono gets both channels' mean, more than two channels get the music in the first two), at the
// layer's rate: where the engine mixes at another rate, its own converter is asked for
// (AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM), so that the layer's frames stay the stream's frames.
// A device removed (AUDCLNT_E_DEVICE_INVALIDATED) or any failure of a call on the stream makes
// the backend gone: the device output's stand-in plays on in silence and opens the default device
// again twice a second. What the engine held when the stand-in took over is dropped as the
// backend rejoins (the stream is stopped and reset), so that the sound goes on in step.
// Leaves out: choosing a device, following a change of the default device while the old one
// still plays, exclusive mode.
#include <windows.h>
#include <audioclient.h>
#include <avrt.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fsound_internal.h"

static const int fsound_wasapi_block = 1024;             // frames mixed at a time
static const int fsound_wasapi_held = 3 * 1024;          // frames asked of the engine's buffer
static const double fsound_wasapi_open_most = 5.0;       // seconds for the device to open
static const DWORD fsound_wasapi_wait_most = 200;        // ms between looks without an event
static const size_t fsound_wasapi_segments_most = 64;

static const CLSID fsound_wasapi_enumerator_class = {
    0xbcde0395, 0xe52f, 0x467c, {0x8e, 0x3d, 0xc4, 0x57, 0x92, 0x91, 0x69, 0x2e}};
// KSDATAFORMAT_SUBTYPE_*: the wave format tag, then this tail.
static const GUID fsound_wasapi_subtype_base = {
    0x00000000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

enum FsoundWasapiSample { fsound_wasapi_float32, fsound_wasapi_pcm16, fsound_wasapi_pcm24,
                          fsound_wasapi_pcm32 };

// From stream frame `stream` on, the stream holds the timeline from frame `timeline`.
struct FsoundWasapiSegment {
    int64_t stream;
    int64_t timeline;
};

enum FsoundWasapiPhase { fsound_wasapi_opening, fsound_wasapi_playing, fsound_wasapi_refused };

static struct {
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    FsoundWasapiPhase phase = fsound_wasapi_refused;  // under `lock`
    std::string reason;                               // under `lock`
    std::atomic<bool> failed{false};
    HANDLE stop = nullptr;  // set to end the render thread
    int rate = 44100;

    // The render thread's alone.
    IMMDeviceEnumerator *enumerator = nullptr;
    IMMDevice *device = nullptr;
    IAudioClient *client = nullptr;
    IAudioRenderClient *render = nullptr;
    IAudioClock *clock = nullptr;
    HANDLE ready = nullptr;  // the engine's event: a period has passed
    UINT32 buffer_frames = 0;
    int channels = 2;
    FsoundWasapiSample sample = fsound_wasapi_float32;
    int sample_bytes = 4;
    UINT64 clock_frequency = 0;
    UINT64 last_position = 0;  // the clock's, as last measured
    int64_t written = 0;  // stream frames written since the stream started (or was reset)
    std::vector<FsoundWasapiSegment> segments;
    std::vector<FsoundWasapiSegment> pieces;
    std::vector<short> staged;
} fsound_wasapi;

static std::string fsound_wasapi_error(HRESULT result)
{
    switch (result) {
    case AUDCLNT_E_DEVICE_INVALIDATED:
        return "the device was removed";
    case HRESULT(0x80070490):  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
        return "not found";
    case REGDB_E_CLASSNOTREG:  // Windows without its audio (and Wine without a sound driver)
        return "no sound system";
    case AUDCLNT_E_SERVICE_NOT_RUNNING:
        return "the Windows audio service is not running";
    case AUDCLNT_E_UNSUPPORTED_FORMAT:
        return "the device takes no format of ours";
    case AUDCLNT_E_DEVICE_IN_USE:
        return "the device is in use";
    case E_OUTOFMEMORY:
        return "out of memory";
    default:
        break;
    }
    char text[32];
    snprintf(text, sizeof text, "error 0x%08lx", static_cast<unsigned long>(result));
    return text;
}

template <typename Interface>
static void fsound_wasapi_release(Interface *&object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

static void fsound_wasapi_release_all(void)
{
    if (fsound_wasapi.client)
        fsound_wasapi.client->Stop();
    fsound_wasapi_release(fsound_wasapi.clock);
    fsound_wasapi_release(fsound_wasapi.render);
    fsound_wasapi_release(fsound_wasapi.client);
    fsound_wasapi_release(fsound_wasapi.device);
    fsound_wasapi_release(fsound_wasapi.enumerator);
    if (fsound_wasapi.ready) {
        CloseHandle(fsound_wasapi.ready);
        fsound_wasapi.ready = nullptr;
    }
}

// The engine's mix format as a sample kind we write, and its channels; false when it is none.
static bool fsound_wasapi_take_format(const WAVEFORMATEX *mix, std::string &reason)
{
    WORD tag = mix->wFormatTag;
    WORD valid = mix->wBitsPerSample;
    if (tag == WAVE_FORMAT_EXTENSIBLE && mix->cbSize >= 22) {
        const WAVEFORMATEXTENSIBLE *wide = reinterpret_cast<const WAVEFORMATEXTENSIBLE *>(mix);
        GUID tail = wide->SubFormat;
        tail.Data1 = 0;
        if (memcmp(&tail, &fsound_wasapi_subtype_base, sizeof tail) != 0) {
            reason = "the device's mix format is of a kind we do not write";
            return false;
        }
        tag = WORD(wide->SubFormat.Data1);
        if (wide->Samples.wValidBitsPerSample)
            valid = wide->Samples.wValidBitsPerSample;
    }
    int bits = mix->wBitsPerSample;
    if (tag == WAVE_FORMAT_IEEE_FLOAT && bits == 32)
        fsound_wasapi.sample = fsound_wasapi_float32;
    else if (tag == WAVE_FORMAT_PCM && bits == 16)
        fsound_wasapi.sample = fsound_wasapi_pcm16;
    else if (tag == WAVE_FORMAT_PCM && bits == 24)
        fsound_wasapi.sample = fsound_wasapi_pcm24;
    else if (tag == WAVE_FORMAT_PCM && bits == 32 && valid >= 16)
        fsound_wasapi.sample = fsound_wasapi_pcm32;  // 24 bits in 32 are the upper ones
    else {
        char text[96];
        snprintf(text, sizeof text, "the device mixes %d-bit samples of format %u, which we do not write",
                 bits, unsigned(tag));
        reason = text;
        return false;
    }
    if (mix->nChannels < 1) {
        reason = "the device's mix format has no channels";
        return false;
    }
    fsound_wasapi.sample_bytes = bits / 8;
    fsound_wasapi.channels = mix->nChannels;
    return true;
}

// Stereo 16-bit frames into the engine's buffer, in its format.
static void fsound_wasapi_convert(const short *in, int frames, BYTE *out)
{
    const int channels = fsound_wasapi.channels;
    const int bytes = fsound_wasapi.sample_bytes;
    memset(out, 0, size_t(frames) * channels * bytes);
    for (int frame = 0; frame < frames; frame++) {
        int values[2] = {in[2 * frame], in[2 * frame + 1]};
        int count = 2;
        if (channels == 1) {
            values[0] = (values[0] + values[1]) / 2;
            count = 1;
        }
        BYTE *at = out + size_t(frame) * channels * bytes;
        for (int c = 0; c < count; c++, at += bytes) {
            int value = values[c];
            switch (fsound_wasapi.sample) {
            case fsound_wasapi_float32: {
                float sample = float(value) / 32768.0f;
                memcpy(at, &sample, 4);
                break;
            }
            case fsound_wasapi_pcm16: {
                int16_t sample = int16_t(value);
                memcpy(at, &sample, 2);
                break;
            }
            case fsound_wasapi_pcm24: {
                uint32_t sample = uint32_t(value) << 8;
                at[0] = BYTE(sample);
                at[1] = BYTE(sample >> 8);
                at[2] = BYTE(sample >> 16);
                break;
            }
            case fsound_wasapi_pcm32: {
                int32_t sample = int32_t(uint32_t(value) << 16);
                memcpy(at, &sample, 4);
                break;
            }
            }
        }
    }
}

// The timeline frame at stream frame `stream`; false when nothing written is there.
static bool fsound_wasapi_timeline_of(int64_t stream, int64_t &timeline)
{
    const std::vector<FsoundWasapiSegment> &segments = fsound_wasapi.segments;
    if (stream < 0 || stream >= fsound_wasapi.written)
        return false;
    for (size_t i = segments.size(); i-- > 0;) {
        if (segments[i].stream <= stream) {
            timeline = segments[i].timeline + (stream - segments[i].stream);
            return true;
        }
    }
    return false;
}

static void fsound_wasapi_record_segment(int64_t stream, int64_t timeline)
{
    std::vector<FsoundWasapiSegment> &segments = fsound_wasapi.segments;
    if (!segments.empty() &&
        segments.back().timeline + (stream - segments.back().stream) == timeline)
        return;
    if (segments.size() >= fsound_wasapi_segments_most)
        segments.erase(segments.begin());
    segments.push_back({stream, timeline});
}

// Mixes the stream frames [from, to) of this fill into `staged`, noting where each pull began in
// `pieces`; true when the stand-in had played in our place until the first of them.
static bool fsound_wasapi_pull(UINT32 from, UINT32 to)
{
    std::vector<short> &staged = fsound_wasapi.staged;
    staged.resize(size_t(to) * 2);
    bool rejoined_any = false;
    for (UINT32 done = from; done < to;) {
        int frames = int(std::min<UINT32>(to - done, fsound_wasapi_block));
        bool rejoined;
        int64_t first = fsound_device_pull(staged.data() + size_t(done) * 2, frames,
                                           fsound_monotonic_seconds(), rejoined);
        rejoined_any = rejoined_any || rejoined;
        fsound_wasapi.pieces.push_back({int64_t(done), first});
        done += UINT32(frames);
    }
    return rejoined_any;
}

// Fills what the engine's buffer has room for. Before the first Start (`started` false) the
// whole buffer is filled and the stream started.
static HRESULT fsound_wasapi_fill(bool &started)
{
    UINT32 padding = 0;
    HRESULT result = fsound_wasapi.client->GetCurrentPadding(&padding);
    if (FAILED(result))
        return result;
    UINT32 room = fsound_wasapi.buffer_frames - std::min(padding, fsound_wasapi.buffer_frames);
    if (room == 0)
        return S_OK;
    std::vector<FsoundWasapiSegment> &pieces = fsound_wasapi.pieces;  // each pull's, in this fill
    pieces.clear();
    // The stand-in played in our place: what the engine still holds is from before. It is
    // dropped, and the stream starts again as it first did, with its whole buffer filled, so
    // that it does not run dry before the next period's event.
    if (fsound_wasapi_pull(0, room) && padding > 0) {
        fsound_wasapi.client->Stop();
        result = fsound_wasapi.client->Reset();
        if (FAILED(result))
            return result;
        fsound_wasapi.written = 0;
        fsound_wasapi.last_position = 0;
        fsound_wasapi.segments.clear();
        started = false;
        fsound_wasapi_pull(room, fsound_wasapi.buffer_frames);
        room = fsound_wasapi.buffer_frames;
    }
    std::vector<short> &staged = fsound_wasapi.staged;
    for (const FsoundWasapiSegment &piece : pieces)
        fsound_wasapi_record_segment(fsound_wasapi.written + piece.stream, piece.timeline);
    BYTE *buffer = nullptr;
    result = fsound_wasapi.render->GetBuffer(room, &buffer);
    if (FAILED(result))
        return result;
    fsound_wasapi_convert(staged.data(), int(room), buffer);
    result = fsound_wasapi.render->ReleaseBuffer(room, 0);
    if (FAILED(result))
        return result;
    fsound_wasapi.written += room;
    if (!started) {
        result = fsound_wasapi.client->Start();
        if (FAILED(result))
            return result;
        started = true;
    }
    return S_OK;
}

// Tells the play clock which frame is heard when, from the engine's clock.
static HRESULT fsound_wasapi_measure(void)
{
    UINT64 position = 0, counter = 0;
    HRESULT result = fsound_wasapi.clock->GetPosition(&position, &counter);
    if (FAILED(result))
        return result;
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    double taken = fsound_monotonic_seconds();
    QueryPerformanceFrequency(&frequency);
    // Nothing played yet, or nothing since the last look: a device that takes nothing (a
    // stalled server) says nothing of when anything is heard, and the clock runs on.
    if (position <= fsound_wasapi.last_position || fsound_wasapi.clock_frequency == 0 ||
        frequency.QuadPart <= 0)
        return S_OK;
    fsound_wasapi.last_position = position;
    // The counter is in 100 ns units; its age tells when the position was that.
    double now_units = double(now.QuadPart) * 1e7 / double(frequency.QuadPart);
    double age = (now_units - double(counter)) * 1e-7;
    if (age < 0.0 || age > 1.0)
        return S_OK;
    int64_t stream = int64_t(double(position) * fsound_wasapi.rate /
                                 double(fsound_wasapi.clock_frequency) + 0.5);
    int64_t timeline;
    if (fsound_wasapi_timeline_of(stream, timeline))
        fsound_device_measured(timeline, taken - age);
    return S_OK;
}

// Opens the default device and readies the stream; false with the reason.
static bool fsound_wasapi_setup(std::string &reason)
{
    HRESULT result = CoCreateInstance(fsound_wasapi_enumerator_class, nullptr, CLSCTX_ALL,
                                      __uuidof(IMMDeviceEnumerator),
                                      reinterpret_cast<void **>(&fsound_wasapi.enumerator));
    if (FAILED(result)) {
        reason = "no device enumerator: " + fsound_wasapi_error(result);
        return false;
    }
    result = fsound_wasapi.enumerator->GetDefaultAudioEndpoint(eRender, eConsole,
                                                                &fsound_wasapi.device);
    if (FAILED(result) || !fsound_wasapi.device) {
        reason = result == HRESULT(0x80070490) ? "no sound device"
                                               : "no default device: " + fsound_wasapi_error(result);
        return false;
    }
    result = fsound_wasapi.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                            reinterpret_cast<void **>(&fsound_wasapi.client));
    if (FAILED(result)) {
        reason = "cannot activate the device: " + fsound_wasapi_error(result);
        return false;
    }
    WAVEFORMATEX *mix = nullptr;
    result = fsound_wasapi.client->GetMixFormat(&mix);
    if (FAILED(result) || !mix) {
        reason = "no mix format: " + fsound_wasapi_error(result);
        return false;
    }
    bool usable = fsound_wasapi_take_format(mix, reason);
    // Ours is the mix format at the layer's rate: the engine converts the rate where it differs.
    std::vector<BYTE> ours(reinterpret_cast<BYTE *>(mix),
                           reinterpret_cast<BYTE *>(mix) + sizeof(WAVEFORMATEX) + mix->cbSize);
    DWORD mix_rate = mix->nSamplesPerSec;
    CoTaskMemFree(mix);
    if (!usable)
        return false;
    WAVEFORMATEX *format = reinterpret_cast<WAVEFORMATEX *>(ours.data());
    format->nSamplesPerSec = DWORD(fsound_wasapi.rate);
    format->nAvgBytesPerSec = format->nSamplesPerSec * format->nBlockAlign;
    DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST;
    if (mix_rate != DWORD(fsound_wasapi.rate))
        flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    REFERENCE_TIME duration = REFERENCE_TIME(10000000.0 * fsound_wasapi_held / fsound_wasapi.rate);
    result = fsound_wasapi.client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, duration, 0, format,
                                              nullptr);
    if (FAILED(result)) {
        char text[64];
        snprintf(text, sizeof text, "cannot play at %d Hz (the device mixes at %lu Hz): ",
                 fsound_wasapi.rate, static_cast<unsigned long>(mix_rate));
        reason = text + fsound_wasapi_error(result);
        return false;
    }
    fsound_wasapi.ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!fsound_wasapi.ready) {
        reason = "no event";
        return false;
    }
    result = fsound_wasapi.client->SetEventHandle(fsound_wasapi.ready);
    if (SUCCEEDED(result))
        result = fsound_wasapi.client->GetBufferSize(&fsound_wasapi.buffer_frames);
    if (SUCCEEDED(result))
        result = fsound_wasapi.client->GetService(__uuidof(IAudioRenderClient),
                                                  reinterpret_cast<void **>(&fsound_wasapi.render));
    if (SUCCEEDED(result))
        result = fsound_wasapi.client->GetService(__uuidof(IAudioClock),
                                                  reinterpret_cast<void **>(&fsound_wasapi.clock));
    if (SUCCEEDED(result))
        result = fsound_wasapi.clock->GetFrequency(&fsound_wasapi.clock_frequency);
    if (FAILED(result)) {
        reason = "cannot set up the stream: " + fsound_wasapi_error(result);
        return false;
    }
    if (fsound_wasapi.buffer_frames == 0) {
        reason = "the device gives no buffer";
        return false;
    }
    return true;
}

static void fsound_wasapi_say(FsoundWasapiPhase phase, const std::string &reason)
{
    {
        std::lock_guard<std::mutex> hold(fsound_wasapi.lock);
        fsound_wasapi.phase = phase;
        fsound_wasapi.reason = reason;
    }
    fsound_wasapi.changed.notify_all();
}

static void fsound_wasapi_run(void)
{
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DWORD task = 0;
    HANDLE priority = AvSetMmThreadCharacteristicsW(L"Pro Audio", &task);
    fsound_wasapi.written = 0;
    fsound_wasapi.last_position = 0;
    fsound_wasapi.segments.clear();
    std::string reason;
    bool ready = SUCCEEDED(com) || com == RPC_E_CHANGED_MODE;
    if (!ready)
        reason = "COM: " + fsound_wasapi_error(com);
    else
        ready = fsound_wasapi_setup(reason);
    bool started = false;
    HRESULT result = S_OK;
    if (ready) {
        fsound_device_clock(int(fsound_wasapi.buffer_frames), false);
        result = fsound_wasapi_fill(started);
        if (FAILED(result)) {
            reason = "cannot start playing: " + fsound_wasapi_error(result);
            ready = false;
        }
    }
    if (!ready) {
        fsound_wasapi_release_all();
        if (priority)
            AvRevertMmThreadCharacteristics(priority);
        if (SUCCEEDED(com))
            CoUninitialize();
        fsound_wasapi_say(fsound_wasapi_refused, reason);
        return;
    }
    fsound_wasapi_say(fsound_wasapi_playing, "");

    HANDLE events[2] = {fsound_wasapi.stop, fsound_wasapi.ready};
    for (;;) {
        DWORD woke = WaitForMultipleObjects(2, events, FALSE, fsound_wasapi_wait_most);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED)
            break;
        result = fsound_wasapi_fill(started);
        if (SUCCEEDED(result))
            result = fsound_wasapi_measure();
        if (FAILED(result)) {
            // The device is gone (removed, its driver or service ended): the watcher takes over.
            fsound_wasapi.failed = true;
            break;
        }
    }
    fsound_wasapi_release_all();
    if (priority)
        AvRevertMmThreadCharacteristics(priority);
    if (SUCCEEDED(com))
        CoUninitialize();
}

static void fsound_wasapi_close(void)
{
    if (fsound_wasapi.stop)
        SetEvent(fsound_wasapi.stop);
    if (fsound_wasapi.thread.joinable())
        fsound_wasapi.thread.join();
    if (fsound_wasapi.stop) {
        CloseHandle(fsound_wasapi.stop);
        fsound_wasapi.stop = nullptr;
    }
}

static bool fsound_wasapi_open(int rate, std::string &reason)
{
    fsound_wasapi.rate = rate;
    fsound_wasapi.failed = false;
    fsound_wasapi.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!fsound_wasapi.stop) {
        reason = "no event";
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(fsound_wasapi.lock);
        fsound_wasapi.phase = fsound_wasapi_opening;
        fsound_wasapi.reason.clear();
    }
    try {
        fsound_wasapi.thread = std::thread(fsound_wasapi_run);
    } catch (const std::system_error &error) {
        reason = std::string("cannot start its thread: ") + error.what();
        fsound_wasapi_close();
        return false;
    }
    std::unique_lock<std::mutex> hold(fsound_wasapi.lock);
    bool answered = fsound_wasapi.changed.wait_for(
        hold, std::chrono::duration<double>(fsound_wasapi_open_most),
        [] { return fsound_wasapi.phase != fsound_wasapi_opening; });
    bool playing = answered && fsound_wasapi.phase == fsound_wasapi_playing;
    reason = answered ? fsound_wasapi.reason : "the device does not answer";
    hold.unlock();
    if (!playing)
        fsound_wasapi_close();
    return playing;
}

static bool fsound_wasapi_alive(void)
{
    return !fsound_wasapi.failed;
}

const FsoundBackend fsound_backend_wasapi = {"wasapi", fsound_wasapi_open, fsound_wasapi_close,
                                             fsound_wasapi_alive};
