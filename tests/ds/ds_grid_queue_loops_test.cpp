// ds_grid_get, ds_grid_set and the queue's enqueue, dequeue and empty called by scripts, on the
// pre-decoded loop (which takes their direct forms when the arguments and cells are numbers) and
// on the debug loop (the call every time): each case leaves the same result and the same
// containers on both, the cases the direct forms leave to the call included.
#include <cstdio>

#include "ds/ds.h"
#include "ds/ds_grid.h"
#include "ds/ds_queue.h"
#include "../vm/vm_test_support.h"

namespace ds_grid_queue_loops_test {
namespace {

class DsLoopsTest : public VMTest {
 protected:
  void SetUp() override {
    VMTest::SetUp();
    int32_t id;
    if (!FunctionId_FromName("ds_grid_create", &id)) DS_RegisterBuiltins();
    DS_FreeAll();
  }
  void TearDown() override {
    DS_FreeAll();
    VMTest::TearDown();
  }

  static std::string Describe(const RValue* v) {
    if (!v) return "none";
    char text[64];
    switch (RValue_Kind(v)) {
      case VALUE_REAL: snprintf(text, sizeof text, "%.17g", v->real); return text;
      case VALUE_INT32: return "i" + std::to_string(v->v32);
      case VALUE_STRING: return std::string("'") + RValue_Text(v) + "'";
      case VALUE_UNDEFINED: return "undefined";
      default: return "kind " + std::to_string(RValue_Kind(v));
    }
  }

  void Fresh() {
    // a 3x2 grid of 0..5 but for a text at (1, 1); a queue holding 7 and "q"
    int32_t grid = DsGrid_Create(3, 2);
    CDS_Grid* g = g_DsGrids.Get(grid);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) RValue_SetReal(g->Cell(x, y), x + 3 * y);
    RValue_Release(g->Cell(1, 1));
    RValue_SetString(g->Cell(1, 1), "s");
    int32_t queue = DsQueue_CreateId();
    RValue v;
    RValue_SetReal(&v, 7);
    g_DsQueues.Get(queue)->Enqueue(&v);
    RValue_SetString(&v, "q");
    g_DsQueues.Get(queue)->Enqueue(&v);
    RValue_Release(&v);
    for (auto [name, value] : {std::pair{"g", (double)grid}, {"q", (double)queue}, {"r", -999.0}, {"bad", 99.0}}) {
      RValue_SetReal(&v, value);
      SetGlobal(name, v);
    }
    RValue_SetInt32(&v, 2);
    SetGlobal("i2", v);
  }

  // The result, the grid's cells and the queue's values in order.
  std::string Outcome() {
    std::string out = "r=" + Describe(Global("r")) + " grid";
    if (CDS_Grid* g = g_DsGrids.Get((int32_t)GlobalReal("g")))
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) out += " " + Describe(g->Cell(x, y));
    out += " queue";
    if (CDS_Queue* q = g_DsQueues.Get((int32_t)GlobalReal("q"))) {
      RValue v;
      RValue_SetUndefined(&v);
      while (!q->Empty()) {
        q->Dequeue(&v);
        out += " " + Describe(&v);
        RValue_Release(&v);
      }
    }
    return out;
  }
};

std::string Real(const char* d) { return std::string("push.d ") + d + "\nconv.d.v\n"; }
std::string Get(const std::string& x, const std::string& y, const char* grid = "g") {
  return y + x + "push.v global." + grid + "\ncall ds_grid_get 3\npop.v.v global.r\n";
}
std::string Set(const std::string& x, const std::string& y, const std::string& value) {
  return value + y + x + "push.v global.g\ncall ds_grid_set 4\npopz.v\n";
}
std::string Call(const char* name, int32_t count, const std::string& pushed, const char* queue = "q") {
  return pushed + "push.v global." + queue + "\ncall " + name + " " + std::to_string(count) + "\npop.v.v global.r\n";
}

TEST_F(DsLoopsTest, GridAndQueueCallsGiveTheSameOnBothLoops) {
  const std::string cells = " grid 0 1 2 3 's' 5 queue 7 'q'";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {Get(Real("2"), Real("1")), "r=5" + cells},
      {Get(Real("1.9"), Real("0.5")), "r=1" + cells},  // truncated as the readers do
      {Get(Real("1"), Real("1")), "r='s'" + cells},    // a text cell takes the call
      {Get(Real("3"), Real("0")), "r=undefined" + cells},
      {Get(Real("-0.5"), Real("0")), "r=0" + cells},
      {Get("push.v global.i2\n", Real("0")), "r=2" + cells},  // an int32 index takes the call
      {Get(Real("0"), Real("0"), "bad"), "Data structure with index does not exist."},
      {Set(Real("0"), Real("0"), Real("8")), "r=-999 grid 8 1 2 3 's' 5 queue 7 'q'"},
      {Set(Real("1"), Real("1"), Real("8")), "r=-999 grid 0 1 2 3 8 5 queue 7 'q'"},
      {Set(Real("2"), Real("1"), "push.s \"t\"\nconv.s.v\n"), "r=-999 grid 0 1 2 3 's' 't' queue 7 'q'"},
      {Set(Real("2"), Real("2"), Real("8")), "r=-999" + cells},
      {Call("ds_queue_empty", 1, ""), "r=0" + cells},
      {Call("ds_queue_dequeue", 1, ""), "r=7 grid 0 1 2 3 's' 5 queue 'q'"},
      {Call("ds_queue_dequeue", 1, "") + Call("ds_queue_dequeue", 1, ""), "r='q' grid 0 1 2 3 's' 5 queue"},
      {Call("ds_queue_dequeue", 1, "") + Call("ds_queue_dequeue", 1, "") + Call("ds_queue_dequeue", 1, ""),
       "r=undefined grid 0 1 2 3 's' 5 queue"},
      {Call("ds_queue_dequeue", 1, "") + Call("ds_queue_dequeue", 1, "") + Call("ds_queue_empty", 1, ""),
       "r=1 grid 0 1 2 3 's' 5 queue"},
      {Call("ds_queue_enqueue", 2, Real("4")), "r=undefined grid 0 1 2 3 's' 5 queue 7 'q' 4"},
      {Call("ds_queue_enqueue", 2, "push.s \"u\"\nconv.s.v\n"), "r=undefined grid 0 1 2 3 's' 5 queue 7 'q' 'u'"},
      {Call("ds_queue_enqueue", 3, Real("5") + Real("4")), "r=undefined grid 0 1 2 3 's' 5 queue 7 'q' 4 5"},
      {Call("ds_queue_empty", 1, "", "bad"), "Data structure with index does not exist."},
      {Call("ds_queue_dequeue", 1, "", "bad"), "Data structure with index does not exist."},
  };
  // enough enqueues that the queue grows on its way
  std::string many;
  std::string expected = "r=undefined" + std::string(" grid 0 1 2 3 's' 5 queue 7 'q'");
  for (int32_t i = 0; i < 40; ++i) {
    many += Call("ds_queue_enqueue", 2, Real(std::to_string(i).c_str()));
    expected += " " + std::to_string(i);
  }
  std::vector<std::pair<std::string, std::string>> all = cases;
  all.emplace_back(many, expected);

  OnBothLoops(
      all,
      [&] {
        DS_FreeAll();
        Fresh();
      },
      [&] { return Outcome(); });
}

}  // namespace

}  // namespace ds_grid_queue_loops_test
