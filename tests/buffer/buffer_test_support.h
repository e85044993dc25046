// Shared set-up of the buffer built-in tests: the family registered once, every buffer and
// vertex buffer freed after each test, and calls by name that report the error raised.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer/buffer_table.h"
#include "graphics/buffer_graphics_builtins.h"
#include "graphics/vertex_buffer.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "../value/builtin_call_support.h"
#include "../value/value_test_support.h"

class BufferTest : public ValueTest {
 protected:
  void SetUp() override {
    int32_t id;
    if (!FunctionId_FromName("buffer_create", &id)) Buffer_RegisterBuiltins();
    // Ids and the table's growth are counted from an empty table, whatever ran before.
    Buffer_FreeAll();
    VertexBuffer_FreeAll();
  }
  void TearDown() override {
    Buffer_FreeAll();
    VertexBuffer_FreeAll();
    ValueTest::TearDown();
  }

 public:
  // The message raised ("" for none); the result goes to *result when given.
  static std::string Raise(const char* name, std::vector<RValue> args, double* result = nullptr) {
    RValue r;
    RValue_SetUndefined(&r);
    std::string raised = CallBuiltinCatching(name, std::move(args), &r);
    if (result) *result = RValue_Kind(&r) == VALUE_UNDEFINED ? -99 : RValue_AsReal(&r);
    RValue_Release(&r);
    return raised;
  }
  static double Num(const char* name, std::vector<RValue> args) {
    double d = -99;
    std::string raised = Raise(name, std::move(args), &d);
    EXPECT_EQ(raised, "") << name;
    return d;
  }
  static std::string Text(const char* name, std::vector<RValue> args) {
    RValue r;
    RValue_SetUndefined(&r);
    std::string raised = CallBuiltinCatching(name, std::move(args), &r);
    EXPECT_EQ(raised, "") << name;
    std::string out = RValue_Kind(&r) == VALUE_STRING ? RValue_Text(&r) : "<not a string>";
    RValue_Release(&r);
    return out;
  }
  // A buffer of the kind holding the bytes, position 0.
  static int32_t Holding(const std::string& bytes, int32_t kind = BUFFER_FIXED, int32_t alignment = 1) {
    int32_t id = Buffer_Create((int32_t)bytes.size(), kind, alignment);
    IBuffer* b = Buffer_GetByIndex(id);
    b->WriteBlock(bytes.data(), 1, (int32_t)bytes.size());
    b->Seek(BUFFER_SEEK_START, 0);
    return id;
  }
  static std::string Bytes(int32_t id) {
    IBuffer* b = Buffer_GetByIndex(id);
    return b ? std::string((const char*)b->m_data, (size_t)b->m_size) : "<none>";
  }
};
