// Cloud files and screenshots over the remote-storage and screenshots interfaces.
#pragma once

#include <cstdint>
#include <string>

void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();
void Steam_Screenshots_Init();
void Steam_Screenshots_Shutdown();

double Steam_IsCloudEnabledForApp();
double Steam_IsCloudEnabledForAccount();
double Steam_FilePersisted(const char* name);
double Steam_GetQuotaTotal();
double Steam_GetQuotaFree();
// Never reads past the text: a longer length writes the text only.
double Steam_FileWrite(const char* name, const char* text, int32_t length);
double Steam_FileWriteFile(const char* remoteName, const char* localName);
// False for none (no file, an empty one or a short read).
bool Steam_FileRead(const char* name, std::string* text);
double Steam_FileDelete(const char* name);
double Steam_FileExists(const char* name);
double Steam_FileSize(const char* name);
double Steam_FileShare(const char* name);

// Shares the file (and a non-empty preview), then publishes once every share succeeded.
double Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description);

double Steam_IsScreenshotRequested();
double Steam_SendScreenshot(const char* file, int32_t width, int32_t height);
