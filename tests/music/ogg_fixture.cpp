/*
 * Encodes a sine wave as a whole Ogg Vorbis file in memory, so that tests need no music files. The
 * three header packets go out first, then the samples in chunks, and after each chunk the encoder
 * is drained from blocks to packets to pages, which are copied to the result. A chunk of zero
 * samples ends the stream, and a last flush brings out what is left.
 */
#include "ogg_fixture.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>

// A page only points into the Ogg stream's own buffers, so it must be copied before the next call
// on that stream.
static void append_page(std::vector<unsigned char> &out, const ogg_page &page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

std::vector<unsigned char> make_ogg(const OggSine &sine)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, sine.channels, sine.rate, 0.2f) != 0)
        abort();
    vorbis_comment comments;
    vorbis_comment_init(&comments);
    for (const std::string &text : sine.comments)
        vorbis_comment_add(&comments, text.c_str());

    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state ogg;
    ogg_stream_init(&ogg, 1);

    std::vector<unsigned char> out;
    ogg_packet header, header_comments, header_code;
    vorbis_analysis_headerout(&dsp, &comments, &header, &header_comments, &header_code);
    ogg_stream_packetin(&ogg, &header);
    ogg_stream_packetin(&ogg, &header_comments);
    ogg_stream_packetin(&ogg, &header_code);
    ogg_page page;
    // Flushing, unlike pageout, ends a page even when it is not full, so the audio starts on a
    // fresh page as Vorbis requires.
    while (ogg_stream_flush(&ogg, &page))
        append_page(out, page);

    const long total = std::lround(sine.seconds * sine.rate);
    const long chunk = 1024;
    double phase = 0.0;
    for (long done = 0;; done += chunk) {
        // For 0.25 s at 44100 Hz, total is 11025: ten chunks of 1024, one of 785, then a count
        // below zero, which ends the stream.
        long count = std::min(chunk, total - done);
        if (count <= 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float **buffer = vorbis_analysis_buffer(&dsp, int(count));
            for (long i = 0; i < count; i++) {
                double frequency = sine.second_half_frequency > 0 && done + i >= total / 2
                                       ? sine.second_half_frequency
                                       : sine.frequency;
                // The phase is carried from sample to sample, so a change of frequency halfway
                // bends the wave without a jump.
                phase += 2.0 * M_PI * frequency / sine.rate;
                float value = float(sine.amplitude * std::sin(phase));
                for (int c = 0; c < sine.channels; c++)
                    buffer[c][i] = (c == 1 && sine.right_silent) ? 0.0f : value;
            }
            vorbis_analysis_wrote(&dsp, int(count));
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                // The last packet's position tells a reader how long the music is, so this makes a
                // file claim another length than it holds.
                if (packet.e_o_s && sine.claimed_end > 0)
                    packet.granulepos = sine.claimed_end;
                ogg_stream_packetin(&ogg, &packet);
                while (ogg_stream_pageout(&ogg, &page))
                    append_page(out, page);
            }
        }
        // Leaving only after the drain matters: the final packets come out once the encoder has
        // been told of the end.
        if (count <= 0)
            break;
    }
    while (ogg_stream_flush(&ogg, &page))
        append_page(out, page);

    // The info goes last, since the encoder state refers to it until cleared.
    ogg_stream_clear(&ogg);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comments);
    vorbis_info_clear(&info);
    return out;
}
