#include "lettering.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstring>

static FT_Face lettering_open(FT_Library *library, const char *font_path, int pixel_size) {
  if (FT_Init_FreeType(library) != 0) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(*library, font_path, 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, pixel_size) != 0) {
    std::fprintf(stderr, "bake: cannot read the font %s\n", font_path);
    FT_Done_FreeType(*library);
    return nullptr;
  }
  return face;
}

// Copies the rendered glyph bitmap into the mask with its pen at (pen_x, baseline).
static void lettering_blit(Mask &mask, FT_GlyphSlot slot, int pen_x, int baseline) {
  const FT_Bitmap &bm = slot->bitmap;
  for (unsigned row = 0; row < bm.rows; ++row) {
    for (unsigned col = 0; col < bm.width; ++col) {
      int x = pen_x + slot->bitmap_left + static_cast<int>(col);
      int y = baseline - slot->bitmap_top + static_cast<int>(row);
      if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) continue;
      float v = bm.buffer[row * bm.pitch + col] / 255.0f;
      float &dst = mask.values[static_cast<size_t>(y) * mask.width + x];
      if (v > dst) dst = v;
    }
  }
}

Mask lettering_line(const char *font_path, const char *text, int pixel_size, int tracking, int pad) {
  Mask mask;
  FT_Library library;
  FT_Face face = lettering_open(&library, font_path, pixel_size);
  if (!face) return mask;
  const size_t n = std::strlen(text);
  int advance = 0;
  for (size_t i = 0; i < n; ++i) {
    if (FT_Load_Char(face, static_cast<unsigned char>(text[i]), FT_LOAD_DEFAULT) != 0) continue;
    advance += static_cast<int>(face->glyph->advance.x >> 6) + (i + 1 < n ? tracking : 0);
  }
  const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
  const int descent = static_cast<int>(-face->size->metrics.descender >> 6);
  mask.width = advance + 2 * pad;
  mask.height = ascent + descent + 2 * pad;
  mask.values.assign(static_cast<size_t>(mask.width) * mask.height, 0.0f);
  int pen = pad;
  for (size_t i = 0; i < n; ++i) {
    if (FT_Load_Char(face, static_cast<unsigned char>(text[i]), FT_LOAD_RENDER) != 0) continue;
    lettering_blit(mask, face->glyph, pen, pad + ascent);
    pen += static_cast<int>(face->glyph->advance.x >> 6) + tracking;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return mask;
}

Mask lettering_grid(const char *font_path, int cell, int pixel_size) {
  Mask mask;
  FT_Library library;
  FT_Face face = lettering_open(&library, font_path, pixel_size);
  if (!face) return mask;
  mask.width = mask.height = 16 * cell;
  mask.values.assign(static_cast<size_t>(mask.width) * mask.height, 0.0f);
  const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
  const int descent = static_cast<int>(-face->size->metrics.descender >> 6);
  // Centre the line box in the cell.
  const int baseline_in_cell = (cell - (ascent + descent)) / 2 + ascent;
  for (int c = 33; c < 127; ++c) {
    if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) continue;
    const int col = c % 16, row = c / 16;
    const int glyph_advance = static_cast<int>(face->glyph->advance.x >> 6);
    const int pen = col * cell + (cell - glyph_advance) / 2;
    // Clip each glyph to its own cell so that no ink bleeds into a neighbour.
    Mask cell_mask;
    cell_mask.width = cell_mask.height = cell;
    cell_mask.values.assign(static_cast<size_t>(cell) * cell, 0.0f);
    lettering_blit(cell_mask, face->glyph, pen - col * cell, baseline_in_cell);
    for (int y = 0; y < cell; ++y)
      for (int x = 0; x < cell; ++x)
        mask.values[static_cast<size_t>(row * cell + y) * mask.width + col * cell + x] =
            cell_mask.values[static_cast<size_t>(y) * cell + x];
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return mask;
}

Mask lettering_glyph(const char *font_path, unsigned long code_point, int pixel_size, float angle, int side) {
  Mask mask;
  FT_Library library;
  FT_Face face = lettering_open(&library, font_path, pixel_size);
  if (!face) return mask;
  FT_Matrix turn;
  turn.xx = static_cast<FT_Fixed>(std::cos(angle) * 65536.0);
  turn.xy = static_cast<FT_Fixed>(-std::sin(angle) * 65536.0);
  turn.yx = static_cast<FT_Fixed>(std::sin(angle) * 65536.0);
  turn.yy = static_cast<FT_Fixed>(std::cos(angle) * 65536.0);
  FT_Set_Transform(face, &turn, nullptr);
  if (FT_Get_Char_Index(face, code_point) != 0 && FT_Load_Char(face, code_point, FT_LOAD_RENDER) == 0) {
    mask.width = mask.height = side;
    mask.values.assign(static_cast<size_t>(side) * side, 0.0f);
    const FT_GlyphSlot slot = face->glyph;
    // Centre the ink box in the mask.
    const int left = (side - static_cast<int>(slot->bitmap.width)) / 2;
    const int top = (side - static_cast<int>(slot->bitmap.rows)) / 2;
    lettering_blit(mask, slot, left - slot->bitmap_left, top + slot->bitmap_top);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return mask;
}
