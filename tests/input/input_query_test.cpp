// A dialog answer finishes the listed request of its id, and only that one.
#include <gtest/gtest.h>

#include "input/input_query.h"
#include "input/io.h"
#include "io/async_request.h"

namespace {

TEST(InputQuery, AnAnswerFinishesTheRequestOfItsIdWithTheTextAsItsData) {
  auto* asked = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false);
  auto* other = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false);
  InputQuery_SetResult(asked->m_id, 1, "Ann");
  InputQuery_SetResult(other->m_id + 1000, 1, "nobody asked");
  EXPECT_EQ(asked->m_state, ASYNC_STATE_DONE);
  EXPECT_EQ(asked->m_status, 1);
  EXPECT_EQ(asked->m_length, 4);
  EXPECT_STREQ(reinterpret_cast<const char*>(asked->m_data), "Ann");
  EXPECT_EQ(other->m_state, ASYNC_STATE_NEW);
  AsyncRequest_FreeAll();
  InputQuery_FreeList();
}

}  // namespace
