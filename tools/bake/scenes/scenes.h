// The four scenes of the show. Every one holds the camera SCENE_CAMERA_NAME with its target, runs
// 100 frames and keeps all of its keys within them.
#pragma once
#include <string>

#include "scene_write.h"

#define SCENE_CAMERA_NAME "Camera01"
#define SCENE_FRAMES 100

// A landscape of spires and arches under a slowly rising camera.
SceneBuild scene_spires();
// A gyroscope of nested rings turning on different axes, on a stand.
SceneBuild scene_gyroscope();
// A flight down a street of towers, under bridges, behind two drones.
SceneBuild scene_towers();
// A fast dive through a spiral of shards and hoops.
SceneBuild scene_dive();
