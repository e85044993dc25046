// The library's result records as packed structures of the sizes the library uses.
#pragma once

#include <cstdint>

#pragma pack(push, 4)
struct UserStatsReceived_t {
  static constexpr int k_iCallback = 1101;
  uint64_t m_nGameID;
  int32_t m_eResult;
  uint64_t m_steamIDUser;
};
struct UserStatsStored_t {
  static constexpr int k_iCallback = 1102;
  uint64_t m_nGameID;
  int32_t m_eResult;
};
struct UserAchievementStored_t {
  static constexpr int k_iCallback = 1103;
  uint64_t m_nGameID;
  bool m_bGroupAchievement;
  char m_rgchAchievementName[128];
  uint32_t m_nCurProgress;
  uint32_t m_nMaxProgress;
};
struct GameOverlayActivated_t {
  static constexpr int k_iCallback = 331;
  uint8_t m_bActive;
};
struct RemoteStorageFileShareResult_t {
  static constexpr int k_iCallback = 1307;
  int32_t m_eResult;
  uint64_t m_hFile;
  char m_rgchFilename[260];
};
struct ScreenshotRequested_t {
  static constexpr int k_iCallback = 2302;
  uint8_t m_unused;
};
struct LeaderboardFindResult_t {
  static constexpr int k_iCallback = 1104;
  uint64_t m_hSteamLeaderboard;
  uint8_t m_bLeaderboardFound;
};
struct LeaderboardScoreUploaded_t {
  static constexpr int k_iCallback = 1106;
  uint8_t m_bSuccess;
  uint64_t m_hSteamLeaderboard;
  int32_t m_nScore;
  uint8_t m_bScoreChanged;
  int32_t m_nGlobalRankNew;
  int32_t m_nGlobalRankPrevious;
};
struct LeaderboardScoresDownloaded_t {
  static constexpr int k_iCallback = 1105;
  uint64_t m_hSteamLeaderboard;
  uint64_t m_hSteamLeaderboardEntries;
  int32_t m_cEntryCount;
};
struct LeaderboardEntry_t {
  uint64_t m_steamIDUser;
  int32_t m_nGlobalRank;
  int32_t m_nScore;
  int32_t m_cDetails;
  uint64_t m_hUGC;
};
struct RemoteStoragePublishFileResult_t {
  static constexpr int k_iCallback = 1309;
  int32_t m_eResult;
  uint64_t m_nPublishedFileId;
  bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
#pragma pack(pop)

static_assert(sizeof(UserStatsReceived_t) == 20);
static_assert(sizeof(UserStatsStored_t) == 12);
static_assert(sizeof(UserAchievementStored_t) == 148);
static_assert(sizeof(GameOverlayActivated_t) == 1);
static_assert(sizeof(RemoteStorageFileShareResult_t) == 272);
static_assert(sizeof(LeaderboardFindResult_t) == 12);
static_assert(sizeof(LeaderboardScoreUploaded_t) == 28);
static_assert(sizeof(LeaderboardScoresDownloaded_t) == 20);
static_assert(sizeof(LeaderboardEntry_t) == 28);
static_assert(sizeof(RemoteStoragePublishFileResult_t) == 16);
