// Cloud saves and analytics for scripts. This platform has no cloud service: a save is
// checked and answered with the id the next asynchronous request will get, and nothing
// follows; analytics events are checked and dropped.
#pragma once

#include <cstdint>

class HTTP_REQ_CONTEXT;

// The completion of a cloud reply: a map with "id", "errorString", "resultString", "status"
// and "description" (a missing text reads as the number 0); the cloud event kind.
int CloudFuncAsync(HTTP_REQ_CONTEXT* request, void* userData, int* outMap);
constexpr int kCloudEventKind = 67;

void CloudAnalytics_AddCloudBuiltins();
void CloudAnalytics_AddAnalyticsBuiltins();
