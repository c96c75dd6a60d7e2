// The billboard pool: a fixed table of slots, claimed lowest first and emptied all at once.
#include "billboards.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "resources/textures.h"

Billboard billboards[billboard_count];

// Truncates toward zero; a kind outside the int range (or not a number) is held at the nearest
// bound instead of being converted undefined.
static int billboard_kind(float kind)
{
    if (std::isnan(kind))
        return 0;
    double whole = std::trunc(static_cast<double>(kind));
    if (whole <= std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    if (whole >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(whole);
}

int add_billboard(float kind, float life, unsigned int texture, float x, float y, float z,
                  float size)
{
    for (int i = 0; i < billboard_count; i++) {
        Billboard &slot = billboards[i];
        if (slot.in_use)
            continue;
        printf(" adding billboard : %d\n", i);
        slot.kind = billboard_kind(kind);
        slot.tinted = 1;
        slot.texture = texture;
        slot.x = x;
        slot.y = y;
        slot.z = z;
        slot.in_use = 1;
        slot.life = life;
        slot.age = 0.0f;
        slot.size = size;
        slot.growth = size;
        return i;
    }
    return 0;
}

void reset_billboards(void)
{
    for (Billboard &slot : billboards) {
        slot.kind = 0;
        slot.tinted = 0;
        slot.texture = 0;
        slot.in_use = 0;
        slot.life = 1.0f;
        slot.age = 0.0f;
        slot.size = 0.0f;
        slot.growth = 0.0f;
    }
}

void register_billboards(void)
{
    add_billboard(1.0f, 1000.0f, particle1, 43.0f, -10.0f, 135.0f, 100.0f);
    add_billboard(1.0f, 1000.0f, particle1, 43.0f, -10.0f, 135.0f, 30.0f);
    add_billboard(1.0f, 1000.0f, particle1, -80.0f, 50.0f, 95.0f, 100.0f);
    add_billboard(1.0f, 1000.0f, particle1, -80.0f, 50.0f, 95.0f, 30.0f);
}
