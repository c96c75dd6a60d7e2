/*
 * Builds solids as lists of points plus triangles that index them, and merges them into larger
 * meshes. The shape functions return meshes in their own local coordinates, most of them centred
 * on the origin. A Placement then carries a rotation and an offset, and mesh_append applies it to
 * each point while shifting the indices past those already in the destination. The functions share
 * no state, so shapes can be built in any order and one can be appended many times.
 */
#include "shapes.h"

#include <cmath>

static const float kPi = 3.14159265358979f;

static Vec3 vec_add(Vec3 a, Vec3 b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
static Vec3 vec_scale(Vec3 a, float k) { return Vec3{a.x * k, a.y * k, a.z * k}; }
static Vec3 vec_cross(Vec3 a, Vec3 b) { return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector gives +z instead of a division by zero, so a Placement built from one still has
// unit axes.
static Vec3 vec_unit(Vec3 a) {
  float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return l > 0.0f ? vec_scale(a, 1.0f / l) : Vec3{0, 0, 1};
}

Placement placement_at(Vec3 offset) {
  Placement p;
  p.offset = offset;
  return p;
}

// Rodrigues' formula: the part of v along the axis stays, the rest turns right-handed. About +z by
// a quarter turn, (1,0,0) becomes (0,1,0).
static Vec3 rotate_about(Vec3 v, Vec3 axis, float angle) {
  Vec3 k = vec_unit(axis);
  float c = std::cos(angle), s = std::sin(angle);
  float d = k.x * v.x + k.y * v.y + k.z * v.z;
  return vec_add(vec_add(vec_scale(v, c), vec_scale(vec_cross(k, v), s)), vec_scale(k, d * (1.0f - c)));
}

Placement placement_turned(Vec3 axis, float angle, Vec3 offset) {
  Placement p;
  p.x_axis = rotate_about(Vec3{1, 0, 0}, axis, angle);
  p.y_axis = rotate_about(Vec3{0, 1, 0}, axis, angle);
  p.z_axis = rotate_about(Vec3{0, 0, 1}, axis, angle);
  p.offset = offset;
  return p;
}

Placement placement_along(Vec3 direction, Vec3 offset) {
  Placement p;
  p.z_axis = vec_unit(direction);
  // The helper must not be nearly parallel to the direction, or the cross product shrinks towards
  // zero. It also fixes the roll: straight up takes helper +x, giving x_axis (0,-1,0) and y_axis
  // (1,0,0).
  Vec3 helper = std::fabs(p.z_axis.z) < 0.9f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
  p.x_axis = vec_unit(vec_cross(helper, p.z_axis));
  p.y_axis = vec_cross(p.z_axis, p.x_axis);
  p.offset = offset;
  return p;
}

void mesh_append(MeshData &dst, const MeshData &src, const Placement &where) {
  // Taken before any point is added, as src's indices count from its own first point. Indices are
  // 16-bit, so the merged mesh must stay within 65536 points; src must not be dst, which grows
  // during the loop.
  const uint16_t base = static_cast<uint16_t>(dst.points.size());
  for (const Vec3 &v : src.points) {
    Vec3 w = vec_add(vec_add(vec_scale(where.x_axis, v.x), vec_scale(where.y_axis, v.y)), vec_scale(where.z_axis, v.z));
    dst.points.push_back(vec_add(w, where.offset));
  }
  for (const auto &f : src.faces)
    dst.faces.push_back({static_cast<uint16_t>(f[0] + base), static_cast<uint16_t>(f[1] + base), static_cast<uint16_t>(f[2] + base)});
}

// Splits along the a-c diagonal; both triangles keep the winding of a, b, c, d.
static void quad(MeshData &m, int a, int b, int c, int d) {
  m.faces.push_back({static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c)});
  m.faces.push_back({static_cast<uint16_t>(a), static_cast<uint16_t>(c), static_cast<uint16_t>(d)});
}

MeshData shape_box(Vec3 size) {
  MeshData m;
  const float hx = size.x / 2, hy = size.y / 2, hz = size.z / 2;
  // Bits 0, 1 and 2 of the index choose the positive side in x, y and z: corner 5 is (+hx, -hy,
  // +hz). The faces below rely on this numbering.
  for (int i = 0; i < 8; ++i) m.points.push_back(Vec3{i & 1 ? hx : -hx, i & 2 ? hy : -hy, i & 4 ? hz : -hz});
  quad(m, 0, 2, 3, 1);  // bottom
  quad(m, 4, 5, 7, 6);  // top
  quad(m, 0, 1, 5, 4);
  quad(m, 1, 3, 7, 5);
  quad(m, 3, 2, 6, 7);
  quad(m, 2, 0, 4, 6);
  return m;
}

MeshData shape_frustum(int sides, float r0, float r1, float z0, float z1) {
  MeshData m;
  for (int i = 0; i < sides; ++i) {
    float a = 2.0f * kPi * i / sides;
    m.points.push_back(Vec3{r0 * std::cos(a), r0 * std::sin(a), z0});
    m.points.push_back(Vec3{r1 * std::cos(a), r1 * std::sin(a), z1});
  }
  // Even indices lie at z0 and odd ones at z1, then come the two centres: six sides give 12 rim
  // points, bottom 12 and top 13.
  const int bottom = static_cast<int>(m.points.size());
  m.points.push_back(Vec3{0, 0, z0});
  const int top = bottom + 1;
  m.points.push_back(Vec3{0, 0, z1});
  for (int i = 0; i < sides; ++i) {
    int j = (i + 1) % sides;
    if (r1 > 0.0f) {
      quad(m, 2 * i, 2 * j, 2 * j + 1, 2 * i + 1);
      m.faces.push_back({static_cast<uint16_t>(top), static_cast<uint16_t>(2 * i + 1), static_cast<uint16_t>(2 * j + 1)});
    } else {
      // With r1 zero the upper rim has shrunk to a point, so one triangle a side meets the top
      // centre.
      m.faces.push_back({static_cast<uint16_t>(2 * i), static_cast<uint16_t>(2 * j), static_cast<uint16_t>(top)});
    }
    m.faces.push_back({static_cast<uint16_t>(bottom), static_cast<uint16_t>(2 * j), static_cast<uint16_t>(2 * i)});
  }
  return m;
}

MeshData shape_ring(int segments, float radius, float width, float height, float from, float to) {
  MeshData m;
  const bool closed = std::fabs(to - from - 2.0f * kPi) < 1e-4f;
  // A closed ring reuses its first column, an open arc needs one more: 8 segments make 8 columns
  // or 9.
  const int columns = closed ? segments : segments + 1;
  const float r_in = radius - width / 2, r_out = radius + width / 2, h = height / 2;
  for (int i = 0; i < columns; ++i) {
    float a = from + (to - from) * i / segments;
    float c = std::cos(a), s = std::sin(a);
    m.points.push_back(Vec3{r_in * c, r_in * s, -h});
    m.points.push_back(Vec3{r_out * c, r_out * s, -h});
    m.points.push_back(Vec3{r_out * c, r_out * s, h});
    m.points.push_back(Vec3{r_in * c, r_in * s, h});
  }
  for (int i = 0; i < segments; ++i) {
    // The remainder wraps only in a closed ring; in an open arc i + 1 stays below columns.
    int a = 4 * i, b = 4 * ((i + 1) % columns);
    for (int k = 0; k < 4; ++k) quad(m, a + k, b + k, b + (k + 1) % 4, a + (k + 1) % 4);
  }
  if (!closed) {
    quad(m, 0, 3, 2, 1);
    int e = 4 * segments;
    quad(m, e, e + 1, e + 2, e + 3);
  }
  return m;
}

// Needs at least 2 rings, since the poles' fans share the rows between them. With 4 rings and 6
// segments, three rows hold points 1 to 18, last is 13 and south 19.
MeshData shape_sphere(int rings, int segments, float radius) {
  MeshData m;
  m.points.push_back(Vec3{0, 0, radius});
  for (int r = 1; r < rings; ++r) {
    float t = kPi * r / rings;
    for (int s = 0; s < segments; ++s) {
      float a = 2.0f * kPi * s / segments;
      m.points.push_back(Vec3{radius * std::sin(t) * std::cos(a), radius * std::sin(t) * std::sin(a), radius * std::cos(t)});
    }
  }
  const int south = static_cast<int>(m.points.size());
  m.points.push_back(Vec3{0, 0, -radius});
  for (int s = 0; s < segments; ++s) {
    int n = (s + 1) % segments;
    m.faces.push_back({0, static_cast<uint16_t>(1 + s), static_cast<uint16_t>(1 + n)});
    int last = 1 + (rings - 2) * segments;
    m.faces.push_back({static_cast<uint16_t>(south), static_cast<uint16_t>(last + n), static_cast<uint16_t>(last + s)});
  }
  // Joins neighbouring rows; with 2 rings there is one row and nothing to join.
  for (int r = 0; r + 2 < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      int n = (s + 1) % segments;
      int a = 1 + r * segments, b = 1 + (r + 1) * segments;
      quad(m, a + s, b + s, b + n, a + n);
    }
  return m;
}

MeshData shape_shard(float length, float width) {
  MeshData m;
  const float w = width / 2;
  // Points 1 to 4 go round the waist, two of them shifted along z so that it is not flat; 0 and 5
  // are the tips.
  m.points = {Vec3{0, 0, length * 0.5f}, Vec3{w, 0, 0}, Vec3{0, w * 0.6f, length * 0.05f}, Vec3{-w, 0, 0},
              Vec3{0, -w * 0.6f, -length * 0.05f}, Vec3{0, 0, -length * 0.5f}};
  for (int i = 0; i < 4; ++i) {
    int a = 1 + i, b = 1 + (i + 1) % 4;
    m.faces.push_back({0, static_cast<uint16_t>(a), static_cast<uint16_t>(b)});
    m.faces.push_back({5, static_cast<uint16_t>(b), static_cast<uint16_t>(a)});
  }
  return m;
}

int mesh_triangles(const MeshData &m) { return static_cast<int>(m.faces.size()); }
