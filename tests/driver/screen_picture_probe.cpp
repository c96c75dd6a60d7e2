// Test helper for the window tests under a Wayland compositor: reads a screenshot (binary PPM,
// as grim -t ppm writes it; "-" for standard input) and prints
//   "WIDTH HEIGHT LEFT TOP RIGHT BOTTOM EVENNESS DETAIL"
// or "WIDTH HEIGHT none" when every pixel is pure black. LEFT TOP RIGHT BOTTOM is the smallest
// box that holds every pixel that is not pure black (RIGHT and BOTTOM exclusive, rows from the
// top), as x11_window_probe's "picture" gives it.
// EVENNESS tells a picture shown pixel for pixel from one that was scaled up on its way to the
// screen. Scaling up repeats or blends the source's pixels on a regular grid: scaled by 2, every
// other step between neighbours lies inside one source pixel; by 1.5, one step in three. So
// inside the box (less a margin of 4 pixels, clear of the picture's edges) the mean step between
// neighbours (sum of the three channels' differences) is taken for each phase of the columns
// and of the rows modulo 2, 3 and 4, and EVENNESS is the smallest ratio of a phase's mean to the
// largest mean of the same period and direction. A picture drawn at the screen's pixels has no
// grid of its own: its phases differ by chance (the show's frames give 0.62 to 0.99); scaled up
// by the nearest pixel, as sway's software renderer does, a phase has no steps at all and
// EVENNESS is 0 (0.2 when the picture lies half a screen pixel off). A smooth filter leaves
// less of a mark: the show's own bilinear scaling of an 800x600 picture gives 0.65 to 0.92,
// which EVENNESS does not tell from a picture drawn at the screen's size.
// DETAIL is the mean step between neighbours: with none, EVENNESS tells nothing.
// Stands on: the C++ standard library.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int y) const
    {
        return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    }
};

// The next number of a PPM header, past blanks and comments; -1 when there is none.
static int probe_header_number(FILE *file)
{
    int c = fgetc(file);
    while (c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        if (c == '#')
            while (c != '\n' && c != EOF)
                c = fgetc(file);
        c = fgetc(file);
    }
    int value = -1;
    while (c >= '0' && c <= '9') {
        value = (value < 0 ? 0 : value * 10) + (c - '0');
        c = fgetc(file);
    }
    return value;
}

static bool probe_read(FILE *file, Picture &picture)
{
    if (fgetc(file) != 'P' || fgetc(file) != '6')
        return false;
    picture.width = probe_header_number(file);
    picture.height = probe_header_number(file);
    int maximum = probe_header_number(file);
    if (picture.width <= 0 || picture.height <= 0 || maximum != 255)
        return false;
    picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
    return fread(picture.rgb.data(), 1, picture.rgb.size(), file) == picture.rgb.size();
}

static int probe_step(const unsigned char *a, const unsigned char *b)
{
    return abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]);
}

// EVENNESS and DETAIL inside [left, right) x [top, bottom).
static void probe_evenness(const Picture &picture, int left, int top, int right, int bottom,
                           double *evenness, double *detail)
{
    enum { PERIODS = 3, FIRST_PERIOD = 2 };
    double sum[2][PERIODS][FIRST_PERIOD + PERIODS] = {};
    long count[2][PERIODS][FIRST_PERIOD + PERIODS] = {};
    double total = 0;
    long steps = 0;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++)
            for (int axis = 0; axis < 2; axis++) {
                int nx = x + (axis == 0), ny = y + (axis == 1);
                if (nx >= right || ny >= bottom)
                    continue;
                int step = probe_step(picture.at(x, y), picture.at(nx, ny));
                int place = axis == 0 ? x : y;
                for (int p = 0; p < PERIODS; p++) {
                    sum[axis][p][place % (FIRST_PERIOD + p)] += step;
                    count[axis][p][place % (FIRST_PERIOD + p)]++;
                }
                total += step;
                steps++;
            }
    *detail = steps ? total / double(steps) : 0;
    *evenness = 1;
    for (int axis = 0; axis < 2; axis++)
        for (int p = 0; p < PERIODS; p++) {
            double least = 1e300, most = 0;
            for (int phase = 0; phase < FIRST_PERIOD + p; phase++) {
                double mean = count[axis][p][phase] ? sum[axis][p][phase] /
                                                          double(count[axis][p][phase])
                                                    : 0;
                least = std::min(least, mean);
                most = std::max(most, mean);
            }
            *evenness = std::min(*evenness, most > 0 ? least / most : 0);
        }
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: screen_picture_probe FILE.ppm|-\n");
        return 2;
    }
    FILE *file = strcmp(argv[1], "-") == 0 ? stdin : fopen(argv[1], "rb");
    Picture picture;
    if (!file || !probe_read(file, picture)) {
        fprintf(stderr, "screen_picture_probe: %s is not a binary PPM picture\n", argv[1]);
        return 1;
    }
    int left = picture.width, top = picture.height, right = 0, bottom = 0;
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++) {
            const unsigned char *p = picture.at(x, y);
            if (p[0] | p[1] | p[2]) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        }
    if (right == 0) {
        printf("%d %d none\n", picture.width, picture.height);
        return 0;
    }
    const int margin = 4;
    double evenness = 0, detail = 0;
    if (right - left > 2 * margin + 8 && bottom - top > 2 * margin + 8)
        probe_evenness(picture, left + margin, top + margin, right - margin, bottom - margin,
                       &evenness, &detail);
    printf("%d %d %d %d %d %d %.3f %.2f\n", picture.width, picture.height, left, top, right,
           bottom, evenness, detail);
    return 0;
}
