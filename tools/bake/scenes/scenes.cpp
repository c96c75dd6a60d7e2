/*
 * Builds four animated scenes from generated shapes and key frames. Each builder begins a scene,
 * gathers meshes, adds them as objects with position and turn keys, adds the camera last and
 * returns the scene unsaved, its lib3ds record still to be finished by the caller. Three of them
 * draw sizes and places from a Dice with a fixed seed, so one draw more or fewer changes what is
 * drawn after it. Motion is reckoned per 100 frames: another SCENE_FRAMES makes a flight longer or
 * shorter, not slower.
 */
#include "scenes.h"

#include <cmath>
#include <cstdint>

static const float kPi = 3.14159265358979f;

// A small deterministic generator: the same scenes on every build.
struct Dice {
  // Must not start at 0: the shifts and xors would leave it at 0 for ever.
  uint32_t state;
};

// A xorshift step. The top 24 bits over 2^24 give a float from 0 up to, but not including, 1; all
// 32 bits could round up to 1.
static float dice_roll(Dice &d) {
  d.state ^= d.state << 13;
  d.state ^= d.state >> 17;
  d.state ^= d.state << 5;
  return static_cast<float>(d.state >> 8) / 16777216.0f;
}

static float dice_between(Dice &d, float lo, float hi) { return lo + (hi - lo) * dice_roll(d); }

// Since turn keys are relative, the angle is that of one step and not a running total: 0.12 makes
// 1.2 radians over 100 frames. The key at frame 0 has no turn, so objects start as modelled.
static std::vector<KeyTurn> steady_turn(Vec3 axis, float radians_per_10_frames) {
  std::vector<KeyTurn> keys;
  for (int f = 0; f <= SCENE_FRAMES; f += 10) keys.push_back(KeyTurn{f, axis, f == 0 ? 0.0f : radians_per_10_frames});
  return keys;
}

// For objects that stay at the origin of their parent, or of the scene.
static const std::vector<KeyPos> kHere = {KeyPos{0, Vec3{0, 0, 0}}};

// Rolling hills, low along the camera's path at x = 0, with a far ridge.
static float spires_ground(float x, float y) {
  float side = std::fabs(x);
  // Flat within 50 of the path, full height from 430 outwards: at x = 240 the ratio is 0.5 and the
  // slope adds about 19. The inner clamp also keeps a negative base from pow, which would return
  // NaN.
  float h = 55.0f * std::pow(std::fmin(1.0f, std::fmax(0.0f, (side - 50.0f) / 380.0f)), 1.5f);
  // Has no upper clamp; at y = 680, the far edge of the ground mesh, it adds 45.
  h += 45.0f * std::fmax(0.0f, (y - 350.0f) / 330.0f);
  h += 6.0f * std::sin(x * 0.031f) * std::cos(y * 0.027f) + 4.0f * std::sin(x * 0.07f + y * 0.05f);
  return h;
}

SceneBuild scene_spires() {
  SceneBuild scene = scene_begin(SCENE_FRAMES);
  Dice dice{0x5eed0001u};

  MeshData ground;
  // 25 x 25 points make 625, which fits the 16-bit indices below.
  const int n = 24;
  const float x0 = -520, x1 = 520, y0 = -320, y1 = 680;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      float x = x0 + (x1 - x0) * i / n, y = y0 + (y1 - y0) * j / n;
      ground.points.push_back(Vec3{x, y, spires_ground(x, y)});
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // a and b are neighbours along x, c and d the same two one row further in y. Both triangles
      // run anticlockwise seen from above.
      uint16_t a = static_cast<uint16_t>(j * (n + 1) + i), b = static_cast<uint16_t>(a + 1);
      uint16_t c = static_cast<uint16_t>(a + n + 1), d = static_cast<uint16_t>(c + 1);
      ground.faces.push_back({a, b, d});
      ground.faces.push_back({a, d, c});
    }
  scene_object(scene, "Ground", &ground, scene_no_parent, kHere, {});

  MeshData spires;
  for (int k = 0; k < 30; ++k) {
    float x, y;
    // Drawn again until the spire stands at least 55 from the path, so the number of draws varies
    // with the seed.
    do {
      x = dice_between(dice, -340, 340);
      y = dice_between(dice, -140, 620);
    } while (std::fabs(x) < 55.0f);
    // Spires grow with distance: no change up to y = 0, nearly 1.9 times at y = 620.
    float h = dice_between(dice, 50, 150) * (1.0f + std::fmax(0.0f, y) / 700.0f);
    float r = dice_between(dice, 5, 10);
    // Sunk by 4, so that the foot does not hang free on the downhill side.
    float z = spires_ground(x, y) - 4.0f;
    mesh_append(spires, shape_frustum(6, r, r * 0.4f, 0, h * 0.68f), placement_at(Vec3{x, y, z}));
    mesh_append(spires, shape_frustum(6, r * 0.4f, 0, h * 0.68f, h), placement_at(Vec3{x, y, z}));
    mesh_append(spires, shape_frustum(6, r * 0.8f, r * 0.8f, h * 0.4f, h * 0.4f + 3.0f), placement_at(Vec3{x, y, z}));
  }
  scene_object(scene, "Spires", &spires, scene_no_parent, kHere, {});

  // Arches across the path; the camera passes under the first two.
  MeshData arches;
  const float arch_y[] = {-150, -60, 60, 200, 380};
  const float arch_r[] = {46, 58, 62, 70, 80};
  for (int k = 0; k < 5; ++k) {
    // The arc goes 0.2 radians past the half circle at both ends. Stood up by the quarter turn
    // about x, its feet reach below its centre, by about 9 for radius 46, and so into the ground.
    MeshData arch = shape_ring(18, arch_r[k], 7, 7, -0.2f, kPi + 0.2f);
    mesh_append(arches, arch, placement_turned(Vec3{1, 0, 0}, kPi / 2.0f, Vec3{0, arch_y[k], spires_ground(0, arch_y[k]) - 2.0f}));
  }
  scene_object(scene, "Arches", &arches, scene_no_parent, kHere, {});

  // Three stones drifting and turning over the arches.
  const Vec3 stone_at[] = {{-30, 30, 95}, {45, 150, 130}, {-20, 300, 165}};
  const char *stone_names[] = {"Stone1", "Stone2", "Stone3"};
  for (int k = 0; k < 3; ++k) {
    MeshData stone = shape_shard(44.0f - 4.0f * k, 16.0f);
    std::vector<KeyPos> bob;
    // The phase k keeps the stones from bobbing together; one full swing takes about 79 frames, so
    // keys 20 apart still follow it.
    for (int f = 0; f <= SCENE_FRAMES; f += 20)
      bob.push_back(KeyPos{f, Vec3{stone_at[k].x, stone_at[k].y, stone_at[k].z + 8.0f * std::sin(f * 0.08f + k)}});
    scene_object(scene, stone_names[k], &stone, scene_no_parent, bob, steady_turn(Vec3{0.3f, 0.2f, 1.0f}, 0.35f + 0.1f * k));
  }

  // The camera rises as it moves in, and tilts so that the ridge stays low in the picture.
  std::vector<KeyPos> eye, aim;
  for (int f = 0; f <= SCENE_FRAMES; f += 10) {
    float t = f / 100.0f;
    Vec3 p{6.0f * std::sin(t * 2.0f), -260.0f + 230.0f * t, 12.0f + 55.0f * t * t};
    // The angle up to a point 100 high at y = 680. Aiming 0.18 radians above it sets the ridge
    // below the picture's middle: at frame 0 the ridge is at about 0.09 and the pitch 0.27.
    float ridge = std::atan2(100.0f - p.z, 680.0f - p.y);
    float pitch = ridge + 0.18f;
    eye.push_back(KeyPos{f, p});
    // Raising a target 300 ahead by 300 tan(pitch) gives the line of sight that pitch; halving x
    // turns the view back towards the path.
    aim.push_back(KeyPos{f, Vec3{p.x * 0.5f, p.y + 300.0f, p.z + 300.0f * std::tan(pitch)}});
  }
  scene_camera(scene, SCENE_CAMERA_NAME, eye, aim, {KeyValue{0, 0.0f}});
  return scene;
}

SceneBuild scene_gyroscope() {
  SceneBuild scene = scene_begin(SCENE_FRAMES);

  MeshData stand;
  mesh_append(stand, shape_frustum(16, 30, 24, -64, -58), placement_at(Vec3{0, 0, 0}));
  mesh_append(stand, shape_frustum(8, 4, 2.5f, -58, -40), placement_at(Vec3{0, 0, 0}));
  scene_object(scene, "Stand", &stand, scene_no_parent, kHere, {});

  // The gimbal turns slowly about the stand as a whole.
  unsigned short gimbal = scene_object(scene, "Gimbal", nullptr, scene_no_parent, kHere, steady_turn(Vec3{0, 0, 1}, 0.12f));

  // The lower half of a ring once it is stood up. Its ends at x = -41 and 41 are where the pins of
  // Ring1 meet it.
  MeshData fork = shape_ring(24, 41, 3, 4, kPi, 2.0f * kPi);
  MeshData fork_placed;
  mesh_append(fork_placed, fork, placement_turned(Vec3{1, 0, 0}, kPi / 2.0f, Vec3{0, 0, 0}));
  mesh_append(fork_placed, shape_box(Vec3{3, 3, 3}), placement_at(Vec3{0, 0, -41}));
  scene_object(scene, "Fork", &fork_placed, gimbal, kHere, {});

  // Nested rings, each hung in the one outside it on pins along its turning axis.
  struct RingPlan {
    const char *name;
    float radius;
    Vec3 axis;
    float turn;
  };
  const RingPlan rings[] = {{"Ring1", 35, {1, 0, 0}, 0.55f},
                            {"Ring2", 28, {0, 1, 0}, -0.75f},
                            {"Ring3", 21, {1, 0, 0}, 0.95f},
                            {"Ring4", 14, {0, 1, 0}, -1.2f}};
  // Both step inwards with the loop. Each ring becomes the child of the one before, so it is
  // carried by the turns of those outside it and adds its own.
  unsigned short parent = gimbal;
  // The fork's radius; it must follow any change there.
  float outer = 41;
  for (const RingPlan &r : rings) {
    MeshData ring = shape_ring(44, r.radius, 3.2f, 2.4f, 0, 2.0f * kPi);
    // The pins fill this space and sit halfway across it: Ring1 has a gap of 6 and pins centred at
    // 38. Only x and y axes work here, as z is left out of at and size.
    float gap = outer - r.radius;
    for (float side : {-1.0f, 1.0f}) {
      Vec3 at{r.axis.x * side * (r.radius + gap / 2), r.axis.y * side * (r.radius + gap / 2), 0};
      Vec3 size{r.axis.x != 0 ? gap : 1.6f, r.axis.y != 0 ? gap : 1.6f, 1.6f};
      mesh_append(ring, shape_box(size), placement_at(at));
    }
    parent = scene_object(scene, r.name, &ring, parent, kHere, steady_turn(r.axis, r.turn));
    outer = r.radius;
  }
  MeshData core = shape_sphere(8, 14, 6.5f);
  mesh_append(core, shape_frustum(6, 1.2f, 0, 6, 13), placement_at(Vec3{0, 0, 0}));
  mesh_append(core, shape_frustum(6, 1.2f, 0, -6, -13), placement_at(Vec3{0, 0, 0}));
  // parent is by now the innermost ring, so the core moves with all four.
  scene_object(scene, "Core", &core, parent, kHere, steady_turn(Vec3{0, 0, 1}, 1.4f));

  std::vector<KeyPos> eye;
  for (int f = 0; f <= SCENE_FRAMES; f += 10) {
    // In 100 frames the eye swings 1.6 radians round the z axis, closes in from 150 to 125 and
    // sinks from 24 to 14.
    float a = -1.9f + 1.6f * f / 100.0f;
    float d = 150.0f - 25.0f * f / 100.0f;
    eye.push_back(KeyPos{f, Vec3{d * std::cos(a), d * std::sin(a), 24.0f - 10.0f * f / 100.0f}});
  }
  scene_camera(scene, SCENE_CAMERA_NAME, eye, {KeyPos{0, Vec3{0, 0, -8}}}, {KeyValue{0, 0.0f}});
  return scene;
}

// The flight line down the street at frame f (may run past the scene's frames for look-ahead).
static Vec3 towers_path(float f) {
  // In 100 frames the line weaves one and a half times, 14 to either side, and advances 760, while
  // its height stays between 54 and 78.
  float t = f / 100.0f;
  return Vec3{14.0f * std::sin(t * 2.0f * kPi * 1.5f), -300.0f + 760.0f * t, 66.0f + 12.0f * std::sin(t * 2.0f * kPi)};
}

SceneBuild scene_towers() {
  SceneBuild scene = scene_begin(SCENE_FRAMES);
  Dice dice{0x5eed0003u};

  MeshData towers;
  // Lower blocks line the street and taller ones stand behind, so the skyline stays open.
  const float columns[] = {-210, -140, -78, 78, 140, 210};
  for (float y = -220; y <= 720; y += 62) {
    for (float x : columns) {
      // The roll stands first so that it is drawn for the street columns too; swapping the tests
      // would shift the later draws. Only columns beyond 100 can be left out.
      if (dice_roll(dice) < 0.25f && std::fabs(x) > 100.0f) continue;
      float w = dice_between(dice, 22, 34), d = dice_between(dice, 22, 34);
      float h = std::fabs(x) < 100.0f ? dice_between(dice, 15, 95) : dice_between(dice, 60, 190);
      float cx = x + dice_between(dice, -6, 6), cy = y + dice_between(dice, -8, 8);
      // Blocks reach down to this floor whatever their height: h = 60 gives a box 150 high centred
      // at -15.
      const float base = -90.0f;
      mesh_append(towers, shape_box(Vec3{w, d, h - base}), placement_at(Vec3{cx, cy, (h + base) / 2}));
      float top = dice_between(dice, 12, 30);
      mesh_append(towers, shape_box(Vec3{w * 0.6f, d * 0.6f, top}), placement_at(Vec3{cx, cy, h + top / 2}));
      if (dice_roll(dice) < 0.5f)
        mesh_append(towers, shape_frustum(4, 1.5f, 0, h + top, h + top + dice_between(dice, 15, 40)), placement_at(Vec3{cx, cy, 0}));
    }
  }
  scene_object(scene, "Towers", &towers, scene_no_parent, kHere, {});

  MeshData bridges;
  for (float y : {-40.0f, 140.0f, 300.0f, 470.0f, 640.0f}) {
    // Above the flight line's highest point of 78, so the camera passes below; the posts at 62 to
    // either side stand clear of its weave.
    float z = dice_between(dice, 88, 110);
    mesh_append(bridges, shape_box(Vec3{170, 7, 5}), placement_at(Vec3{0, y, z}));
    mesh_append(bridges, shape_box(Vec3{170, 2, 2}), placement_at(Vec3{0, y, z + 9}));
    for (float side : {-1.0f, 1.0f}) mesh_append(bridges, shape_box(Vec3{4, 4, z + 90}), placement_at(Vec3{side * 62.0f, y, (z - 90) / 2}));
  }
  scene_object(scene, "Bridges", &bridges, scene_no_parent, kHere, {});

  // Two drones fly ahead of the camera, weaving against it.
  const char *drone_names[] = {"Drone1", "Drone2"};
  for (int k = 0; k < 2; ++k) {
    MeshData drone;
    mesh_append(drone, shape_shard(18, 7), placement_along(Vec3{0, 1, 0}, Vec3{0, 0, 0}));
    mesh_append(drone, shape_box(Vec3{26, 4, 1.0f}), placement_at(Vec3{0, -2, 0}));
    std::vector<KeyPos> route;
    for (int f = 0; f <= SCENE_FRAMES; f += 10) {
      // The camera's own line, 14 or 18 frames early: about 106 or 137 units ahead. The side
      // offset runs from 6 to 18 and keeps its sign, so each drone stays on its own side of that
      // line.
      Vec3 p = towers_path(f + 14.0f + 4.0f * k);
      float side = (k == 0 ? -1.0f : 1.0f) * (12.0f + 6.0f * std::sin(f * 0.09f));
      route.push_back(KeyPos{f, Vec3{p.x + side, p.y, p.z + 6.0f - 4.0f * k + 3.0f * std::cos(f * 0.12f)}});
    }
    scene_object(scene, drone_names[k], &drone, scene_no_parent, route, {});
  }

  std::vector<KeyPos> eye, aim;
  // The roll follows the cosine of the weave's sine, its sideways speed: 0.15 radians at most, in
  // mid-street, and none at the outer turns.
  std::vector<KeyValue> roll;
  for (int f = 0; f <= SCENE_FRAMES; f += 10) {
    // The view leads by 20 frames, or 152 units down the street; half of q.x keeps it from
    // swinging as far as the path does.
    Vec3 p = towers_path(static_cast<float>(f)), q = towers_path(f + 20.0f);
    eye.push_back(KeyPos{f, p});
    aim.push_back(KeyPos{f, Vec3{q.x * 0.5f, q.y, q.z + 4.0f}});
    // Bank into the weave.
    roll.push_back(KeyValue{f, -0.15f * std::cos(f / 100.0f * 2.0f * kPi * 1.5f)});
  }
  scene_camera(scene, SCENE_CAMERA_NAME, eye, aim, roll);
  return scene;
}

SceneBuild scene_dive() {
  SceneBuild scene = scene_begin(SCENE_FRAMES);
  Dice dice{0x5eed0004u};

  const char *arm_names[] = {"Spiral1", "Spiral2", "Spiral3"};
  for (int arm = 0; arm < 3; ++arm) {
    MeshData shards;
    for (int i = 0; i < 80; ++i) {
      // An arm winds down from 440 to -310.5 in a little over four turns, and the three start a
      // third of a circle apart.
      float z = 440.0f - i * 9.5f;
      float a = i * 0.33f + arm * 2.0f * kPi / 3.0f;
      float r = 20.0f + dice_between(dice, 0, 16);
      Vec3 at{r * std::cos(a), r * std::sin(a), z};
      // Shards lean along the spiral and point a little inwards.
      Vec3 dir{-std::sin(a) + dice_between(dice, -0.3f, 0.3f), std::cos(a) + dice_between(dice, -0.3f, 0.3f),
               dice_between(dice, -0.8f, 0.8f)};
      mesh_append(shards, shape_shard(dice_between(dice, 12, 26), dice_between(dice, 3, 6)), placement_along(dir, at));
    }
    // Neighbouring arms turn opposite ways at growing rates: 0.25, -0.35 and 0.45 radians per 10
    // frames.
    float turn = (arm % 2 == 0 ? 1.0f : -1.0f) * (0.25f + 0.1f * arm);
    scene_object(scene, arm_names[arm], &shards, scene_no_parent, kHere, steady_turn(Vec3{0, 0, 1}, turn));
  }

  MeshData hoops;
  for (int k = 0; k < 5; ++k) {
    float z = 330.0f - k * 150.0f;
    MeshData hoop = shape_ring(32, 48.0f + 6.0f * k, 4, 2.5f, 0, 2.0f * kPi);
    // Four blocks, 10 long and turned to lie along the radius, reach inwards from the hoop: from
    // 48 to 38 on the first.
    for (int s = 0; s < 4; ++s) {
      float a = s * kPi / 2.0f + k * 0.4f;
      mesh_append(hoop, shape_box(Vec3{10, 1.5f, 1.5f}), placement_turned(Vec3{0, 0, 1}, a, Vec3{(43.0f + 6.0f * k) * std::cos(a), (43.0f + 6.0f * k) * std::sin(a), 0}));
    }
    mesh_append(hoops, hoop, placement_turned(Vec3{0, 0, 1}, 0.0f, Vec3{0, 0, z}));
  }
  scene_object(scene, "Hoops", &hoops, scene_no_parent, kHere, steady_turn(Vec3{0, 0, 1}, 0.15f));

  // Down the shaft on a tight helix, always looking further down the axis, rolling.
  std::vector<KeyPos> eye, aim;
  std::vector<KeyValue> roll;
  for (int f = 0; f <= SCENE_FRAMES; f += 10) {
    float t = f / 100.0f;
    float a = t * 2.0f * kPi * 1.2f;
    // Starts above the topmost shards at 440 and is at -250 after 100 frames, with shards still
    // below.
    float z = 470.0f - 720.0f * t;
    eye.push_back(KeyPos{f, Vec3{9.0f * std::cos(a), 9.0f * std::sin(a), z}});
    // The target lies across the axis from the eye, so the line of sight cuts the axis about 62
    // further down.
    aim.push_back(KeyPos{f, Vec3{-4.0f * std::cos(a), -4.0f * std::sin(a), z - 90.0f}});
    roll.push_back(KeyValue{f, 0.9f * t * 2.0f * kPi});
  }
  scene_camera(scene, SCENE_CAMERA_NAME, eye, aim, roll);
  return scene;
}
