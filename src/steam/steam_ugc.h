// Workshop items over the UGC and remote-storage interfaces: the folders of installed items
// are let through the save-area mapping, and every asynchronous answer becomes a Steam event
// whose map names its kind in "event_type". Operations answer request ids from the shared
// request counter at once; handles and ids are 64-bit.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

void Steam_UGC_Init();
void Steam_UGC_Shutdown();  // the callbacks unregistered and the waiting call results freed

// Adds an installed item's folder (a legacy item's: the folder holding its file) to the
// file whitelist unless a folder entry covers it already.
void UGC_WhitelistItem(uint64_t publishedId);

// -1 (logged, nothing asked) when the save-area mapping refuses the name.
double UGC_Download(uint64_t ugcHandle, const char* name);
double UGC_CreateItem(uint32_t appId, int32_t fileType);
uint64_t UGC_StartItemUpdate(uint32_t appId, uint64_t publishedId);
double UGC_SetItemTitle(uint64_t update, const char* text);
double UGC_SetItemDescription(uint64_t update, const char* text);
double UGC_SetItemVisibility(uint64_t update, int32_t visibility);
// The string elements of a script array; 0, nothing asked, when it holds none.
double UGC_SetItemTags(uint64_t update, const RValue* array);
double UGC_SetItemContent(uint64_t update, const char* folder);
double UGC_SetItemPreview(uint64_t update, const char* file);
double UGC_SubmitItemUpdate(uint64_t update, const char* changeNote);
// A negative map id fills no map.
double UGC_GetItemUpdateProgress(uint64_t update, int32_t mapId);
double UGC_SubscribeItem(uint64_t publishedId);
double UGC_UnsubscribeItem(uint64_t publishedId);
double UGC_NumSubscribedItems();
double UGC_GetSubscribedItems(int32_t listId);
double UGC_GetItemInstallInfo(uint64_t publishedId, int32_t mapId);
double UGC_GetItemUpdateInfo(uint64_t publishedId, int32_t mapId);
double UGC_RequestItemDetails(uint64_t publishedId, uint32_t maxAgeSeconds);
uint64_t UGC_CreateQueryUser(int32_t listType, int32_t matchType, int32_t sortOrder, uint32_t page);
uint64_t UGC_CreateQueryUserEx(int32_t listType, int32_t matchType, int32_t sortOrder, uint32_t page, uint32_t accountId,
                               uint32_t creatorApp, uint32_t consumerApp);
uint64_t UGC_CreateQueryAll(int32_t queryType, int32_t matchType, uint32_t page);
uint64_t UGC_CreateQueryAllEx(int32_t queryType, int32_t matchType, uint32_t page, uint32_t creatorApp,
                              uint32_t consumerApp);
double UGC_QuerySetCloudFileNameFilter(uint64_t query, const char* text);
double UGC_QuerySetMatchAnyTag(uint64_t query, bool on);
double UGC_QuerySetSearchText(uint64_t query, const char* text);
double UGC_QuerySetRankedByTrendDays(uint64_t query, uint32_t days);
double UGC_QueryAddRequiredTag(uint64_t query, const char* tag);
double UGC_QueryAddExcludedTag(uint64_t query, const char* tag);
double UGC_QuerySetReturnLongDescription(uint64_t query, bool on);
double UGC_QuerySetReturnTotalOnly(uint64_t query, bool on);
double UGC_QuerySetAllowCachedResponse(uint64_t query, uint32_t maxAgeSeconds);
double UGC_SendQuery(uint64_t query);
