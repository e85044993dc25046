// Sync groups: the back ends of the sync-group built-ins over the Ogg player's groups. An id is
// the group's slot; an id that names no group does nothing (false, 0, or -1 where noted).
#pragma once

// The new group's id, or -1 with audio off.
int Audio_CreateSyncGroup(bool loop);
void Audio_DestroySyncGroup(int id);
// The sound's channel index in the group, 0 for an id naming no group, -1 when it cannot play.
int Audio_PlayInSyncGroup(int id, int soundId);
void Audio_StartSyncGroup(int id);
void Audio_StopSyncGroup(int id);
void Audio_PauseSyncGroup(int id);
void Audio_ResumeSyncGroup(int id);
// Seconds; -1 for an id naming no group.
float Audio_GetSyncGroupTrackPos(int id);
bool Audio_SyncGroupIsPlaying(int id);
