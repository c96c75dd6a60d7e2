// Test support for drawing code: a headless OpenGL context per test process, OpenGL's feedback
// mode to read back what a draw sent (window coordinates, colour, texture coordinates), and a
// fit that recovers each textured quad's placement even after clipping.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cctype>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "glfw2.h"

// Opens the 800 x 600 headless context once for the process.
class GlContextEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(glfwInit());
        ASSERT_TRUE(glfwOpenWindow(800, 600, 8, 8, 8, 8, 24, 16, GLFW_WINDOW));
    }
    void TearDown() override { glfwTerminate(); }
};

struct FeedbackVertex {
    float x, y, z;
    float colour[4];
    float s, t;
};

// Mesa hands quads back as triangles (clipped ones as several).
using FeedbackTriangle = std::vector<FeedbackVertex>;

inline std::vector<FeedbackTriangle> capture_feedback(const std::function<void()> &draw)
{
    static std::vector<GLfloat> buffer(1 << 16);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    GLint count = glRenderMode(GL_RENDER);
    EXPECT_GE(count, 0) << "feedback buffer overflowed";

    std::vector<FeedbackTriangle> polygons;
    auto read_vertex = [&](GLint &i) {
        FeedbackVertex v;
        v.x = buffer[i];
        v.y = buffer[i + 1];
        v.z = buffer[i + 2];
        for (int c = 0; c < 4; c++)
            v.colour[c] = buffer[i + 3 + c];
        v.s = buffer[i + 7];
        v.t = buffer[i + 8];
        i += 11;
        return v;
    };
    for (GLint i = 0; i < count;) {
        GLint token = static_cast<GLint>(buffer[i++]);
        if (token == GL_POLYGON_TOKEN) {
            GLint n = static_cast<GLint>(buffer[i++]);
            FeedbackTriangle polygon;
            for (GLint k = 0; k < n; k++)
                polygon.push_back(read_vertex(i));
            polygons.push_back(polygon);
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i++;
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
    }
    return polygons;
}

// Corners of everything captured, each distinct position once (within a hundredth of a pixel).
inline std::vector<FeedbackVertex> distinct_corners(const std::vector<FeedbackTriangle> &polygons)
{
    std::vector<FeedbackVertex> corners;
    for (const auto &polygon : polygons)
        for (const auto &v : polygon) {
            bool seen = false;
            for (const auto &c : corners)
                seen = seen || (std::fabs(c.x - v.x) < 0.01f && std::fabs(c.y - v.y) < 0.01f);
            if (!seen)
                corners.push_back(v);
        }
    return corners;
}

// A textured quad as drawn: window position = origin + s * u_axis + t * v_axis.
struct DrawnQuad {
    double origin[2];
    double u_axis[2];
    double v_axis[2];
    float alpha;

    double centre_x() const { return origin[0] + 0.5 * (u_axis[0] + v_axis[0]); }
    double centre_y() const { return origin[1] + 0.5 * (u_axis[1] + v_axis[1]); }
    double width() const { return std::hypot(u_axis[0], u_axis[1]); }
    double height() const { return std::hypot(v_axis[0], v_axis[1]); }
    // Direction of the s axis, in degrees within [0, 360).
    double angle() const
    {
        double a = std::atan2(u_axis[1], u_axis[0]) * 180.0 / std::numbers::pi;
        return a < 0.0 ? a + 360.0 : a;
    }
};

// Solves the texture-to-window map of one triangle; false when its texture coordinates do not
// span a plane (an untextured draw such as the letterbox).
inline bool fit_triangle(const FeedbackTriangle &tri, DrawnQuad &quad)
{
    double ds1 = tri[1].s - tri[0].s, dt1 = tri[1].t - tri[0].t;
    double ds2 = tri[2].s - tri[0].s, dt2 = tri[2].t - tri[0].t;
    double det = ds1 * dt2 - ds2 * dt1;
    if (det == 0.0)
        return false;
    double dx1 = tri[1].x - tri[0].x, dy1 = tri[1].y - tri[0].y;
    double dx2 = tri[2].x - tri[0].x, dy2 = tri[2].y - tri[0].y;
    quad.u_axis[0] = (dx1 * dt2 - dx2 * dt1) / det;
    quad.u_axis[1] = (dy1 * dt2 - dy2 * dt1) / det;
    quad.v_axis[0] = (dx2 * ds1 - dx1 * ds2) / det;
    quad.v_axis[1] = (dy2 * ds1 - dy1 * ds2) / det;
    quad.origin[0] = tri[0].x - tri[0].s * quad.u_axis[0] - tri[0].t * quad.v_axis[0];
    quad.origin[1] = tri[0].y - tri[0].s * quad.u_axis[1] - tri[0].t * quad.v_axis[1];
    quad.alpha = tri[0].colour[3];
    return true;
}

inline double quad_span(const FeedbackTriangle &tri)
{
    return std::fabs((tri[1].s - tri[0].s) * (tri[2].t - tri[0].t) -
                     (tri[2].s - tri[0].s) * (tri[1].t - tri[0].t));
}

inline bool same_map(const DrawnQuad &a, const DrawnQuad &b)
{
    double d = 0.0;
    for (int i = 0; i < 2; i++)
        d = std::fmax(d, std::fmax(std::fabs(a.origin[i] - b.origin[i]),
                                   std::fmax(std::fabs(a.u_axis[i] - b.u_axis[i]),
                                             std::fabs(a.v_axis[i] - b.v_axis[i]))));
    return d < 0.05 && a.alpha == b.alpha;
}

// The textured quads of a capture in drawing order: consecutive triangles that share one map
// belong to one quad. Untextured triangles are left out.
inline std::vector<DrawnQuad> textured_quads(const std::vector<FeedbackTriangle> &polygons)
{
    std::vector<DrawnQuad> quads;
    bool last_textured = false;
    for (const auto &tri : polygons) {
        DrawnQuad quad;
        if (tri.size() < 3 || !fit_triangle(tri, quad)) {
            last_textured = false;
            continue;
        }
        // Slivers left by clipping carry too little texture span to fit reliably.
        if (quad_span(tri) < 1e-4)
            continue;
        if (!last_textured || !same_map(quads.back(), quad))
            quads.push_back(quad);
        last_textured = true;
    }
    return quads;
}

// A 2 x 2 texture of one colour, uploaded into a fixed name.
inline void upload_texture(GLuint name, unsigned char r, unsigned char g, unsigned char b,
                           unsigned char a)
{
    unsigned char texels[16];
    for (int i = 0; i < 4; i++) {
        texels[4 * i] = r;
        texels[4 * i + 1] = g;
        texels[4 * i + 2] = b;
        texels[4 * i + 3] = a;
    }
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Test names from a table's `name` column.
inline std::string test_name(std::string name)
{
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

template <class Case> std::string case_name(const ::testing::TestParamInfo<Case> &info)
{
    return test_name(info.param.name);
}
