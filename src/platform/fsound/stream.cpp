// The stream calls: open over memory (or a file read whole), play, callbacks, position and time.
// Positions are bytes of the compressed data, mapped proportionally onto the sound, and stand
// where the music is heard now; times are milliseconds of the sound at the output's rate, of the
// music heard when the frame the program is drawing will be seen (on a device; offline, now).
#include <algorithm>
#include <cstdio>

#include "fsound_internal.h"

// Looks the handle up by address among the open streams, so one that was closed or never opened
// gives null without being dereferenced. Each public call taking a stream holds fsound.lock from
// this lookup until it is done with the stream.
FSOUND_STREAM *fsound_find_stream(FSOUND_STREAM *stream)
{
    if (!stream)
        return nullptr;
    auto found = std::find(fsound.streams.begin(), fsound.streams.end(), stream);
    return found == fsound.streams.end() ? nullptr : *found;
}

static bool fsound_read_file(FSOUND_STREAM *stream, const char *name, int offset, int length)
{
    FILE *file = fopen(name, "rb");
    if (!file)
        return false;
    bool read = fseek(file, 0, SEEK_END) == 0;
    long size = read ? ftell(file) : -1;
    // A length of zero or less means up to the end of the file, and a longer one is cut there: for
    // 1000 bytes and offset 200, lengths 0 and 900 both give 800. A failed ftell makes the count
    // negative, which the next line refuses.
    long count = length > 0 ? std::min<long>(length, size - offset) : size - offset;
    read = read && count > 0 && fseek(file, offset, SEEK_SET) == 0;
    if (read) {
        stream->owned.resize(static_cast<size_t>(count));
        // Reading one item of the whole size makes a short read count as failure.
        read = fread(stream->owned.data(), stream->owned.size(), 1, file) == 1;
    }
    fclose(file);
    // Points into the vector, so resizing it later would leave the decoder reading freed memory.
    stream->data = stream->owned.data();
    stream->size = read ? count : 0;
    return read;
}

FSOUND_STREAM *FSOUND_Stream_Open(const char *name_or_data, unsigned int mode, int offset,
                                  int length)
{
    if (!fsound.initialised || !name_or_data || offset < 0)
        return nullptr;
    auto *stream = new FSOUND_STREAM;
    bool loaded;
    if (mode & FSOUND_LOADMEMORY) {
        // The caller's bytes are used in place and read during decoding, so they must outlive the
        // stream.
        stream->data = reinterpret_cast<const unsigned char *>(name_or_data) + offset;
        stream->size = length;
        loaded = length > 0;
    } else {
        loaded = fsound_read_file(stream, name_or_data, offset, length);
    }
    // Opening needs no lock, as no other call can find the stream until it joins the list below.
    if (!loaded || !fsound_vorbis_open(stream, fsound.rate)) {
        delete stream;
        return nullptr;
    }
    stream->loop = (mode & FSOUND_LOOP_NORMAL) != 0;

    std::lock_guard<std::mutex> hold(fsound.lock);
    stream->volume = fsound.volume;
    fsound.streams.push_back(stream);
    return stream;
}

signed char FSOUND_Stream_Close(FSOUND_STREAM *stream)
{
    // The gate comes before the lock; code taking both must keep this order or risk a deadlock. A
    // thread already holding the recursive gate may enter, but one holding the lock may not.
    std::lock_guard<std::recursive_mutex> gate(fsound.gate);
    std::lock_guard<std::mutex> hold(fsound.lock);
    if (!fsound_find_stream(stream))
        return 0;
    fsound.streams.erase(std::find(fsound.streams.begin(), fsound.streams.end(), stream));
    fsound_vorbis_close(stream);
    delete stream;
    return 1;
}

int FSOUND_Stream_Play(int channel, FSOUND_STREAM *stream)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    if (!fsound_find_stream(stream))
        return -1;
    if (stream->playing)
        return stream->channel;
    // A negative channel asks for the lowest free one: with 0 and 2 playing, it gets 1.
    if (channel < 0) {
        channel = 0;
        while (std::any_of(fsound.streams.begin(), fsound.streams.end(),
                           [channel](FSOUND_STREAM *other) {
                               return other->playing && other->channel == channel;
                           }))
            channel++;
    }
    // A stream that played to its end starts again.
    if (stream->mix_position >= stream->length_frames) {
        stream->heard.clear();
        fsound_stream_move(stream, 0);
    }
    stream->channel = channel;
    stream->playing = true;
    // Ties the timeline to the song from here: with 48000 frames handed out and a mix position of
    // 0, timeline frame 48000 is the song's start.
    stream->heard.assign(1, {fsound.handed, stream->mix_position});
    return channel;
}

signed char FSOUND_Stream_SetEndCallback(FSOUND_STREAM *stream, FSOUND_STREAMCALLBACK callback,
                                         void *user_data)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    if (!fsound_find_stream(stream))
        return 0;
    // Both change under the lock, so code holding it never pairs one callback with another's data.
    stream->end_callback = callback;
    stream->end_user = user_data;
    return 1;
}

signed char FSOUND_Stream_SetSyncCallback(FSOUND_STREAM *stream, FSOUND_STREAMCALLBACK callback,
                                          void *user_data)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    if (!fsound_find_stream(stream))
        return 0;
    stream->sync_callback = callback;
    stream->sync_user = user_data;
    return 1;
}

unsigned int FSOUND_Stream_GetPosition(FSOUND_STREAM *stream)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    if (!fsound_find_stream(stream))
        return 0;
    return static_cast<unsigned int>(
        fsound_vorbis_byte_of(stream, fsound_stream_heard_position(stream)));
}

// A position at or past the end (as a step back before the start wraps to) changes nothing.
signed char FSOUND_Stream_SetPosition(FSOUND_STREAM *stream, unsigned int position)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    if (!fsound_find_stream(stream) || position >= stream->size)
        return 0;
    // Bytes before the audio start map to song frame 0.
    fsound_stream_move(stream, fsound_vorbis_song_of(stream, position));
    return 1;
}

int FSOUND_Stream_GetLength(FSOUND_STREAM *stream)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    return fsound_find_stream(stream) ? static_cast<int>(stream->size) : 0;
}

int FSOUND_Stream_GetTime(FSOUND_STREAM *stream)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    if (!fsound_find_stream(stream))
        return 0;
    // Passing true counts this call as a play time read, which feeds the frame timing; extra
    // calls, even for debugging, can change the lead.
    int64_t seen = fsound_seen_frame(true);
    // Multiplies before dividing to keep the milliseconds: 66150 frames at 44100 give 1500.
    int time = static_cast<int>(fsound_stream_position_at(stream, seen) * 1000 / fsound.rate);
    fsound_clock_log(seen, time);
    return time;
}

int FSOUND_Stream_GetLengthMs(FSOUND_STREAM *stream)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    if (!fsound_find_stream(stream))
        return 0;
    // Uses the source's own frames and rate, avoiding the rounding in the resampled length;
    // opening has refused a rate of zero and lengths beyond an int.
    return static_cast<int>(stream->source_frames * 1000 / stream->source_rate);
}
