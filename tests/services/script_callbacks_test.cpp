// Script calls queued from other threads and run by the frame's asynchronous stage: order,
// arguments, values that are no script id, missing arguments, and a callback's error.
#include "services/script_callbacks.h"

#include <thread>

#include "ds/ds.h"
#include "ds/ds_queue.h"
#include "lang/js_operators.h"
#include "debugger/debug_builtins.h"
#include "vm/script.h"
#include "../vm/vm_test_support.h"

namespace {

// Loads two small scripts into a test VM. rec appends its first argument to the global log and
// stores its second in the global n, so order and arguments can be read back; fail raises an error
// by subtracting 1 from the text "x".
class ScriptCallbacks : public VMTest {
 protected:
  void SetUp() override {
    VMTest::SetUp();
    Misc_RegisterBuiltins();
    JS_RegisterHelperBuiltins();
    ASSERT_EQ(Load(".script rec args=2\n"
                   "push.v global.log\npush.v arg.argument0\nadd.v.v\npop.v.v global.log\n"
                   "push.v arg.argument1\npop.v.v global.n\n"
                   ".script fail\n"
                   "push.s \"x\"\nconv.s.v\npush.d 1\nconv.d.v\nsub.v.v\npop.v.v global.n\n"),
              "");
    ASSERT_TRUE(Script_Prepare());
    // The log has to start as a string, since rec adds to it and the tests compare the joined
    // text.
    RValue empty;
    RValue_InitString(&empty, "");
    SetGlobal("log", empty);
    RValue_Release(&empty);
  }
  void TearDown() override {
    // Run while the scripts are still loaded, because the queue refers to them by id.
    ScriptCallbacks_Process();  // nothing left for the next test
    Script_Free();
    BuiltinTable_Free();
    VMTest::TearDown();
  }
  static int32_t Script(const char* name) { return Script_FindByName(name); }
  // Queues one call with a text and a number. The text is released afterwards, so the caller keeps
  // ownership of its arguments; the real needs no release.
  static void Queue(int32_t script, const char* text, double number) {
    RValue args[2];
    RValue_InitString(&args[0], text);
    RValue_SetReal(&args[1], number);
    ScriptCallbacks_Enqueue(script, 2, args);
    RValue_Release(&args[0]);
  }
  // Runs the queue and turns a raised script error into its text; "" means that nothing was
  // raised.
  static std::string Process() {
    try {
      ScriptCallbacks_Process();
    } catch (const KXVLLException& e) {
      const char* text = VM_ErrorMessageOf(&e.Value());
      return text ? text : "<non-text>";
    }
    return "";
  }
};

TEST_F(ScriptCallbacks, TwoCallsFromAnotherThreadRunInOrderWithTheirArguments) {
  std::thread producer([] {
    Queue(Script("rec"), "a", 1);
    Queue(Script("rec"), "b", 2.5);
  });
  // Joining first makes sure that both calls are queued before the queue is run on this thread.
  producer.join();
  // Queueing alone runs nothing: the log stays empty until Process.
  EXPECT_EQ(GlobalText("log"), "");
  EXPECT_EQ(Process(), "");
  EXPECT_EQ(GlobalText("log"), "ab");
  EXPECT_EQ(GlobalReal("n"), 2.5);
  EXPECT_EQ(Process(), "");  // an empty queue runs nothing
  EXPECT_EQ(GlobalText("log"), "ab");
}

TEST_F(ScriptCallbacks, AValueThatIsNoScriptIdIsSkippedAndMissingArgumentsAreUndefined) {
  Queue(Script("rec"), "a", 1);
  {
    // The test writes to the queue directly here, so it takes the lock itself.
    DsMutexHold hold;
    // One text and one negative number, neither a script id. Each must be skipped on its own, or
    // the call to rec queued next would be read out of step.
    const DsQueuePair stray[] = {{0, "not a script"}, {-3, nullptr}};
    DsQueue_EnqueuePairs(ScriptCallbacks_QueueId(), 2, stray);
  }
  Queue(Script("rec"), "b", 2);
  {
    DsMutexHold hold;
    // A call lies in the queue as script id, argument count and then the arguments. This one
    // promises two and brings only "c". It goes in last, so no later entry can stand in for the
    // missing one.
    const DsQueuePair shortCall[] = {{(double)Script("rec"), nullptr}, {2, nullptr}, {0, "c"}};
    DsQueue_EnqueuePairs(ScriptCallbacks_QueueId(), 3, shortCall);
  }
  EXPECT_EQ(Process(), "");
  EXPECT_EQ(GlobalText("log"), "abc");
  // The last call had no second argument, so rec stored undefined over the 2 from the call before.
  EXPECT_EQ(GlobalKind("n"), VALUE_UNDEFINED);
  ScriptCallbacks_Enqueue(-1, 0, nullptr);  // queues nothing
  EXPECT_EQ(DsQueue_SizeById(ScriptCallbacks_QueueId()), 0);
}

TEST_F(ScriptCallbacks, ACallbacksErrorIsRaisedAfterItReturnsAndTheRestWaits) {
  ScriptCallbacks_Enqueue(Script("fail"), 0, nullptr);
  Queue(Script("rec"), "z", 1);
  EXPECT_NE(Process(), "");
  // The error ended this run before rec was reached. The waiting call is still queued, and the
  // next Process runs it.
  EXPECT_EQ(GlobalText("log"), "");
  EXPECT_EQ(Process(), "");
  EXPECT_EQ(GlobalText("log"), "z");
}

}  // namespace
