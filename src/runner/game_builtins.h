// The game family of built-ins (room and game flow, timing, geometry, instance creation,
// destruction and change).
#pragma once

void Game_RegisterBuiltins();
// point_in_triangle's test: points on the two edges at the first corner are inside, points
// on the edge between the second and third corners are not; a flat triangle holds nothing.
bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
