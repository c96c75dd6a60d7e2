// The billboard pool: 200 slots, registered at start-up and emptied in the last part.
#pragma once

struct Billboard {
    int kind;
    int tinted;
    unsigned int texture;
    float x;
    float y;
    float z;
    int in_use;
    float life;
    float age;
    float size;
    float growth;
};

constexpr int billboard_count = 200;
extern Billboard billboards[billboard_count];

int add_billboard(float kind, float life, unsigned int texture, float x, float y, float z,
                  float size);
void reset_billboards(void);

// Billboard stage of start-up: the four billboards.
void register_billboards(void);
