// The Ogg Vorbis side of a stream, shared by every output.
// Stands on: libvorbisfile reading the stream's bytes in memory through our callbacks (the data
// is never read from a file again), and SDL2's audio stream converting the decoded sound to the
// output's rate and to stereo (SDL's own resampler; no SDL subsystem needs to be started).
// Leaves out: chained files whose parts differ in rate or channels (refused at open); more than
// two channels are folded to mono.
#include <SDL2/SDL_audio.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <strings.h>

#include "fsound_internal.h"

static size_t fsound_vorbis_read(void *into, size_t size, size_t count, void *source)
{
    auto *stream = static_cast<FSOUND_STREAM *>(source);
    if (size == 0)
        return 0;
    int64_t left = stream->size - stream->read_at;
    size_t items = std::min<size_t>(count, static_cast<size_t>(std::max<int64_t>(left, 0)) / size);
    memcpy(into, stream->data + stream->read_at, items * size);
    stream->read_at += static_cast<int64_t>(items * size);
    return items;
}

static int fsound_vorbis_seek_bytes(void *source, ogg_int64_t offset, int whence)
{
    auto *stream = static_cast<FSOUND_STREAM *>(source);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? stream->read_at : stream->size;
    if (offset < -base || offset > stream->size - base)
        return -1;
    stream->read_at = base + offset;
    return 0;
}

static long fsound_vorbis_tell(void *source)
{
    return static_cast<long>(static_cast<FSOUND_STREAM *>(source)->read_at);
}

bool fsound_vorbis_open(FSOUND_STREAM *stream, int output_rate)
{
    ov_callbacks callbacks = {fsound_vorbis_read, fsound_vorbis_seek_bytes, nullptr,
                              fsound_vorbis_tell};
    stream->read_at = 0;
    if (ov_open_callbacks(stream, &stream->vorbis, nullptr, 0, callbacks) != 0)
        return false;

    OggVorbis_File *vorbis = &stream->vorbis;
    vorbis_info *first = ov_info(vorbis, 0);
    bool usable = ov_seekable(vorbis) && first && first->rate > 0 && first->channels > 0;
    for (long link = 1; usable && link < ov_streams(vorbis); link++) {
        vorbis_info *info = ov_info(vorbis, static_cast<int>(link));
        usable = info && info->rate == first->rate && info->channels == first->channels;
    }
    ogg_int64_t frames = usable ? ov_pcm_total(vorbis, -1) : -1;
    // Times are ints of milliseconds: a length beyond them (24 days; only a forged or damaged
    // file claims one) opens nothing.
    if (frames < 0 || static_cast<__int128>(frames) * 1000 / first->rate > INT_MAX) {
        ov_clear(vorbis);
        return false;
    }

    stream->source_rate = static_cast<int>(first->rate);
    stream->source_channels = first->channels;
    stream->source_frames = frames;
    stream->output_rate = output_rate;
    stream->length_frames =
        static_cast<int64_t>(static_cast<__int128>(frames) * output_rate / stream->source_rate);
    stream->audio_start = vorbis->dataoffsets ? vorbis->dataoffsets[0] : 0;
    if (stream->audio_start < 0 || stream->audio_start >= stream->size)
        stream->audio_start = 0;

    int decoded_channels = stream->source_channels == 2 ? 2 : 1;
    stream->convert = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(decoded_channels),
                                         stream->source_rate, AUDIO_F32SYS, 2, output_rate);
    if (!stream->convert) {
        ov_clear(vorbis);
        return false;
    }
    stream->sync_points = fsound_vorbis_sync_points(ov_comment(vorbis, 0), output_rate);
    return true;
}

void fsound_vorbis_close(FSOUND_STREAM *stream)
{
    if (stream->convert)
        SDL_FreeAudioStream(stream->convert);
    stream->convert = nullptr;
    ov_clear(&stream->vorbis);
}

bool fsound_vorbis_decode(FSOUND_STREAM *stream)
{
    float **planes = nullptr;
    int link = 0;
    long frames = ov_read_float(&stream->vorbis, &planes, 1024, &link);
    if (frames == OV_HOLE)
        return true;
    if (frames <= 0)
        return false;

    int channels = stream->source_channels;
    int decoded_channels = channels == 2 ? 2 : 1;
    stream->decoded.resize(static_cast<size_t>(frames * decoded_channels));
    float *out = stream->decoded.data();
    if (channels == 2) {
        for (long i = 0; i < frames; i++) {
            out[2 * i] = planes[0][i];
            out[2 * i + 1] = planes[1][i];
        }
    } else {
        for (long i = 0; i < frames; i++) {
            float sum = 0.0f;
            for (int c = 0; c < channels; c++)
                sum += planes[c][i];
            out[i] = sum / static_cast<float>(channels);
        }
    }
    int bytes = static_cast<int>(stream->decoded.size() * sizeof(float));
    return SDL_AudioStreamPut(stream->convert, out, bytes) == 0;
}

void fsound_vorbis_seek(FSOUND_STREAM *stream, int64_t song)
{
    int64_t frame =
        static_cast<int64_t>(static_cast<__int128>(song) * stream->source_rate / stream->output_rate);
    frame = std::clamp<int64_t>(frame, 0, stream->source_frames);
    // Exact to the sample: a seek must not snap to a page, or small steps would stand still.
    if (ov_pcm_seek(&stream->vorbis, frame) != 0)
        ov_pcm_seek(&stream->vorbis, 0);
    SDL_AudioStreamClear(stream->convert);
    stream->input_ended = false;
}

std::vector<FsoundSyncPoint> fsound_vorbis_sync_points(const vorbis_comment *comments,
                                                       int output_rate)
{
    static const char tag[] = "SYNCPOINT=";
    const size_t tag_length = sizeof tag - 1;
    std::vector<FsoundSyncPoint> points;
    for (int i = 0; comments && i < comments->comments; i++) {
        const char *text = comments->user_comments[i];
        size_t length = static_cast<size_t>(comments->comment_lengths[i]);
        if (!text || length < tag_length || strncasecmp(text, tag, tag_length) != 0)
            continue;
        const char *p = text + tag_length;
        const char *end = text + length;
        if (p == end || !isdigit(static_cast<unsigned char>(*p)))
            continue;
        int64_t ms = 0;
        bool too_far = false;
        for (; p < end && isdigit(static_cast<unsigned char>(*p)); p++) {
            ms = ms * 10 + (*p - '0');
            too_far = too_far || ms > (int64_t{1} << 40);
        }
        if (too_far || (p < end && *p != ' '))
            continue;
        std::string name = p < end ? std::string(p + 1, end) : std::string();
        points.push_back({ms * output_rate / 1000, std::move(name)});
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const FsoundSyncPoint &a, const FsoundSyncPoint &b) {
                         return a.frame < b.frame;
                     });
    return points;
}

int64_t fsound_vorbis_byte_of(const FSOUND_STREAM *stream, int64_t song)
{
    int64_t span = stream->size - stream->audio_start;
    if (stream->length_frames <= 0)
        return stream->audio_start;
    song = std::clamp<int64_t>(song, 0, stream->length_frames);
    return stream->audio_start +
           static_cast<int64_t>(static_cast<__int128>(song) * span / stream->length_frames);
}

// Rounds up, so that the byte of the song position found is the byte asked for whenever the
// music has more frames than bytes.
int64_t fsound_vorbis_song_of(const FSOUND_STREAM *stream, int64_t byte)
{
    int64_t span = stream->size - stream->audio_start;
    if (byte <= stream->audio_start || span <= 0)
        return 0;
    __int128 scaled = static_cast<__int128>(byte - stream->audio_start) * stream->length_frames;
    int64_t song = static_cast<int64_t>((scaled + span - 1) / span);
    return std::min(song, stream->length_frames);
}
