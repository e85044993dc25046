// The overlay watcher and the user, friends, apps and utils back ends that need no queue.
#pragma once

#include <cstdint>

void Steam_Friends_Init();
void Steam_Friends_Shutdown();

const char* Steam_GetCurrentGameLanguage();     // null when there is no apps interface
const char* Steam_GetAvailableGameLanguages();  // likewise
double Steam_ActivateOverlay(int index);
const char* Steam_GetPersonaName();
double Steam_IsOverlayEnabled();
double Steam_IsOverlayActivated();
double Steam_ActivateOverlayToWebPage(const char* url);
double Steam_ActivateOverlayToUser(const char* dialog, uint64_t steamId);
double Steam_ActivateOverlayToStore(int appId);
// A known user's name posts its event before returning; an unknown one only takes a request id.
double Steam_GetUserPersonaName(uint64_t steamId);
double Steam_IsLoggedOn();
uint64_t Steam_GetSteamId();
double Steam_GetAccountId();
double Steam_GetAppId();
