// The instance, room and game commands behind the built-ins: creating, destroying and
// changing instances, requesting a room change, a restart or the end of the game; and the
// collision and placement queries with the moves built on them.
//
// Invariants: the commands only write the pending room change; the frame loop carries it
// out. A destroyed instance stays on its room list, marked, until the room frees it.
// Queries work on the current room (none: nothing found, counts 0, places free) and never
// see an instance marked destroyed or deactivated; they run no event. A query given a
// match list appends every match to it and answers null; without one it answers the first.
// Targets are the instance iterator's: all, an instance id or an object index with its
// descendants; self and other are turned into ids by the caller.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class KXObjectBase;

using InstanceMatches = std::vector<CInstance*>;

// Null without a current room or for a missing object or layer (each reported). An owner (a
// sequence instance) marks the new instance as in its sequence before the create events.
CInstance* Command_InstanceCreateDepth(int32_t objectIndex, int32_t depth, KXObjectBase* owner, float x, float y);
CInstance* Command_InstanceCreateLayerId(int32_t objectIndex, int32_t layerId, KXObjectBase* owner, float x, float y);
CInstance* Command_InstanceCreateLayerName(int32_t objectIndex, const char* layerName, KXObjectBase* owner, float x,
                                           float y);
// A copy of self at self's place with the next id (null without a current room); with
// performEvents its pre-create and create events run.
CInstance* Command_InstanceCopy(CInstance* self, bool performEvents);
void Instance_Destroy(CInstance* instance);
// Marks the instance for deletion after its clean-up event only (no destroy event).
void Instance_DestroyQuiet(CInstance* instance);
void Command_InstanceChange(CInstance* self, int32_t objectIndex, bool performEvents);
void Command_PositionDestroy(float x, float y);
void Command_PositionChange(int32_t objectIndex, bool performEvents, float x, float y);

// --- Queries ------------------------------------------------------------------------------
// The point and ellipse tests walk the room (all) or the object's list; the rectangle and
// line tests search the collision tree where it holds the target.
CInstance* Command_CollisionPoint(CInstance* self, int32_t target, bool precise, bool notme, InstanceMatches* list,
                                  float x, float y);
CInstance* Command_CollisionRectangle(CInstance* self, int32_t target, bool precise, bool notme, InstanceMatches* list,
                                      float x1, float y1, float x2, float y2);
CInstance* Command_CollisionEllipse(CInstance* self, int32_t target, bool precise, bool notme, InstanceMatches* list,
                                    float x1, float y1, float x2, float y2);
CInstance* Command_CollisionLine(CInstance* self, int32_t target, bool precise, bool notme, InstanceMatches* list,
                                 float x1, float y1, float x2, float y2);
// The instances whose precise shape holds the point.
CInstance* Command_InstancePosition(int32_t target, InstanceMatches* list, float x, float y);
// Live instances; for an object also those waiting in this step's object-change and
// activation arrays under exactly that object.
int32_t Command_InstanceNumber(int32_t target);
// Whether an instance of the target holds the point, precisely: the tree is asked for the
// whole pixel (ix, iy), a target tested directly for (x, y).
bool Command_PositionMeeting(int32_t target, float x, float y, int32_t ix, int32_t iy);
// Squared distance from the position; on a tie the first in walk order. Only all and
// object targets find anything.
CInstance* Command_InstanceNearest(int32_t target, float x, float y);
CInstance* Command_InstanceFurthest(int32_t target, float x, float y);
// Self standing at (x, y), precisely. Self must be an instance ("current self is not an
// instance"); self's position and box are as before afterwards.
CInstance* Command_InstancePlace(CInstance* self, int32_t target, InstanceMatches* list, float x, float y);
bool Command_PlaceMeeting(CInstance* self, int32_t target, float x, float y);
bool Command_PlaceEmpty(CInstance* self, int32_t target, float x, float y);
bool Command_PlaceFree(CInstance* self, float x, float y);  // solid instances only
void Command_MoveSnap(CInstance* self, float hsnap, float vsnap);
void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
// Steps of one pixel along the direction, at most maxdist (1000 when maxdist <= 0); free
// means empty of every instance with all, else of solid ones.
void Command_MoveContact(CInstance* self, bool all, float direction, float maxdist);
bool Command_MoveOutside(CInstance* self, bool all, float direction, float maxdist);  // ended free
void Command_MoveBounce(CInstance* self, bool advanced, bool all);

void Command_RoomGoto(int32_t roomIndex);
void Command_RoomGotoPrevious();
void Command_RoomGotoNext();
void Command_RoomRestart();
// Runs the game-end codes once and asks for the end of the game.
void Game_RequestEnd();
bool Game_EndCodesRunning();
void Game_Restart();
