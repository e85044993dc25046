// The byte ring: capacity, wrapping, its count invariant, and one producer with one consumer.
#include "platform/ring_buffer.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/threads.h"

namespace {

class RingBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { ring.Create(8); }
  void TearDown() override { ring.Destroy(); }
  RingBuffer ring;
};

TEST_F(RingBufferTest, HoldsOneByteLessThanItsSize) {
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(ring.Writable(), 7u);
  EXPECT_EQ(ring.Write(bytes, 7), 7);
  // A ring of 8 is full at 7 bytes. One place stays free, so that a full ring can be told from an
  // empty one.
  EXPECT_EQ(ring.Write(bytes + 7, 1), 0);
  EXPECT_EQ(ring.Readable(), 7u);
  EXPECT_EQ(ring.Writable(), 0u);
  uint8_t out[8] = {};
  EXPECT_EQ(ring.Read(out, 8), 7);
  EXPECT_EQ(memcmp(out, bytes, 7), 0);
  EXPECT_EQ(ring.Read(out, 1), 0);
  EXPECT_EQ(ring.Write(bytes, 0), 0);
  EXPECT_EQ(ring.Write(bytes, -5), 0);
}

TEST_F(RingBufferTest, WritesWrapAroundTheEnd) {
  const uint8_t first[5] = {'a', 'b', 'c', 'd', 'e'};
  uint8_t out[10] = {};
  ASSERT_EQ(ring.Write(first, 5), 5);
  ASSERT_EQ(ring.Read(out, 5), 5);
  const uint8_t second[6] = {'1', '2', '3', '4', '5', '6'};
  ASSERT_EQ(ring.Write(second, 6), 6);
  // Five bytes in and out left both positions at 5. The first three new bytes fill places 5 to 7
  // and the other three continue at 0.
  EXPECT_EQ(memcmp(ring.m_Data + 5, "123", 3), 0);
  EXPECT_EQ(memcmp(ring.m_Data, "456", 3), 0);
  EXPECT_EQ(ring.Read(out, 10), 6);
  EXPECT_EQ(memcmp(out, second, 6), 0);
}

TEST_F(RingBufferTest, ReadableAndWritableAlwaysSumToSizeLessOne) {
  std::mt19937 random(3);
  uint8_t scratch[16];
  uint8_t nextIn = 0, nextOut = 0;
  for (int step = 0; step < 2000; ++step) {
    int length = (int)(random() % 10);
    if (random() & 1) {
      for (int i = 0; i < length; ++i) scratch[i] = (uint8_t)(nextIn + i);
      // Moves on only by what Write accepted. Lengths go up to 9 while the ring holds 7, so bytes
      // that did not fit are offered again by a later write.
      nextIn = (uint8_t)(nextIn + ring.Write(scratch, length));
    } else {
      int n = ring.Read(scratch, length);
      for (int i = 0; i < n; ++i) ASSERT_EQ(scratch[i], (uint8_t)(nextOut + i));
      nextOut = (uint8_t)(nextOut + n);
    }
    ASSERT_EQ(ring.Readable() + ring.Writable(), 7u);
  }
}

TEST(RingBufferEmptyTest, ZeroSizedRingHoldsNothing) {
  RingBuffer ring;
  ring.Create(0);
  uint8_t byte = 1;
  EXPECT_EQ(ring.Readable(), 0u);
  // Size less one must not be worked out for size 0, where it would wrap to a huge unsigned
  // number.
  EXPECT_EQ(ring.Writable(), 0u);
  EXPECT_EQ(ring.Write(&byte, 1), 0);
  EXPECT_EQ(ring.Read(&byte, 1), 0);
  ring.Destroy();
  ring.Destroy();  // a second destroy finds nothing to free
}

constexpr int kStreamBytes = 1 << 20;

int ProduceStream(CThread* thread) {
  RingBuffer* ring = (RingBuffer*)thread->m_Argument;
  std::mt19937 random(11);
  uint8_t chunk[300];
  for (int sent = 0; sent < kStreamBytes;) {
    int length = std::min((int)(random() % sizeof chunk) + 1, kStreamBytes - sent);
    // Each value follows from its place in the stream, so the consumer can check it without
    // sharing anything but the ring.
    for (int i = 0; i < length; ++i) chunk[i] = (uint8_t)((sent + i) * 7);
    int offset = 0;
    while (offset < length) {
      int n = ring->Write(chunk + offset, length - offset);
      // A full ring gives 0, and the thread lets the consumer run. After a partial write the loop
      // goes on from the first byte not taken.
      if (n == 0) sched_yield();
      offset += n;
    }
    sent += length;
  }
  return 0;
}

TEST(RingBufferThreadTest, OneProducerOneConsumerKeepOrder) {
  RingBuffer ring;
  ring.Create(1000);
  CThread* producer = StartWorkerThread(ProduceStream, &ring, "Producer");
  ASSERT_NE(producer, nullptr);
  std::mt19937 random(5);
  uint8_t chunk[500];
  int received = 0, mismatches = 0;
  while (received < kStreamBytes) {
    int n = ring.Read(chunk, (int)(random() % sizeof chunk) + 1);
    if (n == 0) sched_yield();
    // Mismatches are counted and checked after the loop. An assertion here would leave the
    // function while the producer still writes to this local ring.
    for (int i = 0; i < n; ++i) mismatches += chunk[i] != (uint8_t)((received + i) * 7);
    received += n;
  }
  // The worker has to be stopped before Destroy, as it holds a pointer to the ring.
  StopWorkerThread(&producer);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(ring.Readable(), 0u);
  ring.Destroy();
}

}  // namespace
