// A debugging view of the collision tree.
#pragma once

// Outlines the boxes of the collision tree that meet the window's rectangle: each inner
// node's child boxes grown by the node's level in a colour per level, the instance boxes in
// white. Nothing without a tree.
void RTree_DebugDraw();
