// The built-in variables of the current room and the room order: room, room_first, room_last,
// the transition settings, the active instances, the room's size, caption, speed,
// persistence and background colour.
#pragma once

void RoomVars_Register();
