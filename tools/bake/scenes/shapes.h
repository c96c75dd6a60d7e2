// Triangle meshes for the scenes, built from a few solids. Z is up, as in 3D Studio.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

struct Vec3 {
  float x, y, z;
};

struct MeshData {
  std::vector<Vec3> points;
  std::vector<std::array<uint16_t, 3>> faces;
};

// A rotation (columns are the images of the x, y and z axes) followed by a move.
struct Placement {
  Vec3 x_axis{1, 0, 0}, y_axis{0, 1, 0}, z_axis{0, 0, 1};
  Vec3 offset{0, 0, 0};
};

Placement placement_at(Vec3 offset);
// Turned about an axis through the origin by angle radians, then moved to offset.
Placement placement_turned(Vec3 axis, float angle, Vec3 offset);
// The z axis pointed along direction, then moved to offset.
Placement placement_along(Vec3 direction, Vec3 offset);

// Appends src to dst through the placement.
void mesh_append(MeshData &dst, const MeshData &src, const Placement &where);

// A box centred on the origin.
MeshData shape_box(Vec3 size);
// A frustum of n sides along z from z0 (radius r0) to z1 (radius r1); r1 0 gives a pyramid.
MeshData shape_frustum(int sides, float r0, float r1, float z0, float z1);
// A flat ring about the z axis, of rectangular section: radial width, height along z, over
// the angles from..to radians (a full turn closes it).
MeshData shape_ring(int segments, float radius, float width, float height, float from, float to);
// A sphere of the given rings and segments.
MeshData shape_sphere(int rings, int segments, float radius);
// A double pyramid of square section along z: a shard of length and width.
MeshData shape_shard(float length, float width);

int mesh_triangles(const MeshData &m);
