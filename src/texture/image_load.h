// What every run-time image load shares, whatever it fills (a background, a sprite): the
// file's bytes from the save area or the bundle, decoding by kind into pixels, telling a URL
// from a file name, and the map of the "image loaded" event that a URL load posts.
#pragma once

#include <cstdint>

#include "texture/image.h"

class HTTP_REQ_CONTEXT;

// Whether the save area or the bundle has the file.
bool ImageLoad_FileExists(const char* name);
// The whole file as a memory-manager block the caller frees, from the save area when it has
// the file, else from the bundle; null when neither can give it.
void* ImageLoad_ReadFile(const char* name, int* outSize);
// 8-bit RGBA pixels (a memory-manager block the caller frees) of bytes decoded as the kind;
// null for Unknown or bytes that do not decode. A damaged JPEG raises its runtime error.
uint8_t* ImageLoad_Decode(ImageKind kind, const void* bytes, int size, int* outWidth, int* outHeight);
// The event map of a finished URL load: "filename" (the URL), "id" (the slot), "http_status"
// and "status" (0 loaded, -1 not).
int32_t ImageLoad_EventMap(const HTTP_REQ_CONTEXT* request, int32_t index, int32_t status);
