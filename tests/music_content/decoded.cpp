/*
 * Loads an Ogg Vorbis file into per-channel float samples, from which the strength of one
 * frequency band at a chosen moment can then be measured.
 */
#include "decoded.h"

#include <cmath>
#include <cstdio>
#include <vorbis/vorbisfile.h>

bool decode_file(const std::string &path, Decoded &out)
{
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return false;
    vorbis_info *info = ov_info(&vf, -1);
    out.channels = info->channels;
    out.rate = info->rate;
    vorbis_comment *vc = ov_comment(&vf, -1);
    out.comments.clear();
    for (int i = 0; i < vc->comments; i++) out.comments.emplace_back(vc->user_comments[i], vc->comment_lengths[i]);
    out.left.clear();
    out.right.clear();
    ogg_int64_t total = ov_pcm_total(&vf, -1);
    if (total > 0) {
        out.left.reserve(static_cast<size_t>(total));
        out.right.reserve(static_cast<size_t>(total));
    }
    float **pcm;
    int section;
    long n;
    while ((n = ov_read_float(&vf, &pcm, 4096, &section)) > 0)
        for (long i = 0; i < n; i++) {
            out.left.push_back(pcm[0][i]);
            out.right.push_back(pcm[out.channels > 1 ? 1 : 0][i]);
        }
    ov_clear(&vf);
    // ov_read_float gives 0 at the end of the stream and a negative code on an error or a gap, so
    // a partly read file counts as a failure, though its samples stay in `out`.
    return n == 0;
}

double band_magnitude(const Decoded &d, long end_frame, int band)
{
    const int size = 1024;
    const double pi = 3.14159265358979323846;
    double re = 0, im = 0, window_sum = 0;
    for (int i = 0; i < size; i++) {
        long at = end_frame - size + i;
        // Frames before the start or past the end count as silence.
        double x = at >= 0 && at < static_cast<long>(d.left.size()) ? 0.5 * (d.left[at] + d.right[at]) : 0.0;
        double w = 0.5 - 0.5 * std::cos(2 * pi * i / size);
        window_sum += w;
        re += x * w * std::cos(2 * pi * band * i / size);
        im -= x * w * std::sin(2 * pi * band * i / size);
    }
    // The window sums to 512, so a sine of amplitude 1 at the bin's centre gives a length of 256,
    // and 2 * 256 / 512 = 1.
    return 2 * std::sqrt(re * re + im * im) / window_sum;
}
