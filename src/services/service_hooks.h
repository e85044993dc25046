// What the platform-service built-ins ask of the window and the operating system, which sit
// above them: the platform layer installs the table at start-up. Until then (tests, a
// program without a window) a null entry answers as a platform without the service:
// nothing is opened, the language is "en", there are no GL strings, DPI and window size 0.
#pragma once

#include <cstdint>

struct ServiceHooks {
  int (*openURL)(const char* url) = nullptr;  // starts the desktop's URL launcher, answers 0
  char* (*userName)() = nullptr;              // names per-user files; a new text, null for none
  // The achievement layer: hand over one entry; the layer reports through
  // AchievementQueue_SetState.
  int (*sendAchievement)(int32_t kind, const char* name, float value) = nullptr;
  int (*sendScore)(int32_t kind, const char* name, int32_t value) = nullptr;
  char* (*language)() = nullptr;              // a new memory-manager text
  int32_t (*systemInfo)() = nullptr;          // a new ds_map with the GL strings; its id
  void (*setCheckedMode)(bool checked) = nullptr;
  double (*osVersion)() = nullptr;
  float (*dpiX)() = nullptr;
  float (*dpiY)() = nullptr;
  int32_t (*windowWidth)() = nullptr;
  int32_t (*windowHeight)() = nullptr;
  // Services that other platforms offer. These entries are never null: until the platform
  // installs its own, each answers as a desktop without the service.
  int (*deviceType)() = [] { return -1; };
  int (*cpuDetails)() = [] { return 0; };
  char* (*region)() = [] { return (char*)nullptr; };  // a new memory-manager text; null: "us"
  bool (*networkConnected)() = [] { return true; };
  void (*lockOrientation)(int orientation) = [](int) {};
  int (*loginStatus)() = [] { return 0; };
  int (*enableAds)() = [] { return 0; };
  int (*disableAds)() = [] { return 0; };
  int (*leaveRating)() = [] { return 0; };
  int (*adsDisplayWidth)() = [] { return 0; };
  int (*adsDisplayHeight)() = [] { return 0; };
  void (*acceptChallenge)(char** text) = [](char** text) { *text = nullptr; };  // a new text or null
  void (*cloudSave)() = [] {};
  void (*cloudSynchronise)() = [] {};
  void (*analyticsEvent)() = [] {};
};

void Services_InstallHooks(const ServiceHooks& hooks);
const ServiceHooks& Services_Hooks();
