// The glyph stage: one display list per byte value over the font picture's 16x16 cells.
#include "glyph_lists.h"

#include <GL/gl.h>

unsigned int glyph_list_base = 0;

void build_glyph_lists(unsigned int texture)
{
    glyph_list_base = glGenLists(256);
    // Not recorded in any list: the binding takes effect now.
    glBindTexture(GL_TEXTURE_2D, texture);
    // No names reserved: compiling over names nobody owns could overwrite others' lists.
    if (glyph_list_base == 0)
        return;

    for (int c = 0; c < 256; c++) {
        const float s0 = float(c % 16) / 16.0f;
        const float r = float(c / 16) / 16.0f;
        glNewList(glyph_list_base + c, GL_COMPILE);
        glBegin(GL_QUADS);
        glTexCoord2f(s0, 1.0f - r - 0.0625f);
        glVertex2i(0, 0);
        glTexCoord2f(s0 + 0.0625f, 1.0f - r - 0.0625f);
        glVertex2i(12, 0);
        glTexCoord2f(s0 + 0.0625f, 1.0f - r);
        glVertex2i(12, 12);
        glTexCoord2f(s0, 1.0f - r);
        glVertex2i(0, 12);
        glEnd();
        // Half the square's width: neighbouring glyphs overlap by half.
        glTranslated(6.0, 0.0, 0.0);
        glEndList();
    }
}
