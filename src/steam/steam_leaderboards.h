// Leaderboards by name: a table from names to the library's handles, filled on first use,
// and uploads queued for a board until its handle is known.
#pragma once

#include <cstdint>

void Leaderboards_Init();
void Leaderboards_Shutdown();  // the table, the queued requests and the live call results freed

double Steam_CreateLeaderboard(const char* name, int sortMethod, int displayType);
// The post id (the next one each call), or -1 when not logged on.
double Steam_UploadScore(const char* name, int32_t score, int32_t bufferIndex, bool force);
// The request id of the download, whose event comes at the asynchronous stage; -1 when not
// logged on. Type 0 global, 1 around the user, 2 friends.
double Steam_DownloadScores(const char* name, int type, int32_t start, int32_t end);
bool Leaderboard_GetHandle(const char* name, uint64_t* handle);
bool Leaderboard_Find(const char* name, uint64_t* handle);
bool Leaderboard_FindOrCreate(const char* name, int sortMethod, int displayType, uint64_t* handle);
void Leaderboard_SendQueued();

class HTTP_REQ_CONTEXT;
// The download record's completion: its event map, kind 69.
int Leaderboard_DownloadComplete(HTTP_REQ_CONTEXT* request, void* userData, int* outMap);
