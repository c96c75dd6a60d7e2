// Ogg Vorbis encoding with libvorbisenc: fixed stream serial, sync points as comments.
#include "music.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

// Converts seconds to the nearest millisecond, keeping the order of the sections and skipping
// those without a name.
std::vector<SyncPoint> music_sync_points()
{
    std::vector<SyncPoint> points;
    for (const Section &s : music_sections)
        if (s.sync_name) points.push_back({static_cast<int>(s.start * 1000 + 0.5), s.sync_name});
    return points;
}

namespace {
// Copies the page at once, because its pointers lead into the stream's own buffers, which later
// calls reuse.
void append_page(std::string &out, const ogg_page &page)
{
    out.append(reinterpret_cast<const char *>(page.header), page.header_len);
    out.append(reinterpret_cast<const char *>(page.body), page.body_len);
}

// Borrows the string, which must outlive the decoder reading from it.
struct Reader {
    const std::string *bytes;
    size_t at;
};

// Follows fread's contract: it returns whole items, and 0 once the bytes run out, which the
// decoder takes as the end.
size_t reader_read(void *into, size_t size, size_t count, void *source)
{
    Reader *r = static_cast<Reader *>(source);
    size_t n = std::min(size * count, r->bytes->size() - r->at);
    std::memcpy(into, r->bytes->data() + r->at, n);
    r->at += n;
    return size ? n / size : 0;
}
}

std::string encode_ogg(const Bus &bus)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 2, music_rate, 0.5f) != 0) {
        std::fprintf(stderr, "bake_music: the Vorbis encoder refused its settings\n");
        vorbis_info_clear(&info);
        return {};
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "TITLE", "Quenvarde");
    vorbis_comment_add_tag(&comment, "ARTIST", "Vantrel");
    // The tags must be in place before the header packets are built. The section at 10.0 s becomes
    // "10000 part two".
    for (const SyncPoint &p : music_sync_points()) {
        std::string value = std::to_string(p.milliseconds) + " " + p.name;
        vorbis_comment_add_tag(&comment, "SYNCPOINT", value.c_str());
    }

    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // A fixed serial keeps the page headers the same from one bake to the next.
    ogg_stream_init(&stream, static_cast<int>(music_serial));

    std::string out;
    ogg_packet header, header_comment, header_code;
    // Vorbis needs these three packets first and in this order: identification, comments,
    // codebooks.
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    ogg_page page;
    // the first audio page must start on a page of its own
    while (ogg_stream_flush(&stream, &page)) append_page(out, page);

    const size_t chunk = 1024;
    size_t frames = bus_frames(bus);
    size_t at = 0;
    bool done = false;
    while (!done) {
        // The last chunk may be short: 4630500 frames make 4521 full chunks and one of 996.
        size_t n = frames - at < chunk ? frames - at : chunk;
        if (n == 0) {
            // Writing zero frames tells the encoder the input has ended, so it drains what it
            // holds and marks the last packet.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float **buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (size_t i = 0; i < n; i++) {
                buffer[0][i] = bus.l[at + i];
                buffer[1][i] = bus.r[at + i];
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            at += n;
        }
        // One chunk may complete no block or several, so each stage is drained before more input
        // goes in.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) {
                    append_page(out, page);
                    // The loop ends on the page that carries the end-of-stream mark, not when the
                    // input runs out, so the tail still held by the encoder is written.
                    if (ogg_page_eos(&page)) done = true;
                }
            }
        }
    }
    // Torn down in reverse order of setup, since the block refers to the dsp state and that to
    // `info`.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// Decodes to floats, which are not clipped, so a peak above 1 shows at its true size. Silence
// gives 0, distinct from the -1 of a failed open.
double decoded_peak(const std::string &ogg)
{
    Reader reader{&ogg, 0};
    OggVorbis_File vf;
    // Without a seek callback the data is read once, front to back; without a close callback the
    // string stays the caller's.
    ov_callbacks callbacks{reader_read, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(&reader, &vf, nullptr, 0, callbacks) != 0) return -1;
    double peak = 0;
    float **pcm;
    int section;
    long n;
    while ((n = ov_read_float(&vf, &pcm, 1024, &section)) > 0)
        for (int ch = 0; ch < vf.vi->channels; ch++)
            for (long i = 0; i < n; i++) peak = std::max(peak, static_cast<double>(std::fabs(pcm[ch][i])));
    ov_clear(&vf);
    return peak;
}
