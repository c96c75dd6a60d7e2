// The mixer that every output pulls, and where each stream's song lies on the timeline (the
// frames handed to the output): each stream keeps the segments that map timeline frames onto its
// song positions (a new one at each play, seek and wrap), so that play time follows what is
// heard (play_clock.cpp says which timeline frame that is) rather than what was decoded.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "fsound_internal.h"

static void fsound_forget_heard(FSOUND_STREAM *stream, int64_t heard)
{
    size_t current = 0;
    while (current + 1 < stream->heard.size() && stream->heard[current + 1].timeline <= heard)
        current++;
    stream->heard.erase(stream->heard.begin(), stream->heard.begin() + long(current));
}

int64_t fsound_stream_position_at(FSOUND_STREAM *stream, int64_t frame)
{
    if (stream->heard.empty())
        return stream->mix_position;
    size_t current = 0;
    while (current + 1 < stream->heard.size() && stream->heard[current + 1].timeline <= frame)
        current++;
    const FsoundSegment &segment = stream->heard[current];
    int64_t song = segment.song + std::max<int64_t>(frame - segment.timeline, 0);
    return std::min(song, stream->length_frames);
}

int64_t fsound_stream_heard_position(FSOUND_STREAM *stream)
{
    int64_t heard = fsound_heard_frame();
    fsound_forget_heard(stream, heard);
    return fsound_stream_position_at(stream, heard);
}

static void fsound_mix_from(FSOUND_STREAM *stream, int64_t song)
{
    fsound_vorbis_seek(stream, song);
    stream->mix_position = song;
    stream->next_sync = size_t(
        std::lower_bound(stream->sync_points.begin(), stream->sync_points.end(), song,
                         [](const FsoundSyncPoint &point, int64_t frame) {
                             return point.frame < frame;
                         }) -
        stream->sync_points.begin());
}

// The output still holds what was mixed after the frame being heard: the mix goes on from as far
// past `song` as that, so that `song` is heard now and the play clock stays true.
void fsound_stream_move(FSOUND_STREAM *stream, int64_t song)
{
    if (!stream->playing) {
        stream->heard.clear();
        fsound_mix_from(stream, song);
        return;
    }
    int64_t heard = fsound_heard_frame();
    stream->heard.assign(1, {heard, song});
    int64_t mix = song + (fsound.handed - heard);
    if (mix >= stream->length_frames) {
        if (stream->loop && stream->length_frames > 0) {
            stream->heard.push_back({heard + stream->length_frames - song, 0});
            mix = (mix - stream->length_frames) % stream->length_frames;
        } else {
            mix = stream->length_frames;
        }
    }
    fsound_mix_from(stream, mix);
}

// Adds the stream's next `frames` frames to the mix. The end comes as soon as the last frame
// is mixed, so that a song that ends on a block's edge ends in that block.
static void fsound_mix_stream(FSOUND_STREAM *stream, int frames)
{
    float gain = stream->volume / 255.0f;
    int done = 0;
    int wrapped_at = -1;
    while (stream->playing) {
        bool at_end = stream->mix_position >= stream->length_frames;
        if (!at_end && done == frames)
            break;
        if (!at_end) {
            int wanted = int(std::min<int64_t>(frames - done,
                                               stream->length_frames - stream->mix_position));
            fsound.converted.resize(size_t(wanted) * 2);
            int bytes = SDL_AudioStreamGet(stream->convert, fsound.converted.data(),
                                           wanted * 2 * int(sizeof(float)));
            if (bytes < 0) {
                stream->playing = false;
                break;
            }
            int got = bytes / int(2 * sizeof(float));
            if (got > 0) {
                float *into = fsound.mix.data() + size_t(done) * 2;
                for (int i = 0; i < got * 2; i++)
                    into[i] += fsound.converted[size_t(i)] * gain;
                int64_t until = stream->mix_position + got;
                while (stream->next_sync < stream->sync_points.size() &&
                       stream->sync_points[stream->next_sync].frame < until) {
                    fsound.events.push_back({stream, false, stream->next_sync});
                    stream->next_sync++;
                }
                stream->mix_position = until;
                done += got;
                continue;
            }
            if (!stream->input_ended) {
                if (!fsound_vorbis_decode(stream)) {
                    SDL_AudioStreamFlush(stream->convert);
                    stream->input_ended = true;
                }
                continue;
            }
        }

        // The end of the music, as mixed.
        fsound.events.push_back({stream, true, 0});
        // Two ends with nothing between: the data holds no sound to loop over.
        bool empty = wrapped_at == done;
        wrapped_at = done;
        if (!stream->loop || empty) {
            stream->playing = false;
            stream->mix_position = stream->length_frames;
            break;
        }
        fsound_mix_from(stream, 0);
        stream->heard.push_back({fsound.handed + done, 0});
    }
}

static void fsound_fire(const FsoundEvent &event)
{
    FSOUND_STREAMCALLBACK callback;
    void *user;
    const char *name = nullptr;
    {
        std::lock_guard<std::mutex> hold(fsound.lock);
        FSOUND_STREAM *stream = fsound_find_stream(event.stream);
        if (!stream)
            return;
        callback = event.end ? stream->end_callback : stream->sync_callback;
        user = event.end ? stream->end_user : stream->sync_user;
        if (!event.end)
            name = stream->sync_points[event.sync].name.c_str();
    }
    if (callback)
        callback(event.stream, const_cast<char *>(name), name ? int(strlen(name)) : 0, user);
}

int64_t fsound_pull(short *out, int frames, double at)
{
    std::lock_guard<std::recursive_mutex> gate(fsound.gate);
    int64_t first;
    // Asked again from inside a callback: nothing more is mixed until the callbacks are done.
    if (fsound.firing) {
        memset(out, 0, size_t(frames) * 2 * sizeof(short));
        std::lock_guard<std::mutex> hold(fsound.lock);
        return fsound.handed;
    }
    {
        std::lock_guard<std::mutex> hold(fsound.lock);
        first = fsound.handed;
        fsound_clock_pulled(first, frames, at);
        double started = fsound_monotonic_seconds();
        fsound.mix.assign(size_t(frames) * 2, 0.0f);
        for (FSOUND_STREAM *stream : fsound.streams) {
            if (stream->playing)
                fsound_mix_stream(stream, frames);
            // No later question asks for what was heard before the last answer.
            fsound_forget_heard(stream, fsound.clock.last_heard);
        }
        for (size_t i = 0; i < fsound.mix.size(); i++) {
            float sample = std::clamp(fsound.mix[i], -1.0f, 1.0f);
            fsound.mix[i] = sample;
            out[i] = static_cast<short>(lrintf(sample * 32767.0f));
        }
        fsound_spectrum_record(fsound.mix.data(), frames, fsound.handed);
        fsound.handed += frames;

        fsound.busy_seconds += fsound_monotonic_seconds() - started;
        fsound.busy_frames += frames;
        if (fsound.busy_frames >= fsound.rate) {
            double played = double(fsound.busy_frames) / fsound.rate;
            fsound.cpu_percent = static_cast<float>(100.0 * fsound.busy_seconds / played);
            fsound.busy_seconds = 0.0;
            fsound.busy_frames = 0;
        }
    }

    std::vector<FsoundEvent> events;
    events.swap(fsound.events);
    fsound.firing = true;
    for (const FsoundEvent &event : events)
        fsound_fire(event);
    fsound.firing = false;
    events.clear();
    fsound.events.swap(events);
    return first;
}
