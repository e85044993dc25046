// The room's side of collisions: the tree rebuilt or reset over a room's instances, query
// targets entered on demand, and the collision events of one pair.
#pragma once

#include <cstdint>

#include "instance/collision_tree.h"

class CRoom;

// Every instance of the current room, active or deactivated, drawn with the sprite: its box is
// stale. Nothing without a room.
void Instances_MarkSpriteChanged(int32_t sprite);
// Makes a new empty tree and enters every live active instance of the room that the tree
// keeps with a fresh box; clearKept first drops the query-target mark of every object.
void CollisionTree_Rebuild(CRoom* room, bool clearKept);
// Makes a new empty tree, empties the dirty and candidate lists and clears the in-tree flag
// of the room's instances.
void CollisionTree_Reset(CRoom* room);

// How a query on a target searches (a target as the instance iterator takes it).
constexpr int32_t kTargetSearchNothing = -1;  // nothing can match
constexpr int32_t kTargetSearchTree = 1;
constexpr int32_t kTargetSearchDirect = 2;  // test the instance or the object's instances one by one
// Prepares the tree for a query on the target: the first query on an object that takes no
// part in collisions (or on every instance) enters its instances into the tree. out, when
// given, receives the target's object (null for none).
int32_t CollisionTree_EnsureTarget(int32_t target, CObject** out);

// The precise test, the solid handling and the collision events both ways.
void Collision_ProcessPair(const CollisionInstancePair& pair);
