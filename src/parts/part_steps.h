// Steps that several parts share.
#pragma once

// The scene projection: 65 degrees of view, the window's aspect, planes 1 and 1000; leaves the
// modelview current and at identity.
void set_scene_projection(void);
