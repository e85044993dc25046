// The text form of containers: a little-endian byte stream (version, count, values) written
// as upper-case hexadecimal. Each kind k writes version 100 k + 3 and reads 100 k + 1 to
// 100 k + 3; the last digit chooses how values, arrays above all, are laid out.
//
// Texts are outside input (files, saved games): every count read is bounded by the bytes
// left, arrays nest at most DS_TEXT_MAX_DEPTH deep, and a short stream reads as zeros, so a
// damaged text gives fewer or zero values, never a fault.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/byte_stream.h"
#include "value/rvalue.h"

class DS_GCProxy;

constexpr int32_t DS_SERIAL_STACK = 1;
constexpr int32_t DS_SERIAL_QUEUE = 2;
constexpr int32_t DS_SERIAL_LIST = 3;
constexpr int32_t DS_SERIAL_MAP = 4;
constexpr int32_t DS_SERIAL_PRIORITY = 5;
constexpr int32_t DS_SERIAL_GRID = 6;
constexpr int32_t DS_TEXT_MIN_VALUE_BYTES = 4;  // every value starts with its int32 kind
constexpr int32_t DS_TEXT_MAX_DEPTH = 1024;

// Value layouts of DsText_ReadValue.
enum DsValueMode : int32_t {
  DS_MODE_CURRENT = 0,  // version x03
  DS_MODE_LEGACY = 1,   // the read built-in's legacy flag: kind, double, text -> a string
  DS_MODE_OLDEST = 2,   // version x01: only numbers, strings and arrays (as rows) carry data
  DS_MODE_ROWS = 3,     // version x02: as current, arrays as rows, one row read as that row
};

inline int32_t DsText_WrittenVersion(int32_t serial) { return 100 * serial + 3; }
// The mode for a version the kind reads, or -1.
int32_t DsText_ModeOf(int32_t version, int32_t serial);

void DsText_WriteValue(CByteStream* stream, const RValue* value);
// Releases dst, then reads one value into it.
void DsText_ReadValue(RValue* dst, CByteStream* stream, int32_t mode);
// Reads one value into a container's cell under the store rule: the proxy is made by the
// first array, struct or accessor read.
void DsText_ReadStored(RValue* cell, CByteStream* stream, int32_t mode, DS_GCProxy** proxy, int32_t kind,
                       void* container);
// count values into cells holding nothing to release, each as DsText_ReadStored.
void DsText_ReadStoredValues(RValue* cells, int32_t count, CByteStream* stream, int32_t mode, DS_GCProxy** proxy,
                             int32_t kind, void* container);
// The text of a record: the kind's version, the header integers, then count values.
char* DsText_WriteRecord(int32_t serial, std::initializer_list<int32_t> header, const RValue* values, int32_t count);
// Starts the stream over text and reads the version: the value mode of a version of the kind
// (the legacy mode when legacy is set), or -1. The caller frees the stream's data.
int32_t DsText_Open(CByteStream* stream, const char* text, int32_t serial, bool legacy);
int64_t DsText_BytesLeft(const CByteStream* stream);
// A count of items of at least minBytes bytes each, bounded by the bytes left (0 or more).
int32_t DsText_ReadCount(CByteStream* stream, int32_t minBytes);
// The stream's bytes up to its position as a new hex text (memory manager); frees the data.
char* DsText_Finish(CByteStream* stream);
// A stream over the leading hex pairs of text (its data freed by the caller: FreeData).
void DsText_Start(CByteStream* stream, const char* text);

// The old map form "F:key,value:..." (second character ':'): calls add for each record with
// the key and value decoded (strings or numbers by the flag character).
void DsText_ReadOldMap(const char* text, void (*add)(void* context, const RValue* key, const RValue* value),
                       void* context);
