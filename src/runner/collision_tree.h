// The collision tree: the room's spatial index of instance bounding boxes, the list of
// instances whose entry is out of date, and the collision candidate list.
//
// Invariants: an instance has an entry exactly while its INSTFLAG_IN_COLLISION_TREE bit is
// set; an instance is on the dirty list at most once (its dirtyLink is self-linked when not).
#pragma once

#include <cstdint>

#include "instance/instance.h"

class CRoom;

// Keeps every instance in the tree, colliding or not.
extern bool g_CollisionAllInstances;

void InstanceLink_Init(CInstanceLink* link);
bool InstanceLink_IsLinked(const CInstanceLink* link);
void InstanceLink_Unlink(CInstanceLink* link);

// Whether the runner keeps the instance in the tree.
bool CollisionTree_Keeps(const CInstance* instance);
// Moves the instance to the head of the dirty list when it takes part in collisions.
void Instance_MarkBBoxDirty(CInstance* instance);
bool CollisionTree_IsDirty(const CInstance* instance);
// Refreshes the entry after a box change (inserting the instance when the tree keeps it).
void RTree_UpdateInstance(CInstance* instance, const InstanceBBox& oldBox);
// Deletes the entry when present and leaves the dirty and candidate lists.
void RTree_RemoveInstance(CInstance* instance);
// The box the tree holds for the instance; false when it has no entry.
bool RTree_GetEntry(const CInstance* instance, InstanceBBox* out);
void RTree_Clear();
bool RTree_Exists();
// Empties the tree; every instance of the room that the tree keeps is entered again with
// its current box.
void CollisionTree_Rebuild(CRoom* room, bool all);
// Empties the tree and clears the in-tree flag of the room's instances.
void CollisionTree_Reset(CRoom* room);
