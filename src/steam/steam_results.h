// The library's result records as packed structures of the sizes the library uses.
#pragma once

#include <cstdint>

#pragma pack(push, 4)
// k_iCallback is the number the library delivers a record under, so number and layout belong
// together. Packing to 4 puts m_steamIDUser at offset 12, straight after m_eResult, for 20 bytes
// in all; 8-byte alignment would move it to 16 and make the record 24.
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
// The id, the flag and the name take 8 + 1 + 128 = 137 bytes; three bytes of padding bring
// m_nCurProgress to offset 140, and the record ends at 148.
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
// Three bytes of padding follow m_bSuccess, so the handle sits at offset 4, and three more follow
// m_bScoreChanged at 16, which puts the new rank at 20.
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
// Has no k_iCallback because it is not delivered by itself: the library fills one per entry when
// asked.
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
struct RemoteStoragePublishedFileSubscribed_t {
  static constexpr int k_iCallback = 1321;
  uint64_t m_nPublishedFileId;
  uint32_t m_nAppID;
};
struct RemoteStoragePublishedFileUnsubscribed_t {
  static constexpr int k_iCallback = 1322;
  uint64_t m_nPublishedFileId;
  uint32_t m_nAppID;
};
// The app id comes first here, while the two subscription records above put it after the 64-bit
// item id.
struct ItemInstalled_t {
  static constexpr int k_iCallback = 3405;
  uint32_t m_unAppID;
  uint64_t m_nPublishedFileId;
};
struct RemoteStorageDownloadUGCResult_t {
  static constexpr int k_iCallback = 1317;
  int32_t m_eResult;
  uint64_t m_hFile;
  uint32_t m_nAppID;
  int32_t m_nSizeInBytes;
  char m_pchFileName[260];
  uint64_t m_ulSteamIDOwner;
};
struct CreateItemResult_t {
  static constexpr int k_iCallback = 3403;
  int32_t m_eResult;
  uint64_t m_nPublishedFileId;
  bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
// Carries no item id, so the request id is what ties the answer to its update.
struct SubmitItemUpdateResult_t {
  static constexpr int k_iCallback = 3404;
  int32_t m_eResult;
  bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
struct RemoteStorageSubscribePublishedFileResult_t {
  static constexpr int k_iCallback = 1313;
  int32_t m_eResult;
  uint64_t m_nPublishedFileId;
};
struct RemoteStorageUnsubscribePublishedFileResult_t {
  static constexpr int k_iCallback = 1315;
  int32_t m_eResult;
  uint64_t m_nPublishedFileId;
};
// One workshop item as the library describes it; its texts need not end in a zero byte.
struct SteamUGCDetails_t {
  uint64_t m_nPublishedFileId;
  int32_t m_eResult;
  int32_t m_eFileType;
  uint32_t m_nCreatorAppID;
  uint32_t m_nConsumerAppID;
  char m_rgchTitle[129];
  char m_rgchDescription[8000];
  // The texts before it end at 24 + 129 + 8000 = 8153; packing to 4 puts this field at 8156, where
  // 8-byte alignment would give 8160.
  uint64_t m_ulSteamIDOwner;
  uint32_t m_rtimeCreated;
  uint32_t m_rtimeUpdated;
  uint32_t m_rtimeAddedToUserList;
  int32_t m_eVisibility;
  bool m_bBanned;
  bool m_bAcceptedForUse;
  bool m_bTagsTruncated;
  char m_rgchTags[1025];
  uint64_t m_hFile;
  uint64_t m_hPreviewFile;
  char m_pchFileName[260];
  int32_t m_nFileSize;
  int32_t m_nPreviewFileSize;
  char m_rgchURL[256];
  uint32_t m_unVotesUp;
  uint32_t m_unVotesDown;
  float m_flScore;
  uint32_t m_unNumChildren;
};
// The result code is the one inside m_details; the outer record has none of its own.
struct SteamUGCRequestUGCDetailsResult_t {
  static constexpr int k_iCallback = 3402;
  SteamUGCDetails_t m_details;
  bool m_bCachedData;
};
struct SteamUGCQueryCompleted_t {
  static constexpr int k_iCallback = 3401;
  uint64_t m_handle;
  int32_t m_eResult;
  // Counts the items that can be fetched by index from this answer, while the next field counts
  // the matches over all pages.
  uint32_t m_unNumResultsReturned;
  uint32_t m_unTotalMatchingResults;
  bool m_bCachedData;
};
// The tag list SetItemTags takes.
struct SteamParamStringArray_t {
  // The array and its texts are only pointed to, so both must stay alive until the call that takes
  // them returns.
  const char** m_ppStrings;
  int32_t m_nNumStrings;
};
#pragma pack(pop)

// A field change that alters a size stops the build here. Two fields of equal size swapped would
// still pass, so order has to be checked by hand.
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
static_assert(sizeof(ItemInstalled_t) == 12);
static_assert(sizeof(RemoteStorageDownloadUGCResult_t) == 288);
static_assert(sizeof(CreateItemResult_t) == 16);
static_assert(sizeof(SteamUGCQueryCompleted_t) == 24);
