// Stacks and queues: order, the queue's compaction and slot contents, empty containers, the
// argument rules of push and enqueue, copies, and the routines other modules use on queues.
#include <gtest/gtest.h>

#include <string>

#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
#include "ds_test_support.h"

namespace {

using DsStackQueue = DsTest;

// Values are pushed in argument order, so the last argument ends on top: after 1, "x", 3 the pops
// give 3, "x", 1. Top reads the value without taking it.
TEST_F(DsStackQueue, StackIsLastInFirstOutAndPushTakesManyValues) {
  double s = Num("ds_stack_create", {});
  DsTest::OwnedText text("x");
  Num("ds_stack_push", {Real(s), Real(1), text, Real(3)});
  EXPECT_EQ(Num("ds_stack_size", {Real(s)}), 3);
  EXPECT_EQ(Num("ds_stack_top", {Real(s)}), 3);
  EXPECT_EQ(Num("ds_stack_pop", {Real(s)}), 3);
  EXPECT_EQ(Text("ds_stack_pop", {Real(s)}), "x");
  EXPECT_EQ(Num("ds_stack_empty", {Real(s)}), 0);
  EXPECT_EQ(Num("ds_stack_pop", {Real(s)}), 1);
  EXPECT_EQ(Num("ds_stack_empty", {Real(s)}), 1);
  // empty: undefined, no error
  for (const char* name : {"ds_stack_pop", "ds_stack_top"})
    EXPECT_EQ(Text(name, {Real(s)}), "undefined") << name;
  // no value after the id is the bad-id error, though the stack exists
  EXPECT_EQ(RaisedMessage([&] { Num("ds_stack_push", {Real(s)}); }), DS_BAD_ID);
  // The refused push left nothing behind.
  EXPECT_EQ(Num("ds_stack_size", {Real(s)}), 0);
}

// Unlike ds_stack_push, an enqueue with only an id is no error and leaves the size alone. With an
// id that names no queue it is still silent.
TEST_F(DsStackQueue, QueueIsFirstInFirstOutAndEnqueueWithoutValuesDoesNothing) {
  double q = Num("ds_queue_create", {});
  Num("ds_queue_enqueue", {Real(q), Real(1), Real(2), Real(3)});
  EXPECT_EQ(Num("ds_queue_head", {Real(q)}), 1);
  EXPECT_EQ(Num("ds_queue_tail", {Real(q)}), 3);
  EXPECT_EQ(Num("ds_queue_dequeue", {Real(q)}), 1);
  EXPECT_EQ(Num("ds_queue_size", {Real(q)}), 2);
  EXPECT_EQ(RaisedMessage([&] { Num("ds_queue_enqueue", {Real(q)}); }), "");
  EXPECT_EQ(RaisedMessage([&] { Num("ds_queue_enqueue", {Real(q + 1)}); }), "") << "not even the id is read";
  EXPECT_EQ(Num("ds_queue_size", {Real(q)}), 2);
  Num("ds_queue_dequeue", {Real(q)});
  Num("ds_queue_dequeue", {Real(q)});
  // Three values went in and three came out, so dequeue, head and tail all meet an empty queue and
  // give undefined.
  for (const char* name : {"ds_queue_dequeue", "ds_queue_head", "ds_queue_tail"})
    EXPECT_EQ(Text(name, {Real(q)}), "undefined") << name;
  EXPECT_EQ(Num("ds_queue_empty", {Real(q)}), 1);
}

// The 16th dequeue leaves the head at 16 without a move. The 17th returns 17 and then the 15
// values left, 18 to 32, stand at slots 0 to 14, so the head is 0 and the tail 15. The moved
// entries must keep their order, which the head and tail values check.
TEST_F(DsStackQueue, QueueCompactsOnThe17thDequeueOf32) {
  double q = Num("ds_queue_create", {});
  for (int i = 1; i <= 32; ++i) Num("ds_queue_enqueue", {Real(q), Real(i)});
  CDS_Queue* queue = g_DsQueues.Get((int32_t)q);
  EXPECT_EQ(queue->Capacity(), 32);
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(Num("ds_queue_dequeue", {Real(q)}), i);
  EXPECT_EQ(queue->HeadIndex(), 16) << "no move before the head passes 15";
  EXPECT_EQ(Num("ds_queue_dequeue", {Real(q)}), 17);
  EXPECT_EQ(queue->HeadIndex(), 0);
  EXPECT_EQ(queue->TailIndex(), 15);
  EXPECT_EQ(Num("ds_queue_head", {Real(q)}), 18);
  EXPECT_EQ(Num("ds_queue_tail", {Real(q)}), 32);
  EXPECT_EQ(Num("ds_queue_size", {Real(q)}), 15);
}

// A copy replaces what the destination held: s2 starts with three 9s and ends with the two values
// of s. The copy onto itself would lose the values if the destination were emptied before the
// source was read.
TEST_F(DsStackQueue, CopiesTakeEverySlotAndACopyOntoItselfChangesNothing) {
  double s = Num("ds_stack_create", {}), s2 = Num("ds_stack_create", {});
  Num("ds_stack_push", {Real(s), Real(1), Real(2)});
  Num("ds_stack_push", {Real(s2), Real(9), Real(9), Real(9)});
  Num("ds_stack_copy", {Real(s2), Real(s)});
  Num("ds_stack_copy", {Real(s), Real(s)});
  for (double id : {s, s2}) {
    EXPECT_EQ(Num("ds_stack_size", {Real(id)}), 2);
    EXPECT_EQ(Num("ds_stack_top", {Real(id)}), 2);
  }
  double q = Num("ds_queue_create", {}), q2 = Num("ds_queue_create", {});
  for (int i = 1; i <= 20; ++i) Num("ds_queue_enqueue", {Real(q), Real(i)});
  // One dequeue moves the head off slot 0, so the copy has to carry the head position as well as
  // the values. The two texts must match, and the next value must be 2.
  Num("ds_queue_dequeue", {Real(q)});
  Num("ds_queue_copy", {Real(q2), Real(q)});
  Num("ds_queue_copy", {Real(q), Real(q)});
  EXPECT_EQ(Text("ds_queue_write", {Real(q2)}), Text("ds_queue_write", {Real(q)}));
  EXPECT_EQ(Num("ds_queue_head", {Real(q2)}), 2);
  // the destination is checked first
  EXPECT_EQ(RaisedMessage([&] { Num("ds_queue_copy", {Real(q2 + 5), Real(q)}); }), DS_BAD_ID);
  EXPECT_EQ(RaisedMessage([&] { Num("ds_stack_copy", {Real(s), Real(-1)}); }), DS_BAD_ID);
  // The failed copy from id -1 raised its error before it touched the destination, which still
  // holds both values.
  EXPECT_EQ(Num("ds_stack_size", {Real(s)}), 2);
}

// Clear keeps the slots it used and sets them undefined instead of shrinking the storage, and the
// text form writes slots as well as live values. Code that compares the texts of two queues
// therefore sees their history too.
TEST_F(DsStackQueue, ClearingAQueueLeavesUndefinedSlotsThatItsTextShows) {
  double q = Num("ds_queue_create", {});
  Num("ds_queue_enqueue", {Real(q), Real(1)});
  Num("ds_queue_clear", {Real(q)});
  EXPECT_EQ(Text("ds_queue_write", {Real(q)}), "CB000000000000000000000000000000");
  Num("ds_queue_enqueue", {Real(q), Real(1)});
  // slot 0 holds the new 1, slots 1..15 undefined from the clear
  std::string text = Text("ds_queue_write", {Real(q)});
  EXPECT_EQ(text.substr(0, 32), "CB000000010000000000000010000000");
  // The header takes 32 hex digits and slot 0 the next 24, so the 8 digits from position 56 open
  // slot 1.
  EXPECT_EQ(text.substr(32 + 24, 8), "05000000");
}

// Three kinds of id behave differently here: a negative one is quietly ignored and has size 0, one
// past the table raises the bad-id error, and with no pairs to add even that id goes unnoticed.
TEST_F(DsStackQueue, QueueRoutinesOfOtherModules) {
  EXPECT_EQ(DsQueue_SizeById(-1), 0);
  // As with map pairs, a null text stores the number and any other text is stored in its place.
  DsQueuePair pairs[] = {{7, nullptr}, {0, "seven"}};
  DsQueue_EnqueuePairs(-1, 2, pairs);  // nothing
  int32_t q = DsQueue_CreateId();
  DsQueue_EnqueuePairs(q, 2, pairs);
  EXPECT_EQ(DsQueue_SizeById(q), 2);
  // The 5 is there to be overwritten, so that the 7 read next can only have come from the queue.
  RValue out = Real(5);
  DsQueue_DequeueInto(q, &out);
  EXPECT_EQ(out.real, 7);
  DsQueue_DequeueInto(q, &out);
  EXPECT_STREQ(RValue_Text(&out), "seven");
  DsQueue_DequeueInto(-1, &out);
  EXPECT_STREQ(RValue_Text(&out), "seven") << "a negative id leaves out alone";
  // The text taken from the queue is still held by out, since the call with the negative id did
  // not replace it.
  RValue_Release(&out);
  EXPECT_EQ(RaisedMessage([&] { DsQueue_SizeById(q + 1); }), DS_BAD_ID);
  EXPECT_EQ(RaisedMessage([&] { DsQueue_EnqueuePairs(q + 1, 1, pairs); }), DS_BAD_ID);
  EXPECT_EQ(RaisedMessage([&] { DsQueue_EnqueuePairs(q + 1, 0, pairs); }), "");
}

}  // namespace
