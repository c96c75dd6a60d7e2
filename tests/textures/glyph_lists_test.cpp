// The glyph lists: the square and cell each list draws, read back in feedback mode, the
// advance, and that a list carries no state.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "gl_context.h"
#include "resources/glyph_lists.h"

namespace {

// x, y, s, t of a vertex as drawn.
using Vertex = std::array<float, 4>;

// Draws `text` through the lists in feedback mode, from the position (100, 100) in window
// pixels, and returns the distinct vertices in drawing order.
std::vector<Vertex> feedback(const std::vector<unsigned char> &text)
{
    glViewport(0, 0, 800, 600);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 800, 0, 600, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(100, 100, 0);

    std::vector<GLfloat> buffer(4096);
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glListBase(glyph_list_base);
    glCallLists(GLsizei(text.size()), GL_UNSIGNED_BYTE, text.data());
    const GLint count = glRenderMode(GL_RENDER);

    // Polygon tokens, each a count and that many vertices of x y z, r g b a, s t r q.
    std::vector<Vertex> vertices;
    for (GLint i = 0; i < count;) {
        if (buffer[i] != GL_POLYGON_TOKEN) {
            ADD_FAILURE() << "unexpected feedback token " << buffer[i];
            break;
        }
        const int n = int(buffer[i + 1]);
        i += 2;
        for (int k = 0; k < n; k++, i += 11) {
            const Vertex v = {buffer[i] - 100, buffer[i + 1] - 100, buffer[i + 7], buffer[i + 8]};
            const bool seen = std::any_of(vertices.begin(), vertices.end(), [&](const Vertex &w) {
                for (int j = 0; j < 4; j++)
                    if (std::fabs(w[j] - v[j]) > 1e-3f)
                        return false;
                return true;
            });
            if (!seen)
                vertices.push_back(v);
        }
    }
    return vertices;
}

void expect_square(std::vector<Vertex> got, float x, float s0, float t0)
{
    std::vector<Vertex> expected = {
        Vertex{x, 0, s0, t0}, Vertex{x + 12, 0, s0 + 0.0625f, t0},
        Vertex{x + 12, 12, s0 + 0.0625f, t0 + 0.0625f}, Vertex{x, 12, s0, t0 + 0.0625f}};
    ASSERT_EQ(got.size(), expected.size());
    auto near_order = [](const Vertex &a, const Vertex &b) {
        for (int j = 0; j < 4; j++)
            if (std::fabs(a[j] - b[j]) > 1e-3f)
                return a[j] < b[j];
        return false;
    };
    std::sort(got.begin(), got.end(), near_order);
    std::sort(expected.begin(), expected.end(), near_order);
    for (std::size_t i = 0; i < got.size(); i++)
        for (int j = 0; j < 4; j++)
            EXPECT_NEAR(got[i][j], expected[i][j], 1e-3f) << "vertex " << i << " value " << j;
}

class GlyphLists : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        glBindTexture(GL_TEXTURE_2D, 18);
        build_glyph_lists(0);
    }
};

TEST_F(GlyphLists, BuildsAllAndBindsTheTextureGiven)
{
    ASSERT_NE(glyph_list_base, 0u);
    EXPECT_TRUE(glIsList(glyph_list_base));
    EXPECT_TRUE(glIsList(glyph_list_base + 255));
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);

    build_glyph_lists(9);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 9);
}

TEST_F(GlyphLists, EachByteDrawsItsCell)
{
    const struct { int c; float s0, t0; } cases[] = {
        {0, 0.0f, 0.9375f},        // top-left cell
        {17, 0.0625f, 0.875f},     // column 1, row 1
        {255, 0.9375f, 0.0f},      // bottom-right cell
        {16, 0.0f, 0.875f},        // first cell of the second row
        {15, 0.9375f, 0.9375f},    // last cell of the first row
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.c);
        expect_square(feedback({(unsigned char)c.c}), 0, c.s0, c.t0);
    }
}

// Two glyphs: the second square starts 6 units right of the first, and the matrix has moved 12.
TEST_F(GlyphLists, AdvanceIsSixUnits)
{
    const std::vector<Vertex> both = feedback({0, 17});
    ASSERT_EQ(both.size(), 8u);
    expect_square({both.begin(), both.begin() + 4}, 0, 0.0f, 0.9375f);
    expect_square({both.begin() + 4, both.end()}, 6, 0.0625f, 0.875f);
    GLfloat matrix[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
    EXPECT_FLOAT_EQ(matrix[12], 100 + 12);
    EXPECT_FLOAT_EQ(matrix[13], 100);
}

TEST_F(GlyphLists, CarryNoState)
{
    glBindTexture(GL_TEXTURE_2D, 9);
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    glDisable(GL_BLEND);
    glCallList(glyph_list_base + 'A');
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 9);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.25f);
    EXPECT_FLOAT_EQ(colour[2], 0.75f);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

}  // namespace
