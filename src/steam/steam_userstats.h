// Stats and achievements over the user-stats interface: changes answer 0 until the library
// reported this game's stats received, and are stored by the frame's store step.
#pragma once

#include <cstdint>

void Steam_UserStats_Init();
void Steam_UserStats_Shutdown();
void Steam_StoreStatsStep();

double Steam_StatsReady();
double Steam_SetAchievement(const char* name);
double Steam_ClearAchievement(const char* name);
double Steam_GetAchievement(const char* name);
double Steam_SetStatInt(const char* name, int32_t value);
double Steam_SetStatFloat(const char* name, float value);
double Steam_UpdateAvgRateStat(const char* name, float count, double length);
double Steam_GetStatInt(const char* name);
double Steam_GetStatFloat(const char* name);
double Steam_ResetAllStats(bool achievementsToo);
