// The HTTP transport against local sockets: a server that never answers cannot stall the
// queue, a refused connection ends with status 0, and the multi handle lives only while
// requests are served.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ds/ds.h"
#include "ds/ds_map.h"
#include "instance/object.h"
#include "io/async_request.h"
#include "io/http.h"
#include "io/http_builtins.h"
#include "value/conversions.h"
#include "support/console_capture.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace http_test {

namespace {

using TestSupport::LoopbackHttpServer;
using TestSupport::RefusedUrl;
using TestSupport::SilentServer;

bool PumpUntilDone(HTTP_REQ_CONTEXT* a, HTTP_REQ_CONTEXT* b) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    HttpProcess();
    if (a->m_state == ASYNC_STATE_DONE && b->m_state == ASYNC_STATE_DONE) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

HTTP_REQ_CONTEXT* Find(int32_t id) {
  HttpMutexHold hold;
  for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r; r = r->m_next)
    if (r->m_id == id) return r;
  return nullptr;
}

class HttpTransport : public ::testing::Test {
 protected:
  void SetUp() override { Http_SetTimeouts(1, 1); }
  void TearDown() override {
    AsyncRequest_FreeAll();
    Http_SetTimeouts(0, 0);
  }
};

TEST_F(HttpTransport, ASilentServerEndsWithStatusZeroAndTheNextRequestRuns) {
  SilentServer silent;
  std::string refused = RefusedUrl();
  HTTP_REQ_CONTEXT* first = Find(HttpGet(silent.Url().c_str(), nullptr, nullptr, nullptr));
  HTTP_REQ_CONTEXT* second = Find(HttpGet(refused.c_str(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->m_state, ASYNC_STATE_NEW);
  EXPECT_EQ(second->m_state, ASYNC_STATE_WAIT_NO_BODY);
  ASSERT_TRUE(PumpUntilDone(first, second));
  EXPECT_EQ(first->m_status, 0);
  EXPECT_EQ(second->m_status, 0);
  EXPECT_EQ(first->m_length, 0);
  EXPECT_FALSE(Http_HasMultiHandle());
}

TEST_F(HttpTransport, TheMultiHandleIsMadeAgainWithoutASecondGlobalInitialisation) {
  std::string refused = RefusedUrl();
  HTTP_REQ_CONTEXT* a = Find(HttpGet(refused.c_str(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(PumpUntilDone(a, a));
  EXPECT_FALSE(Http_HasMultiHandle());
  int32_t inits = Http_GlobalInitCount();
  HTTP_REQ_CONTEXT* b = Find(HttpPost(refused.c_str(), "", nullptr, nullptr, nullptr));
  EXPECT_TRUE(Http_HasMultiHandle());
  ASSERT_TRUE(PumpUntilDone(b, b));
  EXPECT_EQ(Http_GlobalInitCount(), inits);
  EXPECT_EQ(inits, 1);
}

TEST_F(HttpTransport, OnlyHttpAndHttpsAreFetched) {
  HTTP_REQ_CONTEXT* r = Find(HttpGet("file:///etc/passwd", nullptr, nullptr, nullptr));
  ASSERT_TRUE(PumpUntilDone(r, r));
  EXPECT_EQ(r->m_status, 0);
  EXPECT_EQ(r->m_length, 0);
}

TEST_F(HttpTransport, ATextBodyLongerThanTheFirstBufferIsKeptWhole) {
  std::string text(kHttpBufferSize + 1000, 'b');
  std::string refused = RefusedUrl();
  auto* r = static_cast<HTTP_REQ_CONTEXT_LINUX*>(Find(HttpPost(refused.c_str(), text.c_str(), nullptr, nullptr, nullptr)));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->m_bodyLength, (int32_t)text.size());
  EXPECT_GE(r->m_capacity, r->m_bodyLength);
  EXPECT_EQ(r->m_data[text.size() - 1], 'b');
  ASSERT_TRUE(PumpUntilDone(r, r));
}

TEST_F(HttpTransport, AForcedCompletionNeverWritesPastTheBuffer) {
  auto* record = new HTTP_REQ_CONTEXT(nullptr, 8, nullptr, nullptr, nullptr, false);
  HttpForceComplete("a text longer than the buffer", 201, record->m_id);
  EXPECT_EQ(record->m_state, ASYNC_STATE_DONE);
  EXPECT_EQ(record->m_status, 201);
  EXPECT_EQ(record->m_length, 8);
  EXPECT_STREQ(reinterpret_cast<const char*>(record->m_data), "a text ");
}

// The bytes of a large test body; no zero among them, so that its text is all of it.
std::vector<uint8_t> BodyBytes(int32_t size) {
  std::vector<uint8_t> body(size);
  for (int32_t i = 0; i < size; ++i) body[i] = (uint8_t)(1 + (i * 7 + (i >> 16)) % 255);
  return body;
}

// http_get through its built-in, run to its end; null when no request was made or it did not end.
HTTP_REQ_CONTEXT* GetThroughTheBuiltin(const std::string& url) {
  RValue text, id;
  RValue_InitString(&text, url.c_str());
  kHttpBuiltinRows[1].routine(id, nullptr, nullptr, 1, &text);  // http_get
  RValue_Release(&text);
  HTTP_REQ_CONTEXT* r = Find((int32_t)RValue_AsReal(&id));
  return r && PumpUntilDone(r, r) ? r : nullptr;
}

// The value of a key of an event's map; hold DsMutex.
const RValue* MapValue(int32_t mapId, const char* name) {
  CDS_Map* map = DsMap_GetById(mapId);
  if (!map) return nullptr;
  RValue key;
  RValue_InitString(&key, name);
  const DsMapEntry* entry = map->Find(&key);
  RValue_Release(&key);
  return entry ? &entry->value : nullptr;
}

int Growths(const CaptureLog& log) {
  int growths = 0;
  for (const std::string& line : log.lines) growths += line.rfind("Growing http buffer to ", 0) == 0;
  return growths;
}

// A large body of no stated length arrives whole, its buffer grown by doubling: a fixed step
// would copy everything received so far at each of the body's size / 128 KiB steps.
TEST_F(HttpTransport, ALargeBodyGrowsItsBufferByDoubling) {
  TestSupport::TempDir folder;
  constexpr int32_t kSize = 8 << 20;
  const std::vector<uint8_t> body = BodyBytes(kSize);
  TestSupport::WriteBytes(folder.Join("big.bin"), body);
  LoopbackHttpServer server(folder.Path());
  ASSERT_TRUE(server.Ready());
  Http_EnableLog();
  CaptureLog log;
  HTTP_REQ_CONTEXT* r = Find(HttpGet(server.Url("big.bin?nolength").c_str(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(PumpUntilDone(r, r));
  EXPECT_EQ(r->m_status, 200);
  ASSERT_EQ(r->m_length, kSize);
  EXPECT_GT(r->m_capacity, kSize);
  EXPECT_EQ(memcmp(r->m_data, body.data(), body.size()), 0);
  // 128 KiB doubled up past 8 MiB: six growths, and one more when a read ends at a capacity.
  EXPECT_GE(Growths(log), 6);
  EXPECT_LE(Growths(log), 7);
}

// A body whose length the server states is received into one block made before its first
// bytes, with room for the closing zero (also for a length of exactly a power of two, which
// doubling would grow once more at its last byte), and http_get's event takes that block as
// its result instead of copying the body once more.
TEST_F(HttpTransport, ABodyOfStatedLengthArrivesInOneBlockThatBecomesTheResult) {
  TestSupport::TempDir folder;
  const std::vector<uint8_t> bytes = BodyBytes((8 << 20) + 12345);
  for (const int32_t size : {8 << 20, (8 << 20) + 12345}) {
    const std::vector<uint8_t> body(bytes.begin(), bytes.begin() + size);
    TestSupport::WriteBytes(folder.Join(std::to_string(size)), body);
  }
  LoopbackHttpServer server(folder.Path());
  ASSERT_TRUE(server.Ready());
  for (const int32_t size : {8 << 20, (8 << 20) + 12345}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> body(bytes.begin(), bytes.begin() + size);
    CaptureLog log;
    HTTP_REQ_CONTEXT* r = GetThroughTheBuiltin(server.Url(std::to_string(size)));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_status, 200);
    ASSERT_EQ(r->m_length, size);
    EXPECT_EQ(r->m_capacity, size + 1);
    EXPECT_EQ(Growths(log), 1);
    const uint8_t* block = r->m_data;
    int mapId = -1;
    EXPECT_EQ(r->m_completion(r, r->m_userData, &mapId), EVENT_OTHER_ASYNC_HTTP);
    {
      DsMutexHold hold;
      const RValue* result = MapValue(mapId, "result");
      ASSERT_NE(result, nullptr);
      const char* text = RValue_Text(result);
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(text), block);
      ASSERT_EQ(result->str->length, size);
      EXPECT_EQ(memcmp(text, body.data(), body.size()), 0);
    }
    DsMap_Destroy(mapId);
    AsyncRequest_FreeAll();
  }
}

// A stated length is no promise: one far beyond the body reserves at most the limit, and a
// body that ends short of it is a failed transfer, which keeps the response code and drops
// what arrived.
TEST_F(HttpTransport, AFalseStatedLengthReservesAtMostTheLimitAndItsShortBodyFails) {
  TestSupport::TempDir folder;
  TestSupport::WriteBytes(folder.Join("small.bin"), BodyBytes(1000));
  LoopbackHttpServer server(folder.Path());
  ASSERT_TRUE(server.Ready());
  Http_EnableLog();
  CaptureLog log;
  HTTP_REQ_CONTEXT* r = Find(HttpGet(server.Url("small.bin?length=2000000000").c_str(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(PumpUntilDone(r, r));
  std::vector<int64_t> reserved;
  for (const std::string& line : log.lines)
    if (line.rfind("Growing http buffer to ", 0) == 0) reserved.push_back(atoll(line.c_str() + 23));
  ASSERT_EQ(reserved.size(), 1u);
  EXPECT_EQ(reserved[0], kHttpReserveLimit);
  EXPECT_EQ(r->m_status, 200);
  EXPECT_TRUE(r->m_failed);
  EXPECT_EQ(r->m_length, 0);
  EXPECT_EQ(r->m_data, nullptr);
}

// The result is the body as text, which ends at the body's first zero byte, also when the
// body's own block becomes the result: a zero first, in a later piece, last, or none, with
// the length stated and without.
TEST_F(HttpTransport, TheResultTextEndsAtTheBodysFirstZeroByte) {
  constexpr int32_t kSize = (1 << 20) + 5;  // past the first buffer, so the block is taken
  struct Case {
    int32_t zeroAt;  // -1: none
    const char* query;
  };
  const Case cases[] = {{-1, ""},         {0, ""},          {700001, ""},
                        {kSize - 1, ""},  {-1, "?nolength"}, {700001, "?nolength"}};
  TestSupport::TempDir folder;
  LoopbackHttpServer server(folder.Path());
  ASSERT_TRUE(server.Ready());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.zeroAt) + c.query);
    std::vector<uint8_t> body = BodyBytes(kSize);
    if (c.zeroAt >= 0) body[c.zeroAt] = 0;
    const std::string name = "zero" + std::to_string(c.zeroAt);
    TestSupport::WriteBytes(folder.Join(name), body);
    HTTP_REQ_CONTEXT* r = GetThroughTheBuiltin(server.Url(name + c.query));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->m_length, kSize);
    const uint8_t* block = r->m_data;
    int mapId = -1;
    r->m_completion(r, r->m_userData, &mapId);
    const int32_t textLength = c.zeroAt >= 0 ? c.zeroAt : kSize;
    {
      DsMutexHold hold;
      const RValue* result = MapValue(mapId, "result");
      ASSERT_NE(result, nullptr);
      const char* text = RValue_Text(result);
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(text), block);
      EXPECT_EQ(result->str->length, textLength);
      EXPECT_EQ(strlen(text), (size_t)textLength);
      EXPECT_EQ(memcmp(text, body.data(), (size_t)textLength), 0);
      const RValue* status = MapValue(mapId, "status");
      ASSERT_NE(status, nullptr);
      EXPECT_EQ(RValue_AsReal(status), 0);
    }
    DsMap_Destroy(mapId);
    AsyncRequest_FreeAll();
  }
}

}  // namespace

}  // namespace http_test
