// Interpreter phases as the runner plays them, in instructions: each phase is a game built by
// gamebuild and played by the runner program itself (its loader, frame loop and create
// event), counted by callgrind (valgrind on PATH) twice, with its loop over n steps and over
// none; the difference over n is the instructions a step. Beside it the same algorithm in Lua
// 5.4 (lua5.4 on PATH), counted the same way. Both sides print the phase's result, which must
// agree, so that a phase that stopped early cannot pass for a fast one.
//
// Phases: a quicksort of 1,000 numbers in a global array (a step: refill and sort); nested
// updates through an array of 1,000 structs (a step: one pass); a method variable called with
// two arguments; a method call on a struct; a call of the built-in abs and of is_real (a step:
// the call alone, the same loop without it taken off); the game of life on a 64x64 grid
// held as an array of rows (a step: one generation); a heapsort of 100,000 structs by a binary
// heap in a global array (a step: one struct's share of heapifying and popping, the making of
// the structs taken off). Ordinary game code: a word count through a ds_map (a step: a word), a
// recursive-descent parser (a step: 300 expressions), entities as structs with methods (a step:
// a frame), a heap written with `while (true)` and div (a step: one push and its pop), and the
// step event of 10,000 instances of one object (a step: a frame, the same frames without the
// step event taken off, also given per instance; no Lua side, the game's own count of the
// events run checked instead). Buffers and a large priority queue: the game of life in two u8
// buffers, a ds_priority filled then emptied by delete_min, the same with every second entry's
// priority changed, Dijkstra over a ds_priority, a flood fill of a ds_grid through a ds_queue, and
// the autotile pass over a tile map of u16 tiles in a buffer.
// Texts: a log grown by joins while its string_length is under 4,000, alone and with an LZ77
// compressor over it. Calls of ordinary built-ins, each at two sizes: base64 through buffers by
// buffer_read and buffer_write (a step: a 3-byte group), a bullet list in an array by
// array_length, array_delete and array_push (a step: a frame), and a trie of structs by
// variable_struct_exists, _get and _set (a step: a word inserted and another looked up).
// Fresh shapes (BM_FreshPhase): particles in parallel arrays colliding pairwise, value noise by
// floor and lerp, a command parser over string_copy and real, sprite state machines in structs
// with methods, timed events in ds_lists and a ds_queue, a spatial hash in a ds_map, an
// inventory kept in order through a comparator script, and a maze carved on a ds_stack.
//
// The runner needs an X display: DISPLAY, or an Xvfb this program starts and stops. Run with
// --benchmark_filter=BM_RunnerPhase/<n> for one phase (each takes about half a minute);
// RUNNER_PHASES_PROGRAM=<runner> measures another build of the runner (an older one, say);
// RUNNER_PHASES_PROFILE=<folder> keeps the profiles.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gamebuild.h"

namespace {

struct Phase {
  const char* name;
  int32_t steps;                   // under callgrind, where everything runs about 50 times slower
  std::string (*ours)(int32_t n);  // the game: its create event sets up, runs n steps and prints
  std::string (*lua)(int32_t n);   // the same in Lua, printing the same lines
  // When given, the same n steps without the work measured (else the game over no steps).
  std::string (*oursWithout)(int32_t n) = nullptr;
  std::string (*luaWithout)(int32_t n) = nullptr;
  // Without a Lua side: the lines the game must print.
  std::vector<std::string> (*expected)(int32_t n) = nullptr;
  int32_t instances = 0;  // when given, the instructions a step are also reported per instance
};

const char* const kHead = ".game name=phases format=2 speed=0 flags=32768\n";
const char* const kTail = "    call game_end 0\n    popz.v\n.room rm_main width=64 height=64\n.instance obj_main x=0 y=0\n";

// A while loop over local counter from 0 to n around body, as the compiler writes one.
std::string WhileLoop(const std::string& counter, int32_t n, const std::string& body) {
  static int s_Loops = 0;  // labels are unique in a source
  std::string c = "local." + counter, label = "loop" + std::to_string(++s_Loops), top = label + "_top", done = label + "_done";
  return "    push.d 0\n    conv.d.v\n    pop.v.v " + c + "\n" + top + ":\n    push.v " + c + "\n    push.i " +
         std::to_string(n) + "\n    cmp.i.v lt\n    bf " + done + "\n" + body + "    push.v " + c +
         "\n    push.i 1\n    add.i.v\n    pop.v.v " + c + "\n    b " + top + "\n" + done + ":\n";
}

// show_debug_message(string(<the value the lines push>))
std::string Print(const std::string& push) {
  return push + "    call string 1\n    call show_debug_message 1\n    popz.v\n";
}

// --- quicksort ---------------------------------------------------------------------------------

constexpr int32_t kSorted = 1000;

// global.a[k] = s = s * 16807 mod 2147483647 for k from 0 to 999
std::string Fill() {
  return WhileLoop("k", kSorted,
                   "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n"
                   "    pop.v.v local.s\n    push.v local.s\n    push.v local.k\n    conv.v.i\n    pop.v.v global.a[]\n");
}

// qsort(lo, hi) over global.a: Hoare's partition around the middle element, both halves by
// recursion.
const char* const kQuicksort = R"(.script qsort args=2 start=body
    exit
body:
    push.v arg.argument0
    pop.v.v local.lo
    push.v arg.argument1
    pop.v.v local.hi
    push.v local.lo
    push.v local.hi
    cmp.v.v lt
    bf done
    push.v local.lo
    push.v local.hi
    add.v.v
    push.i 2
    div.i.v
    conv.v.i
    push.v global.a[]
    pop.v.v local.p
    push.v local.lo
    pop.v.v local.i
    push.v local.hi
    pop.v.v local.j
partition:
    push.v local.i
    push.v local.j
    cmp.v.v le
    bf halves
scan_up:
    push.v local.i
    conv.v.i
    push.v global.a[]
    push.v local.p
    cmp.v.v lt
    bf scan_down
    push.v local.i
    push.i 1
    add.i.v
    pop.v.v local.i
    b scan_up
scan_down:
    push.v local.j
    conv.v.i
    push.v global.a[]
    push.v local.p
    cmp.v.v gt
    bf swap
    push.v local.j
    push.i 1
    sub.i.v
    pop.v.v local.j
    b scan_down
swap:
    push.v local.i
    push.v local.j
    cmp.v.v le
    bf partition
    push.v local.i
    conv.v.i
    push.v global.a[]
    pop.v.v local.t
    push.v local.j
    conv.v.i
    push.v global.a[]
    push.v local.i
    conv.v.i
    pop.v.v global.a[]
    push.v local.t
    push.v local.j
    conv.v.i
    pop.v.v global.a[]
    push.v local.i
    push.i 1
    add.i.v
    pop.v.v local.i
    push.v local.j
    push.i 1
    sub.i.v
    pop.v.v local.j
    b partition
halves:
    push.v local.j
    push.v local.lo
    call qsort 2
    popz.v
    push.v local.hi
    push.v local.i
    call qsort 2
    popz.v
done:
    exit
)";

std::string QuicksortGame(int32_t n) {
  return std::string(kHead) + kQuicksort + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n" +
         Fill() +
         WhileLoop("step", n,
                   Fill() + "    push.i " + std::to_string(kSorted - 1) +
                       "\n    conv.i.v\n    push.i 0\n    conv.i.v\n    call qsort 2\n    popz.v\n") +
         Print("    push.i 0\n    push.v global.a[]\n") +
         Print("    push.i " + std::to_string(kSorted - 1) + "\n    push.v global.a[]\n") + kTail;
}

std::string QuicksortLua(int32_t n) {
  return "local K=1000 local a={} local s=1 "
         "local function fill() for k=1,K do s=s*16807%2147483647 a[k]=s end end "
         "local function qsort(lo,hi) if lo<hi then local p=a[(lo+hi)//2] local i,j=lo,hi "
         "while i<=j do while a[i]<p do i=i+1 end while a[j]>p do j=j-1 end "
         "if i<=j then a[i],a[j]=a[j],a[i] i=i+1 j=j-1 end end qsort(lo,j) qsort(i,hi) end end "
         "fill() local step=0 while step<" +
         std::to_string(n) + " do fill() qsort(1,K) step=step+1 end print(a[1]) print(a[K])";
}

// --- an array of structs -----------------------------------------------------------------------

constexpr int32_t kStructs = 1000;

// arr[i], the struct
const char* const kElement = "    push.v local.i\n    conv.v.i\n    push.v local.arr[]\n";

// arr[i].<to> = arr[i].<to> + arr[i].<from> (from "1": the constant)
std::string Update(const std::string& to, const std::string& from) {
  std::string add = from == "1" ? "    push.i 1\n    add.i.v\n" : std::string(kElement) + "    push.v [struct]." + from + "\n    add.v.v\n";
  return std::string(kElement) + "    push.v [struct]." + to + "\n" + add + kElement + "    pop.v.v [struct]." + to + "\n";
}

std::string StructsGame(int32_t n) {
  std::string fill = WhileLoop("i", kStructs,
                               "    push.d 0\n    conv.d.v\n    push.s \"c\"\n    conv.s.v\n    push.d 0\n    conv.d.v\n"
                               "    push.s \"b\"\n    conv.s.v\n    push.v local.i\n    push.s \"a\"\n    conv.s.v\n"
                               "    call @@NewObject@@ 6\n    push.v local.i\n    conv.v.i\n    pop.v.v local.arr[]\n");
  std::string pass = WhileLoop("i", kStructs, Update("a", "1") + Update("b", "a") + Update("c", "b"));
  return std::string(kHead) + ".object obj_main\n.event create\n" + fill + WhileLoop("step", n, pass) +
         Print("    push.i " + std::to_string(kStructs - 1) + "\n    push.v local.arr[]\n    push.v [struct].c\n") + kTail;
}

std::string StructsLua(int32_t n) {
  return "local K=1000 local arr={} for i=1,K do arr[i]={a=i-1,b=0,c=0} end local step=0 while step<" + std::to_string(n) +
         " do for i=1,K do arr[i].a=arr[i].a+1 arr[i].b=arr[i].b+arr[i].a arr[i].c=arr[i].c+arr[i].b end "
         "step=step+1 end print(arr[K].c)";
}

// --- calls -------------------------------------------------------------------------------------

// A game whose method script (its code after an exit, so that preparing the game runs
// nothing; script 100000) the create event's set-up puts in a struct, which body calls n times.
std::string MethodGame(const std::string& method, const std::string& setup, const std::string& body,
                       const std::string& result, int32_t n) {
  return std::string(kHead) + method + ".object obj_main\n.event create\n    push.i 100000\n    conv.i.v\n" +
         "    call @@script_ref@@ 1\n" + setup + WhileLoop("i", n, body) + Print(result) + kTail;
}

// o = {f: fm}; t += o.f(i, 1), fm returning its arguments' sum
std::string MethodVariableGame(int32_t n) {
  return MethodGame(".script fm args=2 start=body\n    exit\nbody:\n    push.v arg.argument0\n    push.v arg.argument1\n"
                    "    add.v.v\n    ret.v\n",
                    "    push.s \"f\"\n    conv.s.v\n    call @@NewObject@@ 2\n    pop.v.v local.o\n    push.d 0\n"
                    "    conv.d.v\n    pop.v.v local.t\n",
                    "    push.v local.t\n    push.i 1\n    conv.i.v\n    push.v local.i\n    push.v local.o\n"
                    "    push.v local.o\n    push.v [struct].f\n    callv 2\n    add.v.v\n    pop.v.v local.t\n",
                    "    push.v local.t\n", n);
}

std::string MethodVariableLua(int32_t n) {
  return "local o={f=function(a,b) return a+b end} local t=0 local i=0 while i<" + std::to_string(n) +
         " do t=t+o.f(i,1) i=i+1 end print(t)";
}

// p = {x: 0, move: function(d) { self.x += d; }}; p.move(1)
std::string MoveGame(int32_t n) {
  return MethodGame(".script move args=1 start=body\n    exit\nbody:\n    push.v self.x\n    push.v arg.argument0\n"
                    "    add.v.v\n    pop.v.v self.x\n    exit\n",
                    "    push.s \"move\"\n    conv.s.v\n    push.d 0\n    conv.d.v\n    push.s \"x\"\n    conv.s.v\n"
                    "    call @@NewObject@@ 4\n    pop.v.v local.p\n",
                    "    push.i 1\n    conv.i.v\n    push.v local.p\n    push.v local.p\n    push.v [struct].move\n"
                    "    callv 1\n    popz.v\n",
                    "    push.v local.p\n    push.v [struct].x\n", n);
}

std::string MoveLua(int32_t n) {
  return "local p={x=0} function p.move(self,d) self.x=self.x+d end local i=0 while i<" + std::to_string(n) +
         " do p:move(1) i=i+1 end print(p.x)";
}

// builtin(i) as a statement, n times; without the call, i is pushed and dropped all the same
std::string BuiltinGame(const char* builtin, int32_t n) {
  std::string call = builtin ? std::string("    call ") + builtin + " 1\n" : "";
  return std::string(kHead) + ".object obj_main\n.event create\n" +
         WhileLoop("i", n, "    push.v local.i\n" + call + "    popz.v\n") + Print("    push.v local.i\n") + kTail;
}

std::string AbsGame(int32_t n) { return BuiltinGame("abs", n); }
std::string IsRealGame(int32_t n) { return BuiltinGame("is_real", n); }
std::string NoBuiltinGame(int32_t n) { return BuiltinGame(nullptr, n); }

std::string BuiltinLua(const std::string& setup, const std::string& body, int32_t n) {
  return setup + " local i=0 while i<" + std::to_string(n) + " do " + body + " i=i+1 end print(i)";
}
std::string AbsLua(int32_t n) { return BuiltinLua("local abs=math.abs", "abs(i)", n); }
std::string IsRealLua(int32_t n) { return BuiltinLua("local type=type", "type(i)", n); }
std::string NoBuiltinLua(int32_t n) { return BuiltinLua("", "local x=i", n); }

// --- a full collection ----------------------------------------------------------------------
// A step: a full collection of a million live structs (gc_collect against Lua's
// collectgarbage()), the same frames without it taken off.

constexpr int32_t kHeapArrays = 1000, kHeapPerArray = 1000;  // a million live structs

// The create event turns the automatic collector off and fills global.heap with kHeapArrays
// arrays of kHeapPerArray empty structs; each of the n frames' step event asks for a collection
// (gc_collect: the frame's end collects generations 0 to 3 at once) when collect is set, and
// the frame after the last prints the frames and the last array's length and ends the game.
std::string CollectionGameOf(int32_t n, bool collect) {
  std::string fill = WhileLoop("a", kHeapArrays,
                               "    push.i " + std::to_string(kHeapPerArray) + "\n    conv.i.v\n    call array_create 1\n"
                               "    pop.v.v local.s\n" +
                                   WhileLoop("i", kHeapPerArray,
                                             "    call @@NewObject@@ 0\n    push.v local.i\n    conv.v.i\n    pop.v.v local.s[]\n") +
                                   "    push.v local.s\n    push.v local.a\n    conv.v.i\n    pop.v.v global.heap[]\n");
  return std::string(kHead) + ".object obj_main\n.event create\n    push.i 0\n    conv.i.v\n    call gc_enable 1\n    popz.v\n" +
         "    push.i " + std::to_string(kHeapArrays) + "\n    conv.i.v\n    call array_create 1\n    pop.v.v global.heap\n" + fill +
         "    push.d 0\n    conv.d.v\n    pop.v.v global.frame\n.event step\n    push.v global.frame\n    push.i " +
         std::to_string(n) + "\n    cmp.i.v lt\n    bf finish\n" + (collect ? "    call gc_collect 0\n    popz.v\n" : "") +
         "    push.v global.frame\n    push.i 1\n    add.i.v\n    pop.v.v global.frame\n    b end\nfinish:\n" +
         Print("    push.v global.frame\n") +
         Print("    push.i " + std::to_string(kHeapArrays - 1) + "\n    push.v global.heap[]\n    call array_length 1\n") +
         "    call game_end 0\n    popz.v\nend:\n.room rm_main width=64 height=64\n.instance obj_main x=0 y=0\n";
}

std::string CollectionGame(int32_t n) { return CollectionGameOf(n, true); }
std::string NoCollectionGame(int32_t n) { return CollectionGameOf(n, false); }

std::string CollectionLuaOf(int32_t n, bool collect) {
  return "local t={} for a=1," + std::to_string(kHeapArrays) + " do local s={} for i=1," + std::to_string(kHeapPerArray) +
         " do s[i]={} end t[a]=s end local frame=0 while frame<" + std::to_string(n) + " do " +
         (collect ? "collectgarbage() " : "") + "frame=frame+1 end print(frame) print(#t[" + std::to_string(kHeapArrays) + "])";
}

std::string CollectionLua(int32_t n) { return CollectionLuaOf(n, true); }
std::string NoCollectionLua(int32_t n) { return CollectionLuaOf(n, false); }
// --- text: splitting and reading by position ---------------------------------------------------

// n words, each followed by one blank, from eight words repeated (one of them not ASCII).
const char* const kVocabulary[] = {"alpha", "beta", "gamma", "delta", "epsilon", "\xC5\xBE" "eta", "eta", "theta"};
constexpr int32_t kVocabularySize = 8;

std::string Sentence() {
  std::string s;
  for (const char* w : kVocabulary) s += std::string(w) + " ";
  return s;
}

// text = the n words; m = a ds_map from each word to 0. With split: the text is cut at each
// blank by string_pos_ext from the last one and string_copy, each word counted in m and kept in
// words[], then the words joined again with blanks, pairwise (each round halves the list, so
// the join stays linear). Prints m's count of alpha and the joined text's bytes.
std::string SplitGame(int32_t n, bool split) {
  std::string g = std::string(kHead) + ".object obj_main\n.event create\n    push.i " + std::to_string(n / kVocabularySize) +
                  "\n    conv.i.v\n    push.s \"" + Sentence() + "\"\n    conv.s.v\n    call string_repeat 2\n    pop.v.v local.text\n"
                  "    call ds_map_create 0\n    pop.v.v local.m\n";
  for (const char* w : kVocabulary)
    g += std::string("    push.i 0\n    conv.i.v\n    push.s \"") + w + "\"\n    conv.s.v\n    push.v local.m\n    call ds_map_add 3\n    popz.v\n";
  if (!split) return g + Print("    push.i 0\n    conv.i.v\n") + Print("    push.i 0\n    conv.i.v\n") + kTail;
  g += R"(    push.i 0
    conv.i.v
    pop.v.v local.pos
    push.i 0
    conv.i.v
    pop.v.v local.k
split_top:
    push.v local.pos
    push.v local.text
    push.s " "
    conv.s.v
    call string_pos_ext 3
    pop.v.v local.next
    push.v local.next
    push.i 0
    cmp.i.v eq
    bt split_done
    push.v local.next
    push.v local.pos
    sub.v.v
    push.i 1
    sub.i.v
    push.v local.pos
    push.i 1
    add.i.v
    push.v local.text
    call string_copy 3
    pop.v.v local.w
    push.v local.w
    push.v local.m
    call ds_map_find_value 2
    push.i 1
    add.i.v
    push.v local.w
    push.v local.m
    call ds_map_set 3
    popz.v
    push.v local.w
    push.v local.k
    conv.v.i
    pop.v.v local.words[]
    push.v local.k
    push.i 1
    add.i.v
    pop.v.v local.k
    push.v local.next
    pop.v.v local.pos
    b split_top
split_done:
join_round:
    push.v local.k
    push.i 1
    cmp.i.v gt
    bf join_done
    push.i 0
    conv.i.v
    pop.v.v local.i
    push.i 0
    conv.i.v
    pop.v.v local.j
join_pair:
    push.v local.i
    push.i 1
    add.i.v
    push.v local.k
    cmp.v.v lt
    bf join_odd
    push.v local.i
    conv.v.i
    push.v local.words[]
    push.s " "
    conv.s.v
    add.v.v
    push.v local.i
    push.i 1
    add.i.v
    conv.v.i
    push.v local.words[]
    add.v.v
    push.v local.j
    conv.v.i
    pop.v.v local.words[]
    push.v local.j
    push.i 1
    add.i.v
    pop.v.v local.j
    push.v local.i
    push.i 2
    add.i.v
    pop.v.v local.i
    b join_pair
join_odd:
    push.v local.i
    push.v local.k
    cmp.v.v lt
    bf join_next
    push.v local.i
    conv.v.i
    push.v local.words[]
    push.v local.j
    conv.v.i
    pop.v.v local.words[]
    push.v local.j
    push.i 1
    add.i.v
    pop.v.v local.j
join_next:
    push.v local.j
    pop.v.v local.k
    b join_round
join_done:
)";
  return g + Print("    push.s \"alpha\"\n    conv.s.v\n    push.v local.m\n    call ds_map_find_value 2\n") +
         Print("    push.i 0\n    push.v local.words[]\n    call string_byte_length 1\n") + kTail;
}

std::string SplitWithGame(int32_t n) { return SplitGame(n, true); }
std::string SplitWithoutGame(int32_t n) { return SplitGame(n, false); }

std::string SplitLua(int32_t n, bool split) {
  std::string lua = "local text=string.rep(\"" + Sentence() + "\"," + std::to_string(n / kVocabularySize) + ") local m={}";
  for (const char* w : kVocabulary) lua += std::string(" m[\"") + w + "\"]=0";
  if (!split) return lua + " print(0) print(0)";
  return lua +
         " local find,sub=string.find,string.sub local words={} local k=0 local pos=0"
         " while true do local nx=find(text,\" \",pos+1,true) if not nx then break end"
         " local w=sub(text,pos+1,nx-1) m[w]=m[w]+1 k=k+1 words[k]=w pos=nx end"
         " while k>1 do local i,j=1,0 while i+1<=k do j=j+1 words[j]=words[i]..\" \"..words[i+1] i=i+2 end"
         " if i<=k then j=j+1 words[j]=words[i] end k=j end"
         " print(m.alpha) print(#words[1])";
}

std::string SplitWithLua(int32_t n) { return SplitLua(n, true); }
std::string SplitWithoutLua(int32_t n) { return SplitLua(n, false); }

// A text of kTextBytes ASCII bytes, read at positions 1 to n: the sum of string_byte_at and
// the count of string_char_at giving "e". Printed: both.
constexpr int32_t kTextBytes = 1 << 20;
const char* const kLine = "the quick brown fox jumps over the lazy dog, and a sphinx of quartz judges my vow. ";

std::string ReadAtGame(int32_t n) {
  int32_t repeats = kTextBytes / (int32_t)strlen(kLine) + 1;
  return std::string(kHead) + ".object obj_main\n.event create\n    push.i " + std::to_string(repeats) + "\n    conv.i.v\n    push.s \"" + kLine +
         "\"\n    conv.s.v\n    call string_repeat 2\n    pop.v.v local.t\n"
         "    push.i 0\n    conv.i.v\n    pop.v.v local.s\n    push.i 0\n    conv.i.v\n    pop.v.v local.e\n" +
         WhileLoop("i", n,
                   "    push.v local.i\n    push.i 1\n    add.i.v\n    pop.v.v local.p\n"
                   "    push.v local.s\n    push.v local.p\n    push.v local.t\n    call string_byte_at 2\n    add.v.v\n    pop.v.v local.s\n"
                   "    push.v local.p\n    push.v local.t\n    call string_char_at 2\n    push.s \"e\"\n    conv.s.v\n    cmp.v.v eq\n"
                   "    bf not_e\n    push.v local.e\n    push.i 1\n    add.i.v\n    pop.v.v local.e\nnot_e:\n") +
         Print("    push.v local.s\n") + Print("    push.v local.e\n") + kTail;
}

std::string ReadAtLua(int32_t n) {
  int32_t repeats = kTextBytes / (int32_t)strlen(kLine) + 1;
  return "local t=string.rep(\"" + std::string(kLine) + "\"," + std::to_string(repeats) +
         ") local byte,sub=string.byte,string.sub local s,e=0,0 local i=0 while i<" + std::to_string(n) +
         " do local p=i+1 s=s+byte(t,p) if sub(t,p,p)==\"e\" then e=e+1 end i=i+1 end print(s) print(e)";
}
// --- a grid as an array of arrays ----------------------------------------------------------------

constexpr int32_t kGrid = 64;

// the number g[<row>][<column>] (locals holding the indices) pushed
std::string GridRead(const std::string& grid, const std::string& row, const std::string& column) {
  return "    push.v local." + row + "\n    conv.v.i\n    push.v local." + grid + "[]\n    push.v local." + column +
         "\n    conv.v.i\n    pushaf\n";
}

// <grid>[a][b] = the value on top, as a nested write
std::string GridWrite(const std::string& grid) {
  return "    push.v local." + grid + "\n    push.v local.a\n    conv.v.i\n    pushac\n    push.v local.b\n    conv.v.i\n    popaf\n";
}

// <to> = (<from> + <plus>) mod 64
std::string Wrap(const std::string& to, const std::string& from, int32_t plus) {
  return "    push.v local." + from + "\n    push.i " + std::to_string(plus) + "\n    add.i.v\n    push.i 64\n    mod.i.v\n"
         "    pop.v.v local." + to + "\n";
}

// Conway's game of life on a 64x64 torus, the grids g and nx arrays of rows; a step is one
// generation, the result the live cells.
std::string LifeGame(int32_t n) {
  static int s_Cells = 0;  // labels are unique in a source
  std::string id = std::to_string(++s_Cells), live = "live" + id, store = "store" + id;
  // each row first made an array through its element 0, then filled from the generator
  std::string fill = WhileLoop("a", kGrid, WhileLoop("b", kGrid,
                                   "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n"
                                   "    pop.v.v local.s\n    push.v local.s\n    push.i 2\n    mod.i.v\n" + GridWrite("g") +
                                   "    push.d 0\n    conv.d.v\n" + GridWrite("nx")));
  std::string sum = GridRead("g", "am", "bm") + GridRead("g", "am", "b") + "    add.v.v\n" + GridRead("g", "am", "bp") +
                    "    add.v.v\n" + GridRead("g", "a", "bm") + "    add.v.v\n" + GridRead("g", "a", "bp") + "    add.v.v\n" +
                    GridRead("g", "ap", "bm") + "    add.v.v\n" + GridRead("g", "ap", "b") + "    add.v.v\n" +
                    GridRead("g", "ap", "bp") + "    add.v.v\n    pop.v.v local.n\n";
  std::string cell = Wrap("bm", "b", kGrid - 1) + Wrap("bp", "b", 1) + sum +
                     "    push.d 0\n    conv.d.v\n    pop.v.v local.v\n    push.v local.n\n    push.i 3\n    cmp.i.v eq\n"
                     "    bt " + live + "\n" + GridRead("g", "a", "b") + "    push.i 1\n    cmp.i.v eq\n    bf " + store + "\n"
                     "    push.v local.n\n    push.i 2\n    cmp.i.v eq\n    bf " + store + "\n" + live +
                     ":\n    push.d 1\n    conv.d.v\n    pop.v.v local.v\n" + store + ":\n    push.v local.v\n" + GridWrite("nx");
  std::string generation = WhileLoop("a", kGrid, Wrap("am", "a", kGrid - 1) + Wrap("ap", "a", 1) + WhileLoop("b", kGrid, cell)) +
                           "    push.v local.g\n    pop.v.v local.t\n    push.v local.nx\n    pop.v.v local.g\n"
                           "    push.v local.t\n    pop.v.v local.nx\n    push.d 0\n    conv.d.v\n    pop.v.v local.t\n";
  std::string count = WhileLoop("a", kGrid, WhileLoop("b", kGrid, "    push.v local.c\n" + GridRead("g", "a", "b") +
                                                                      "    add.v.v\n    pop.v.v local.c\n"));
  return std::string(kHead) + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n"
         "    push.d 0\n    conv.d.v\n    pop.v.v local.c\n"
         "    push.d 0\n    conv.d.v\n    push.i 0\n    pop.v.v local.g[]\n    push.d 0\n    conv.d.v\n    push.i 0\n"
         "    pop.v.v local.nx[]\n" + fill + WhileLoop("step", n, generation) + count + Print("    push.v local.c\n") + kTail;
}

std::string LifeLua(int32_t n) {
  return "local K=64 local s=1 local g,nx={},{} for a=1,K do g[a]={} nx[a]={} for b=1,K do "
         "s=s*16807%2147483647 g[a][b]=s%2 nx[a][b]=0 end end local step=0 while step<" + std::to_string(n) +
         " do for a=1,K do local am,ap=(a+K-2)%K+1,a%K+1 for b=1,K do local bm,bp=(b+K-2)%K+1,b%K+1 "
         "local n=g[am][bm]+g[am][b]+g[am][bp]+g[a][bm]+g[a][bp]+g[ap][bm]+g[ap][b]+g[ap][bp] local v=0 "
         "if n==3 or (g[a][b]==1 and n==2) then v=1 end nx[a][b]=v end end g,nx=nx,g step=step+1 end "
         "local c=0 for a=1,K do for b=1,K do c=c+g[a][b] end end print(c)";
}

// --- a binary heap of structs ------------------------------------------------------------------

// sift(i, m): the struct at global.h[i] goes down the max-heap of h's first m items by key k
const char* const kSift = R"(.script sift args=2 start=body
    exit
body:
    push.v arg.argument0
    pop.v.v local.i
    push.v arg.argument1
    pop.v.v local.m
    push.v local.i
    conv.v.i
    push.v global.h[]
    pop.v.v local.x
down:
    push.v local.i
    push.i 2
    mul.i.v
    push.i 1
    add.i.v
    pop.v.v local.c
    push.v local.c
    push.v local.m
    cmp.v.v ge
    bt place
    push.v local.c
    push.i 1
    add.i.v
    push.v local.m
    cmp.v.v ge
    bt larger
    push.v local.c
    push.i 1
    add.i.v
    conv.v.i
    push.v global.h[]
    push.v [struct].k
    push.v local.c
    conv.v.i
    push.v global.h[]
    push.v [struct].k
    cmp.v.v gt
    bf larger
    push.v local.c
    push.i 1
    add.i.v
    pop.v.v local.c
larger:
    push.v local.c
    conv.v.i
    push.v global.h[]
    push.v [struct].k
    push.v local.x
    push.v [struct].k
    cmp.v.v le
    bt place
    push.v local.c
    conv.v.i
    push.v global.h[]
    push.v local.i
    conv.v.i
    pop.v.v global.h[]
    push.v local.c
    pop.v.v local.i
    b down
place:
    push.v local.x
    push.v local.i
    conv.v.i
    pop.v.v global.h[]
    exit
)";

// heapsort by the heap: n structs {k} made from the generator, heapified, then the largest
// swapped to the end n - 1 times; without the work, only the structs are made. The result
// is a checksum of the keys in order.
std::string HeapGame(int32_t n, bool sort) {
  std::string make = WhileLoop("i", n,
                               "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n"
                               "    pop.v.v local.s\n    push.v local.s\n    push.s \"k\"\n    conv.s.v\n"
                               "    call @@NewObject@@ 2\n    push.v local.i\n    conv.v.i\n    pop.v.v global.h[]\n");
  std::string heapify = WhileLoop("j", n / 2,
                                  "    push.v local.n\n    push.i " + std::to_string(n / 2 - 1) +
                                      "\n    conv.i.v\n    push.v local.j\n    sub.v.v\n    call sift 2\n    popz.v\n");
  std::string pop = WhileLoop("j", n - 1,
                              "    push.i " + std::to_string(n - 1) + "\n    conv.i.v\n    push.v local.j\n    sub.v.v\n"
                              "    pop.v.v local.m\n    push.i 0\n    push.v global.h[]\n    pop.v.v local.x\n"
                              "    push.v local.m\n    conv.v.i\n    push.v global.h[]\n    push.i 0\n    pop.v.v global.h[]\n"
                              "    push.v local.x\n    push.v local.m\n    conv.v.i\n    pop.v.v global.h[]\n"
                              "    push.v local.m\n    push.i 0\n    conv.i.v\n    call sift 2\n    popz.v\n");
  std::string checksum = WhileLoop("i", n,
                                   "    push.v local.c\n    push.i 31\n    mul.i.v\n    push.v local.i\n    conv.v.i\n"
                                   "    push.v global.h[]\n    push.v [struct].k\n    add.v.v\n    push.i 1000000007\n"
                                   "    mod.i.v\n    pop.v.v local.c\n");
  return std::string(kHead) + kSift + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n"
         "    push.d 0\n    conv.d.v\n    pop.v.v local.c\n    push.i " + std::to_string(n) + "\n    conv.i.v\n"
         "    pop.v.v local.n\n" + make + (sort ? heapify + pop : "") + checksum + Print("    push.v local.c\n") + kTail;
}

std::string HeapLua(int32_t n, bool sort) {
  std::string heap = "for j=0," + std::to_string(n / 2 - 1) + " do sift(" + std::to_string(n / 2 - 1) + "-j," +
                     std::to_string(n) + ") end for j=0," + std::to_string(n - 2) + " do local m=" + std::to_string(n - 1) +
                     "-j local x=h[0] h[0]=h[m] h[m]=x sift(0,m) end ";
  return "local h={} local s=1 "
         "local function sift(i,m) local x=h[i] while true do local c=i*2+1 if c>=m then break end "
         "if c+1<m and h[c+1].k>h[c].k then c=c+1 end if h[c].k<=x.k then break end h[i]=h[c] i=c end h[i]=x end "
         "for i=0," + std::to_string(n - 1) + " do s=s*16807%2147483647 h[i]={k=s} end " + (sort ? heap : "") +
         "local c=0 for i=0," + std::to_string(n - 1) + " do c=(c*31+h[i].k)%1000000007 end print(c)";
}

std::string HeapSortGame(int32_t n) { return HeapGame(n, true); }
std::string HeapMakeGame(int32_t n) { return HeapGame(n, false); }
std::string HeapSortLua(int32_t n) { return HeapLua(n, true); }
std::string HeapMakeLua(int32_t n) { return HeapLua(n, false); }
// --- map and filter with a method value -------------------------------------------------------

constexpr int32_t kMapped = 1000;

// The loop over local.i from 0 to local.n (array_length of local.a) around body.
std::string EachElement(const std::string& label, const std::string& body) {
  return "    push.v local.a\n    call array_length 1\n    pop.v.v local.n\n    push.d 0\n    conv.d.v\n    pop.v.v local.i\n" +
         label + ":\n    push.v local.i\n    push.v local.n\n    cmp.v.v lt\n    bf " + label + "_done\n" + body +
         "    push.v local.i\n    push.i 1\n    add.i.v\n    pop.v.v local.i\n    b " + label + "\n" + label + "_done:\n" +
         "    push.v local.r\n    ret.v\n";
}

// f(a[i]) as the compiler calls a function value: self is the number -1 (the caller's self)
const char* const kCallOnElement =
    "    push.v local.i\n    conv.v.i\n    push.v local.a[]\n    push.i -1\n    conv.i.v\n    push.v arg.argument1\n    callv 1\n";

// map(a, f) gives f(a[i]) for each element, filter(a, f) the elements a[i] for which f(a[i]) is
// 0; twice(x) = x * 2 + 1, rem3(x) = x mod 3. Scripts 100000 to 100003, their code after an
// exit.
std::string MapFilterScripts() {
  const char* entry = "    exit\nbody:\n    push.v arg.argument0\n    pop.v.v local.a\n";
  return std::string(".script map args=2 start=body\n") + entry +
         EachElement("map_each", std::string(kCallOnElement) + "    push.v local.i\n    conv.v.i\n    pop.v.v local.r[]\n") +
         ".script filter args=2 start=body\n" + entry + "    push.d 0\n    conv.d.v\n    pop.v.v local.k\n" +
         EachElement("filter_each", std::string(kCallOnElement) +
                                        "    push.i 0\n    cmp.i.v eq\n    bf filter_next\n"
                                        "    push.v local.i\n    conv.v.i\n    push.v local.a[]\n    push.v local.k\n    conv.v.i\n"
                                        "    pop.v.v local.r[]\n    push.v local.k\n    push.i 1\n    add.i.v\n    pop.v.v local.k\n"
                                        "filter_next:\n") +
         ".script twice args=1 start=body\n    exit\nbody:\n    push.v arg.argument0\n    push.i 2\n    mul.i.v\n    push.i 1\n"
         "    add.i.v\n    ret.v\n"
         ".script rem3 args=1 start=body\n    exit\nbody:\n    push.v arg.argument0\n    push.i 3\n    mod.i.v\n    ret.v\n";
}

// a = [0 .. 999]; a step: b = map(a, twice); c = filter(b, rem3); s += array_length(c)
std::string MapFilterGame(int32_t n) {
  auto method = [](int32_t script, const char* local) {
    return "    push.i " + std::to_string(script) + "\n    conv.i.v\n    call @@script_ref@@ 1\n    pop.v.v local." + local + "\n";
  };
  std::string step =
      "    push.v local.twice\n    push.v local.a\n    call map 2\n    pop.v.v local.b\n"
      "    push.v local.rem3\n    push.v local.b\n    call filter 2\n    pop.v.v local.c\n"
      "    push.v local.s\n    push.v local.c\n    call array_length 1\n    add.v.v\n    pop.v.v local.s\n";
  return std::string(kHead) + MapFilterScripts() + ".object obj_main\n.event create\n" +
         WhileLoop("i", kMapped, "    push.v local.i\n    push.v local.i\n    conv.v.i\n    pop.v.v local.a[]\n") +
         method(100002, "twice") + method(100003, "rem3") +
         "    push.d 0\n    conv.d.v\n    pop.v.v local.s\n    push.d 0\n    conv.d.v\n    push.i 0\n    pop.v.v local.c[]\n" +
         WhileLoop("step", n, step) + Print("    push.v local.s\n") + Print("    push.i 0\n    push.v local.c[]\n") + kTail;
}

std::string MapFilterLua(int32_t n) {
  return "local K=1000 "
         "local function map(a,f) local r={} for i=1,#a do r[i]=f(a[i]) end return r end "
         "local function filter(a,f) local r={} local k=0 for i=1,#a do if f(a[i])==0 then k=k+1 r[k]=a[i] end end return r end "
         "local function twice(x) return x*2+1 end local function rem3(x) return x%3 end "
         "local a={} for i=1,K do a[i]=i-1 end local s=0 local c={0} local step=0 while step<" +
         std::to_string(n) + " do local b=map(a,twice) c=filter(b,rem3) s=s+#c step=step+1 end print(s) print(c[1])";
}

// --- the running instance as a value -----------------------------------------------------------

// @@This@@() as a statement, n times; without the call, the same value is pushed from a local
std::string ThisGame(bool call, int32_t n) {
  std::string push = call ? "    call @@This@@ 0\n" : "    push.v local.me\n";
  return std::string(kHead) + ".object obj_main\n.event create\n    call @@This@@ 0\n    pop.v.v local.me\n" +
         WhileLoop("i", n, push + "    popz.v\n") + Print("    push.v local.i\n") + kTail;
}
std::string ThisCallGame(int32_t n) { return ThisGame(true, n); }
std::string ThisPushGame(int32_t n) { return ThisGame(false, n); }

// Lua has no such built-in: a function giving the running object stands for it
std::string ThisCallLua(int32_t n) { return BuiltinLua("local me={} local function this() return me end", "this()", n); }
std::string ThisPushLua(int32_t n) { return BuiltinLua("local me={} local function this() return me end", "local x=me", n); }

// --- a comparator sort, then map and filter --------------------------------------------------

constexpr int32_t kSortedStructs = 20000;

// arr = kSortedStructs structs {id: i, k: 0}; cmp = method(o, by_key) for a struct o, by_key
// answering a.k - b.k; a step: each struct gets the next key, array_sort(arr, cmp), then b =
// map(arr, key) with key(x) = x.k mod 1000, c = filter(b, rem3) (the map and filter phase's
// scripts), t = (t + array_length(c) + arr[0].k) mod 1000000007. Prints t and c[0].
std::string ComparatorSortGame(int32_t n) {
  std::string scripts = MapFilterScripts() +
                        ".script by_key args=2 start=body\n    exit\nbody:\n    push.v arg.argument0\n    push.v [struct].k\n"
                        "    push.v arg.argument1\n    push.v [struct].k\n    sub.v.v\n    ret.v\n"
                        ".script key args=1 start=body\n    exit\nbody:\n    push.v arg.argument0\n    push.v [struct].k\n"
                        "    push.i 1000\n    mod.i.v\n    ret.v\n";
  auto function = [](int32_t script, const char* local) {
    return "    push.i " + std::to_string(script) + "\n    conv.i.v\n    call @@script_ref@@ 1\n    pop.v.v local." + local + "\n";
  };
  std::string make = WhileLoop("i", kSortedStructs,
                               "    push.d 0\n    conv.d.v\n    push.s \"k\"\n    conv.s.v\n    push.v local.i\n"
                               "    push.s \"id\"\n    conv.s.v\n    call @@NewObject@@ 4\n    push.v local.i\n    conv.v.i\n"
                               "    pop.v.v local.arr[]\n");
  std::string rekey = WhileLoop("i", kSortedStructs,
                                "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n"
                                "    pop.v.v local.s\n    push.v local.s\n" + std::string(kElement) + "    pop.v.v [struct].k\n");
  std::string step = rekey +
                     "    push.v local.cmp\n    push.v local.arr\n    call array_sort 2\n    popz.v\n"
                     "    push.v local.key\n    push.v local.arr\n    call map 2\n    pop.v.v local.b\n"
                     "    push.v local.rem3\n    push.v local.b\n    call filter 2\n    pop.v.v local.c\n"
                     "    push.v local.t\n    push.v local.c\n    call array_length 1\n    add.v.v\n"
                     "    push.i 0\n    push.v local.arr[]\n    push.v [struct].k\n    add.v.v\n    push.i 1000000007\n"
                     "    mod.i.v\n    pop.v.v local.t\n";
  return std::string(kHead) + scripts + ".object obj_main\n.event create\n" + make + function(100004, "by_key") +
         "    call @@NewObject@@ 0\n    pop.v.v local.o\n    push.v local.by_key\n    push.v local.o\n    call method 2\n"
         "    pop.v.v local.cmp\n" + function(100005, "key") + function(100003, "rem3") +
         "    push.d 1\n    conv.d.v\n    pop.v.v local.s\n    push.d 0\n    conv.d.v\n    pop.v.v local.t\n"
         "    push.d 0\n    conv.d.v\n    push.i 0\n    pop.v.v local.c[]\n" +
         WhileLoop("step", n, step) + Print("    push.v local.t\n") + Print("    push.i 0\n    push.v local.c[]\n") + kTail;
}

std::string ComparatorSortLua(int32_t n) {
  return "local K=" + std::to_string(kSortedStructs) +
         " local function map(a,f) local r={} for i=1,#a do r[i]=f(a[i]) end return r end "
         "local function filter(a,f) local r={} local k=0 for i=1,#a do if f(a[i])==0 then k=k+1 r[k]=a[i] end end return r end "
         "local function rem3(x) return x%3 end local function key(x) return x.k%1000 end "
         "local o={} function o.cmp(a,b) return a.k<b.k end "
         "local arr={} for i=1,K do arr[i]={id=i-1,k=0} end local s=1 local t=0 local c={0} local step=0 while step<" +
         std::to_string(n) +
         " do for i=1,K do s=s*16807%2147483647 arr[i].k=s end table.sort(arr,o.cmp) "
         "local b=map(arr,key) c=filter(b,rem3) t=(t+#c+arr[1].k)%1000000007 step=step+1 end print(t) print(c[1])";
}

const Phase kComparatorSortPhase = {"comparator_sort_20000_structs", 2, ComparatorSortGame, ComparatorSortLua};

const Phase kPhases[] = {
    {"quicksort_global_array", 20, QuicksortGame, QuicksortLua},
    {"array_of_structs", 100, StructsGame, StructsLua},
    {"method_variable_call", 100000, MethodVariableGame, MethodVariableLua},
    {"method_call", 100000, MoveGame, MoveLua},
    {"builtin_abs", 100000, AbsGame, AbsLua, NoBuiltinGame, NoBuiltinLua},
    {"builtin_is_real", 100000, IsRealGame, IsRealLua, NoBuiltinGame, NoBuiltinLua},
    {"full_collection_1m_structs", 4, CollectionGame, CollectionLua, NoCollectionGame, NoCollectionLua},
    {"split_20000_words", 20000, SplitWithGame, SplitWithLua, SplitWithoutGame, SplitWithoutLua},
    {"split_100000_words", 100000, SplitWithGame, SplitWithLua, SplitWithoutGame, SplitWithoutLua},
    {"byte_and_char_at_1mb", kTextBytes, ReadAtGame, ReadAtLua},
    {"game_of_life_64x64", 20, LifeGame, LifeLua},
    {"binary_heap_structs", 100000, HeapSortGame, HeapSortLua, HeapMakeGame, HeapMakeLua},
    {"map_filter_method_value", 20, MapFilterGame, MapFilterLua},
    {"builtin_this", 100000, ThisCallGame, ThisCallLua, ThisPushGame, ThisPushLua},
};

// --- structs that point at structs ---------------------------------------------------------------
// A binary search tree, map and filter through method values bound to a struct, and a binary
// heap: a step is one insert (with its share of the walk), one element's share of a map and a
// filter, and one push with its pop.

// ins(node, k): the tree under node with key k added, node.l = ins(node.l, k) on the way down;
// walk(node, acc): acc folded over the keys in order
const char* const kTree = R"(.script ins args=2 start=body
    exit
body:
    push.v arg.argument0
    pop.v.v local.node
    push.v local.node
    push.v builtin.undefined
    cmp.v.v eq
    bf descend
    push.v builtin.undefined
    push.s "r"
    conv.s.v
    push.v builtin.undefined
    push.s "l"
    conv.s.v
    push.v arg.argument1
    push.s "k"
    conv.s.v
    call @@NewObject@@ 6
    ret.v
descend:
    push.v arg.argument1
    push.v local.node
    push.v [struct].k
    cmp.v.v lt
    bf right
    push.v arg.argument1
    push.v local.node
    push.v [struct].l
    call ins 2
    push.v local.node
    pop.v.v [struct].l
    b done
right:
    push.v arg.argument1
    push.v local.node
    push.v [struct].r
    call ins 2
    push.v local.node
    pop.v.v [struct].r
done:
    push.v local.node
    ret.v
.script walk args=2 start=body
    exit
body:
    push.v arg.argument0
    pop.v.v local.node
    push.v local.node
    push.v builtin.undefined
    cmp.v.v ne
    bt visit
    push.v arg.argument1
    ret.v
visit:
    push.v arg.argument1
    push.v local.node
    push.v [struct].l
    call walk 2
    push.i 31
    mul.i.v
    push.v local.node
    push.v [struct].k
    add.v.v
    push.i 1000000007
    mod.i.v
    push.v local.node
    push.v [struct].r
    call walk 2
    ret.v
)";

// n keys from the generator inserted into a tree, then walked; prints the fold
std::string TreeGame(int32_t n) {
  return std::string(kHead) + kTree + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n"
         "    push.v builtin.undefined\n    pop.v.v local.root\n" +
         WhileLoop("i", n,
                   "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n    pop.v.v local.s\n"
                   "    push.v local.s\n    push.v local.root\n    call ins 2\n    pop.v.v local.root\n") +
         Print("    push.d 0\n    conv.d.v\n    push.v local.root\n    call walk 2\n") + kTail;
}

std::string TreeLua(int32_t n) {
  return "local function ins(node,k) if node==nil then return {k=k,l=nil,r=nil} end "
         "if k<node.k then node.l=ins(node.l,k) else node.r=ins(node.r,k) end return node end "
         "local function walk(node,acc) if node==nil then return acc end "
         "return walk(node.r,(walk(node.l,acc)*31+node.k)%1000000007) end "
         "local root=nil local s=1 for i=1," + std::to_string(n) + " do s=s*16807%2147483647 root=ins(root,s) end "
         "print(walk(root,0))";
}

constexpr int32_t kBoundMapped = 1000;

// map(a, f) gives f(a[i]) for each element; filter(a, f) the elements for which f(a[i]) is
// true; f is a method value bound to a struct, called as the compiler calls a function value
// (self -1). twice(x) = x * self.scale + 1, third(x) = x mod self.by == 0. Scripts 100000 to
// 100003, their code after an exit.
std::string BoundMapFilterScripts() {
  const char* entry = "    exit\nbody:\n    push.v arg.argument0\n    pop.v.v local.a\n";
  return std::string(".script map args=2 start=body\n") + entry +
         EachElement("map_each", std::string(kCallOnElement) + "    push.v local.i\n    conv.v.i\n    pop.v.v local.r[]\n") +
         ".script filter args=2 start=body\n" + entry + "    push.d 0\n    conv.d.v\n    pop.v.v local.k\n" +
         EachElement("filter_each", std::string(kCallOnElement) +
                                        "    conv.v.b\n    bf filter_next\n"
                                        "    push.v local.i\n    conv.v.i\n    push.v local.a[]\n    push.v local.k\n    conv.v.i\n"
                                        "    pop.v.v local.r[]\n    push.v local.k\n    push.i 1\n    add.i.v\n    pop.v.v local.k\n"
                                        "filter_next:\n") +
         ".script twice args=1 start=body\n    exit\nbody:\n    push.v arg.argument0\n    push.v self.scale\n    mul.v.v\n"
         "    push.i 1\n    add.i.v\n    ret.v\n"
         ".script third args=1 start=body\n    exit\nbody:\n    push.v arg.argument0\n    push.v self.by\n    mod.v.v\n"
         "    push.i 0\n    cmp.i.v eq\n    conv.b.v\n    ret.v\n";
}

// o = {scale: 2, by: 3}; a = [0 .. 999]; a step: b = map(a, method(o, twice)); c = filter(b,
// method(o, third)); s += array_length(c)
std::string BoundMapFilterGame(int32_t n) {
  auto method = [](int32_t script, const char* local) {
    return "    push.i " + std::to_string(script) + "\n    conv.i.v\n    call @@script_ref@@ 1\n    push.v local.o\n"
           "    call method 2\n    pop.v.v local." + local + "\n";
  };
  std::string step =
      "    push.v local.twice\n    push.v local.a\n    call map 2\n    pop.v.v local.b\n"
      "    push.v local.third\n    push.v local.b\n    call filter 2\n    pop.v.v local.c\n"
      "    push.v local.s\n    push.v local.c\n    call array_length 1\n    add.v.v\n    pop.v.v local.s\n";
  return std::string(kHead) + BoundMapFilterScripts() + ".object obj_main\n.event create\n" +
         WhileLoop("i", kBoundMapped, "    push.v local.i\n    push.v local.i\n    conv.v.i\n    pop.v.v local.a[]\n") +
         "    push.d 3\n    conv.d.v\n    push.s \"by\"\n    conv.s.v\n    push.d 2\n    conv.d.v\n    push.s \"scale\"\n"
         "    conv.s.v\n    call @@NewObject@@ 4\n    pop.v.v local.o\n" +
         method(100002, "twice") + method(100003, "third") +
         "    push.d 0\n    conv.d.v\n    pop.v.v local.s\n    push.d 0\n    conv.d.v\n    push.i 0\n    pop.v.v local.c[]\n" +
         WhileLoop("step", n, step) + Print("    push.v local.s\n") + Print("    push.i 0\n    push.v local.c[]\n") + kTail;
}

// the method values as closures over o
std::string BoundMapFilterLua(int32_t n) {
  return "local K=1000 "
         "local function map(a,f) local r={} for i=1,#a do r[i]=f(a[i]) end return r end "
         "local function filter(a,f) local r={} local k=0 for i=1,#a do if f(a[i]) then k=k+1 r[k]=a[i] end end return r end "
         "local o={scale=2,by=3} local twice=function(x) return x*o.scale+1 end "
         "local third=function(x) return x%o.by==0 end "
         "local a={} for i=1,K do a[i]=i-1 end local s=0 local c={0} local step=0 while step<" +
         std::to_string(n) + " do local b=map(a,twice) c=filter(b,third) s=s+#c step=step+1 end print(s) print(c[1])";
}

// s with every from replaced by to
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// kSift for another heap: script name, key member key, and for the least at the root the
// comparisons turned round.
std::string SiftFor(const std::string& name, const std::string& key) {
  std::string s = ReplaceAll(kSift, ".script sift ", ".script " + name + " ");
  s = ReplaceAll(s, "[struct].k\n", "[struct]." + key + "\n");
  s = ReplaceAll(s, "cmp.v.v gt", "cmp.v.v lt");
  return ReplaceAll(s, "cmp.v.v le", "cmp.v.v ge");
}

// hpush(x, n): struct x added to the least-first heap of global.h's first n items by pri,
// sifted up; hpop(n): the least of the first n items, the last one sifted down from the root
// in its place (psift)
const char* const kPriorityHeapPush = R"(.script hpush args=2 start=body
    exit
body:
    push.v arg.argument0
    pop.v.v local.x
    push.v arg.argument1
    pop.v.v local.i
up:
    push.v local.i
    push.i 0
    cmp.i.v gt
    bf place
    push.v local.i
    push.i 1
    sub.i.v
    pop.v.v local.p
    push.v local.p
    push.v local.p
    push.i 2
    mod.i.v
    sub.v.v
    push.d 0.5
    mul.d.v
    pop.v.v local.p
    push.v local.p
    conv.v.i
    push.v global.h[]
    push.v [struct].pri
    push.v local.x
    push.v [struct].pri
    cmp.v.v le
    bt place
    push.v local.p
    conv.v.i
    push.v global.h[]
    push.v local.i
    conv.v.i
    pop.v.v global.h[]
    push.v local.p
    pop.v.v local.i
    b up
place:
    push.v local.x
    push.v local.i
    conv.v.i
    pop.v.v global.h[]
    exit
)";

const char* const kPriorityHeapPop = R"(.script hpop args=1 start=body
    exit
body:
    push.v arg.argument0
    push.i 1
    sub.i.v
    pop.v.v local.m
    push.i 0
    push.v global.h[]
    pop.v.v local.top
    push.v local.m
    conv.v.i
    push.v global.h[]
    push.i 0
    pop.v.v global.h[]
    push.v local.m
    push.i 0
    conv.i.v
    call psift 2
    popz.v
    push.v local.top
    ret.v
)";

// n structs {pri, id} from the generator pushed, then all popped; prints a fold of the ids in
// the order they came out
std::string PriorityHeapGameOf(const std::string& scripts, int32_t n) {
  std::string push = "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n    pop.v.v local.s\n"
                     "    push.v local.i\n    push.v local.i\n    push.s \"id\"\n    conv.s.v\n    push.v local.s\n    push.s \"pri\"\n"
                     "    conv.s.v\n    call @@NewObject@@ 4\n    call hpush 2\n    popz.v\n";
  std::string pop = "    push.v local.c\n    push.i 31\n    mul.i.v\n    push.i " + std::to_string(n) +
                    "\n    conv.i.v\n    push.v local.i\n    sub.v.v\n    call hpop 1\n    push.v [struct].id\n    add.v.v\n"
                    "    push.i 1000000007\n    mod.i.v\n    pop.v.v local.c\n";
  return std::string(kHead) + scripts + kPriorityHeapPop + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n"
         "    push.d 0\n    conv.d.v\n    pop.v.v local.c\n" + WhileLoop("i", n, push) + WhileLoop("i", n, pop) +
         Print("    push.v local.c\n") + kTail;
}

std::string PriorityHeapGame(int32_t n) { return PriorityHeapGameOf(SiftFor("psift", "pri") + kPriorityHeapPush, n); }

// The same heap with its loops written as `while (true)` with breaks (the loop head a constant
// converted to a boolean) and the parent as (i - 1) div 2.
std::string LoopHeapGame(int32_t n) {
  const char* const kForever = "    push.i 1\n    conv.i.b\n    bf place\n";
  std::string sift = ReplaceAll(SiftFor("psift", "pri"), "down:\n", std::string("down:\n") + kForever);
  std::string push = ReplaceAll(kPriorityHeapPush, "up:\n    push.v local.i\n    push.i 0\n    cmp.i.v gt\n    bf place\n",
                                std::string("up:\n") + kForever + "    push.v local.i\n    push.i 0\n    cmp.i.v le\n    bt place\n");
  push = ReplaceAll(push,
                    "    pop.v.v local.p\n    push.v local.p\n    push.v local.p\n    push.i 2\n    mod.i.v\n    sub.v.v\n"
                    "    push.d 0.5\n    mul.d.v\n",
                    "    push.i 2\n    rem.i.v\n");
  return PriorityHeapGameOf(sift + push, n);
}

std::string PriorityHeapLua(int32_t n) {
  return "local h={} local s=1 "
         "local function hpush(x,n) local i=n while i>0 do local p=(i-1)//2 if h[p].pri<=x.pri then break end "
         "h[i]=h[p] i=p end h[i]=x end "
         "local function psift(i,m) local x=h[i] while true do local c=i*2+1 if c>=m then break end "
         "if c+1<m and h[c+1].pri<h[c].pri then c=c+1 end if h[c].pri>=x.pri then break end h[i]=h[c] i=c end h[i]=x end "
         "local function hpop(n) local m=n-1 local top=h[0] h[0]=h[m] psift(0,m) return top end "
         "local n=" + std::to_string(n) + " for i=0,n-1 do s=s*16807%2147483647 hpush({pri=s,id=i},i) end "
         "local c=0 for i=0,n-1 do c=(c*31+hpop(n-i).id)%1000000007 end print(c)";
}

// --- ordinary game code ------------------------------------------------------------------------
// A word count through a ds_map, a recursive-descent parser reading its text by position,
// entities as structs with methods, the heap above written with `while (true)` and div, and
// the step event of many instances of one object (no Lua side).

constexpr int32_t kVocabularyWords = 4000;

// v[k] = "w" + string(k) for the vocabulary; a step: the next word v[s mod nv] (nv a variable)
// counted in the map m, through ds_map_exists, then ds_map_find_value and ds_map_replace, or
// ds_map_add. Prints the map's size and the counts of v[0] and v[1].
std::string WordCountGame(int32_t n) {
  std::string word = R"(    push.v local.s
    push.i 16807
    mul.i.v
    push.i 2147483647
    mod.i.v
    pop.v.v local.s
    push.v local.s
    push.v local.nv
    mod.v.v
    conv.v.i
    push.v local.v[]
    pop.v.v local.w
    push.v local.w
    push.v local.m
    call ds_map_exists 2
    conv.v.b
    bf first
    push.v local.w
    push.v local.m
    call ds_map_find_value 2
    push.i 1
    add.i.v
    push.v local.w
    push.v local.m
    call ds_map_replace 3
    popz.v
    b counted
first:
    push.i 1
    conv.i.v
    push.v local.w
    push.v local.m
    call ds_map_add 3
    popz.v
counted:
)";
  auto count = [](int32_t k) {
    return Print("    push.i " + std::to_string(k) + "\n    push.v local.v[]\n    push.v local.m\n    call ds_map_find_value 2\n");
  };
  return std::string(kHead) + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n    push.i " +
         std::to_string(kVocabularyWords) + "\n    conv.i.v\n    pop.v.v local.nv\n    call ds_map_create 0\n    pop.v.v local.m\n" +
         WhileLoop("k", kVocabularyWords,
                   "    push.s \"w\"\n    conv.s.v\n    push.v local.k\n    call string 1\n    add.v.v\n    push.v local.k\n"
                   "    conv.v.i\n    pop.v.v local.v[]\n") +
         WhileLoop("i", n, word) + Print("    push.v local.m\n    call ds_map_size 1\n") + count(0) + count(1) + kTail;
}

std::string WordCountLua(int32_t n) {
  return "local nv=" + std::to_string(kVocabularyWords) + " local v={} for k=0,nv-1 do v[k]=\"w\"..k end local m={} local s=1 for i=1," +
         std::to_string(n) +
         " do s=s*16807%2147483647 local w=v[s%nv] if m[w]~=nil then m[w]=m[w]+1 else m[w]=1 end end "
         "local c=0 for _ in pairs(m) do c=c+1 end print(c) print(m[v[0]]) print(m[v[1]])";
}

constexpr int32_t kExpressions = 300;
constexpr int32_t kParsedModulus = 1000003;  // products of two residues stay exact in a double

// A random expression of numbers, + and * over parentheses nested at most depth deep.
std::string RandomExpression(uint32_t* seed, int32_t depth) {
  auto next = [seed](uint32_t below) {
    *seed = *seed * 1103515245u + 12345u;
    return (*seed >> 16) % below;
  };
  std::string e;
  for (uint32_t t = 0, terms = 1 + next(3); t < terms; ++t) {
    if (t > 0) e += " + ";
    for (uint32_t f = 0, factors = 1 + next(2); f < factors; ++f) {
      if (f > 0) e += "*";
      if (depth > 0 && next(4) == 0) {
        e += '(';
        e += RandomExpression(seed, depth - 1);
        e += ')';
      } else {
        e += std::to_string(1 + next(999));
      }
    }
  }
  return e;
}

// The parser's texts, each ended by ';'
std::vector<std::string> ParsedTexts() {
  std::vector<std::string> texts;
  uint32_t seed = 7;
  for (int32_t i = 0; i < kExpressions; ++i) texts.push_back(RandomExpression(&seed, 2) + ";");
  return texts;
}

// global.text read at global.pos: ord(string_char_at(global.text, global.pos))
const char* const kPeek = "    push.v global.pos\n    push.v global.text\n    call string_char_at 2\n    call ord 1\n";
const char* const kAdvance = "    push.v global.pos\n    push.i 1\n    add.i.v\n    pop.v.v global.pos\n";

// expr = term {'+' term}, term = factor {'*' factor}, factor = '(' expr ')' | number, blanks
// skipped after each token, the value kept modulo kParsedModulus
std::string ParserScripts() {
  auto script = [](const std::string& name, const std::string& body) {
    return ".script " + name + " args=0 start=body\n    exit\nbody:\n" + body;
  };
  auto chain = [](const std::string& operand, int32_t sign, const std::string& op) {
    return "    call " + operand + " 0\n    pop.v.v local.v\nmore:\n" + kPeek + "    push.i " + std::to_string(sign) +
           "\n    cmp.i.v eq\n    bf done\n" + kAdvance + "    call ws 0\n    popz.v\n    push.v local.v\n    call " + operand +
           " 0\n    " + op + "\n    push.i " + std::to_string(kParsedModulus) +
           "\n    mod.i.v\n    pop.v.v local.v\n    b more\ndone:\n    push.v local.v\n    ret.v\n";
  };
  return script("ws", std::string("more:\n") + kPeek + "    push.i 32\n    cmp.i.v eq\n    bf done\n" + kAdvance +
                          "    b more\ndone:\n    exit\n") +
         script("num", std::string("    push.d 0\n    conv.d.v\n    pop.v.v local.v\ndigit:\n") + kPeek +
                           "    pop.v.v local.c\n    push.v local.c\n    push.i 48\n    cmp.i.v lt\n    bt done\n"
                           "    push.v local.c\n    push.i 57\n    cmp.i.v gt\n    bt done\n    push.v local.v\n    push.i 10\n"
                           "    mul.i.v\n    push.v local.c\n    add.v.v\n    push.i 48\n    sub.i.v\n    pop.v.v local.v\n" +
                           kAdvance + "    b digit\ndone:\n    call ws 0\n    popz.v\n    push.v local.v\n    ret.v\n") +
         script("factor", std::string(kPeek) + "    push.i 40\n    cmp.i.v eq\n    bf number\n" + kAdvance +
                              "    call ws 0\n    popz.v\n    call expr 0\n    pop.v.v local.v\n" + kAdvance +
                              "    call ws 0\n    popz.v\n    push.v local.v\n    ret.v\nnumber:\n    call num 0\n    ret.v\n") +
         script("term", chain("factor", '*', "mul.v.v")) + script("expr", chain("term", '+', "add.v.v"));
}

// a step: the kExpressions texts parsed, t = (t + value) mod kParsedModulus; prints t
std::string ParserGame(int32_t n) {
  std::vector<std::string> texts = ParsedTexts();
  std::string g = std::string(kHead) + ParserScripts() + ".object obj_main\n.event create\n";
  for (size_t i = 0; i < texts.size(); ++i)
    g += "    push.s \"" + texts[i] + "\"\n    conv.s.v\n    push.i " + std::to_string(i) + "\n    pop.v.v local.e[]\n";
  return g + "    push.d 0\n    conv.d.v\n    pop.v.v local.t\n" +
         WhileLoop("step", n,
                   WhileLoop("j", kExpressions,
                             "    push.v local.j\n    conv.v.i\n    push.v local.e[]\n    pop.v.v global.text\n    push.i 1\n"
                             "    conv.i.v\n    pop.v.v global.pos\n    call ws 0\n    popz.v\n    push.v local.t\n"
                             "    call expr 0\n    add.v.v\n    push.i " + std::to_string(kParsedModulus) +
                                 "\n    mod.i.v\n    pop.v.v local.t\n")) +
         Print("    push.v local.t\n") + kTail;
}

std::string ParserLua(int32_t n) {
  std::string texts;
  for (const std::string& t : ParsedTexts()) texts += (texts.empty() ? "\"" : ",\"") + t + "\"";
  return "local byte=string.byte local M=" + std::to_string(kParsedModulus) +
         " local text,pos local expr "
         "local function ws() while byte(text,pos)==32 do pos=pos+1 end end "
         "local function num() local v=0 while true do local c=byte(text,pos) if c<48 or c>57 then break end "
         "v=v*10+c-48 pos=pos+1 end ws() return v end "
         "local function factor() if byte(text,pos)==40 then pos=pos+1 ws() local v=expr() pos=pos+1 ws() return v end "
         "return num() end "
         "local function term() local v=factor() while byte(text,pos)==42 do pos=pos+1 ws() v=v*factor()%M end return v end "
         "expr=function() local v=term() while byte(text,pos)==43 do pos=pos+1 ws() v=(v+term())%M end return v end "
         "local E={" + texts + "} local t=0 for step=1," + std::to_string(n) +
         " do for j=1,#E do text=E[j] pos=1 ws() t=(t+expr())%M end end print(t)";
}

constexpr int32_t kEntities = 2000;

// ents[i] = {pos: {x, y}, vel: {x, y}, hp, move, hurt}; a step (a frame): e.move(2) and
// e.hurt(1) for each entity, called as the compiler calls a method of a struct held in a
// local. move(d) adds vel * d to pos, hurt(d) takes d off hp and puts it back to 100 at 0.
// Prints the sum of every x, y and hp.
std::string EntitiesGame(int32_t n) {
  std::string scripts =
      ".script move args=1 start=body\n    exit\nbody:\n"
      "    push.v self.pos\n    push.v [struct].x\n    push.v self.vel\n    push.v [struct].x\n    push.v arg.argument0\n"
      "    mul.v.v\n    add.v.v\n    push.v self.pos\n    pop.v.v [struct].x\n"
      "    push.v self.pos\n    push.v [struct].y\n    push.v self.vel\n    push.v [struct].y\n    push.v arg.argument0\n"
      "    mul.v.v\n    add.v.v\n    push.v self.pos\n    pop.v.v [struct].y\n    exit\n"
      ".script hurt args=1 start=body\n    exit\nbody:\n"
      "    push.v self.hp\n    push.v arg.argument0\n    sub.v.v\n    pop.v.v self.hp\n    push.v self.hp\n    push.i 0\n"
      "    cmp.i.v le\n    bf done\n    push.i 100\n    conv.i.v\n    pop.v.v self.hp\ndone:\n    exit\n";
  auto pair = [](int32_t xMod, int32_t xOff, int32_t yMod, int32_t yOff) {
    return "    push.v local.i\n    push.i " + std::to_string(yMod) + "\n    mod.i.v\n    push.i " + std::to_string(yOff) +
           "\n    add.i.v\n    push.s \"y\"\n    conv.s.v\n    push.v local.i\n    push.i " + std::to_string(xMod) +
           "\n    mod.i.v\n    push.i " + std::to_string(xOff) + "\n    add.i.v\n    push.s \"x\"\n    conv.s.v\n"
           "    call @@NewObject@@ 4\n";
  };
  std::string make = WhileLoop("i", kEntities,
                               "    push.v local.hurt\n    push.s \"hurt\"\n    conv.s.v\n    push.v local.move\n"
                               "    push.s \"move\"\n    conv.s.v\n    push.v local.i\n    push.i 50\n    mod.i.v\n    push.i 50\n"
                               "    add.i.v\n    push.s \"hp\"\n    conv.s.v\n" + pair(7, -3, 5, -2) +
                                   "    push.s \"vel\"\n    conv.s.v\n" + pair(100, 0, 37, 0) +
                                   "    push.s \"pos\"\n    conv.s.v\n    call @@NewObject@@ 10\n    push.v local.i\n"
                                   "    conv.v.i\n    pop.v.v local.ents[]\n");
  auto call = [](const char* method, int32_t argument) {
    return "    push.i " + std::to_string(argument) + "\n    conv.i.v\n    push.v local.e\n    dup.v 0\n    push.v [struct]." +
           method + "\n    callv 1\n    popz.v\n";
  };
  const char* entity = "    push.v local.i\n    conv.v.i\n    push.v local.ents[]\n    pop.v.v local.e\n";
  std::string frame = WhileLoop("i", kEntities, entity + call("move", 2) + call("hurt", 1));
  std::string sum = WhileLoop("i", kEntities,
                              std::string(entity) + "    push.v local.c\n    push.v local.e\n    push.v [struct].pos\n"
                              "    push.v [struct].x\n    add.v.v\n    push.v local.e\n    push.v [struct].pos\n    push.v [struct].y\n"
                              "    add.v.v\n    push.v local.e\n    push.v [struct].hp\n    add.v.v\n    pop.v.v local.c\n");
  return std::string(kHead) + scripts + ".object obj_main\n.event create\n    push.i 100000\n    conv.i.v\n"
         "    call @@script_ref@@ 1\n    pop.v.v local.move\n    push.i 100001\n    conv.i.v\n    call @@script_ref@@ 1\n"
         "    pop.v.v local.hurt\n    push.d 0\n    conv.d.v\n    pop.v.v local.c\n" + make + WhileLoop("frame", n, frame) + sum +
         Print("    push.v local.c\n") + kTail;
}

std::string EntitiesLua(int32_t n) {
  return "local K=" + std::to_string(kEntities) +
         " local function move(self,d) self.pos.x=self.pos.x+self.vel.x*d self.pos.y=self.pos.y+self.vel.y*d end "
         "local function hurt(self,d) self.hp=self.hp-d if self.hp<=0 then self.hp=100 end end "
         "local ents={} for i=0,K-1 do ents[i+1]={pos={x=i%100,y=i%37},vel={x=i%7-3,y=i%5-2},hp=i%50+50,move=move,hurt=hurt} end "
         "for frame=1," + std::to_string(n) + " do for i=1,K do local e=ents[i] e:move(2) e:hurt(1) end end "
         "local c=0 for i=1,K do local e=ents[i] c=c+e.pos.x+e.pos.y+e.hp end print(c)";
}

constexpr int32_t kSteppedInstances = 10000;

// kSteppedInstances instances of obj_ent (object 0), whose step event (when stepped) is three
// statements (a += 1; b += a; global.steps += 1); obj_main's step event counts n frames, then
// prints the frames and global.steps and ends the game.
std::string SteppedGameOf(int32_t n, bool stepped) {
  return std::string(kHead) +
         ".object obj_ent\n.event create\n    push.d 0\n    conv.d.v\n    pop.v.v self.a\n    push.d 0\n    conv.d.v\n"
         "    pop.v.v self.b\n" +
         (stepped ? ".event step\n    push.v self.a\n    push.i 1\n    add.i.v\n    pop.v.v self.a\n"
                    "    push.v self.b\n    push.v self.a\n    add.v.v\n    pop.v.v self.b\n    push.v global.steps\n    push.i 1\n"
                    "    add.i.v\n    pop.v.v global.steps\n"
                  : "") +
         ".object obj_main\n.event create\n    push.d 0\n    conv.d.v\n    pop.v.v global.frame\n    push.d 0\n    conv.d.v\n"
         "    pop.v.v global.steps\n" +
         WhileLoop("i", kSteppedInstances,
                   "    push.d 0\n    conv.d.v\n    push.d 0\n    conv.d.v\n    push.d 0\n    conv.d.v\n    push.d 0\n"
                   "    conv.d.v\n    call instance_create_depth 4\n    popz.v\n") +
         ".event step\n    push.v global.frame\n    push.i " + std::to_string(n) + "\n    cmp.i.v lt\n    bf finish\n"
         "    push.v global.frame\n    push.i 1\n    add.i.v\n    pop.v.v global.frame\n    b end\nfinish:\n" +
         Print("    push.v global.frame\n") + Print("    push.v global.steps\n") +
         "    call game_end 0\n    popz.v\nend:\n.room rm_main width=64 height=64\n.instance obj_main x=0 y=0\n";
}

std::string SteppedGame(int32_t n) { return SteppedGameOf(n, true); }
std::string UnsteppedGame(int32_t n) { return SteppedGameOf(n, false); }

// every instance stepped once a frame, the frame that ends the game too
std::vector<std::string> SteppedLines(int32_t n) {
  return {std::to_string(n), std::to_string((int64_t)(n + 1) * kSteppedInstances)};
}

const Phase kGamePhases[] = {
    {"word_count_500000_words", 500000, WordCountGame, WordCountLua},
    {"parser_300_expressions", 20, ParserGame, ParserLua},
    {"entities_2000_structs", 200, EntitiesGame, EntitiesLua},
    {"priority_heap_while_true_div", 100000, LoopHeapGame, PriorityHeapLua},
    {"step_event_10000_instances", 20, SteppedGame, nullptr, UnsteppedGame, nullptr, SteppedLines, kSteppedInstances},
};

const Phase kStructPhases[] = {
    {"binary_tree_100000_structs", 100000, TreeGame, TreeLua},
    {"map_filter_bound_method", 100, BoundMapFilterGame, BoundMapFilterLua},
    {"priority_heap_100000_structs", 100000, PriorityHeapGame, PriorityHeapLua},
};

// --- stores of constants, constructors and keys joined from texts --------------------------------
// Permutations and Ackermann's function whose locals start at 0 (a step: the 720 orders of 6
// items, each summed, and ack(3, 3)); shapes made by constructors that call their parent's
// (a step: one shape); a sparse matrix in a ds_map keyed by "x,y" texts (a step: one update).

constexpr int32_t kPermuted = 6;

// perm(k): every order of global.a[k..] by swaps, each leaf's weighted sum added to global.cs;
// ack(m, n) with its result in a local that starts at 0
const char* const kPermAck = R"(.script perm args=1 start=body
    exit
body:
    push.v arg.argument0
    pop.v.v local.k
    push.v local.k
    push.v global.n
    cmp.v.v eq
    bf recurse
    push.i 0
    pop.v.i local.j
    push.i 0
    pop.v.i local.w
leaf:
    push.v local.j
    push.v global.n
    cmp.v.v lt
    bf leaf_done
    push.v local.w
    push.i 7
    mul.i.v
    push.v local.j
    conv.v.i
    push.v global.a[]
    add.v.v
    pop.v.v local.w
    push.v local.j
    push.i 1
    add.i.v
    pop.v.v local.j
    b leaf
leaf_done:
    push.v global.cs
    push.v local.w
    add.v.v
    push.i 1000003
    mod.i.v
    pop.v.v global.cs
    exit
recurse:
    push.v local.k
    pop.v.v local.i
orders:
    push.v local.i
    push.v global.n
    cmp.v.v lt
    bf orders_done
    push.v local.k
    conv.v.i
    push.v global.a[]
    pop.v.v local.t
    push.v local.i
    conv.v.i
    push.v global.a[]
    push.v local.k
    conv.v.i
    pop.v.v global.a[]
    push.v local.t
    push.v local.i
    conv.v.i
    pop.v.v global.a[]
    push.v local.k
    push.i 1
    add.i.v
    call perm 1
    popz.v
    push.v local.k
    conv.v.i
    push.v global.a[]
    pop.v.v local.t
    push.v local.i
    conv.v.i
    push.v global.a[]
    push.v local.k
    conv.v.i
    pop.v.v global.a[]
    push.v local.t
    push.v local.i
    conv.v.i
    pop.v.v global.a[]
    push.v local.i
    push.i 1
    add.i.v
    pop.v.v local.i
    b orders
orders_done:
    exit
.script ack args=2 start=body
    exit
body:
    push.i 0
    pop.v.i local.r
    push.v arg.argument0
    push.i 0
    cmp.i.v eq
    bf m_above
    push.v arg.argument1
    push.i 1
    add.i.v
    pop.v.v local.r
    b done
m_above:
    push.v arg.argument1
    push.i 0
    cmp.i.v eq
    bf both
    push.i 1
    conv.i.v
    push.v arg.argument0
    push.i 1
    sub.i.v
    call ack 2
    pop.v.v local.r
    b done
both:
    push.v arg.argument1
    push.i 1
    sub.i.v
    push.v arg.argument0
    call ack 2
    push.v arg.argument0
    push.i 1
    sub.i.v
    call ack 2
    pop.v.v local.r
done:
    push.v local.r
    ret.v
)";

std::string PermAckGame(int32_t n) {
  return std::string(kHead) + kPermAck + ".object obj_main\n.event create\n" +
         WhileLoop("i", kPermuted, "    push.v local.i\n    push.v local.i\n    conv.v.i\n    pop.v.v global.a[]\n") +
         "    push.i " + std::to_string(kPermuted) + "\n    pop.v.i global.n\n    push.i 0\n    pop.v.i global.cs\n"
         "    push.i 0\n    pop.v.i local.acc\n" +
         WhileLoop("step", n,
                   "    push.i 0\n    conv.i.v\n    call perm 1\n    popz.v\n    push.v local.acc\n    push.i 3\n    conv.i.v\n"
                   "    push.i 3\n    conv.i.v\n    call ack 2\n    add.v.v\n    pop.v.v local.acc\n") +
         Print("    push.v global.cs\n") + Print("    push.v local.acc\n") + kTail;
}

std::string PermAckLua(int32_t n) {
  return "local n=" + std::to_string(kPermuted) + " local a={} for i=1,n do a[i]=i-1 end local cs=0 "
         "local function perm(k) if k==n then local j=0 local w=0 while j<n do w=w*7+a[j+1] j=j+1 end "
         "cs=(cs+w)%1000003 return end local i=k while i<n do local t=a[k+1] a[k+1]=a[i+1] a[i+1]=t perm(k+1) "
         "t=a[k+1] a[k+1]=a[i+1] a[i+1]=t i=i+1 end end "
         "local function ack(m,n) local r=0 if m==0 then r=n+1 elseif n==0 then r=ack(m-1,1) else r=ack(m-1,ack(m,n-1)) end "
         "return r end local acc=0 local step=0 while step<" + std::to_string(n) +
         " do perm(0) acc=acc+ack(3,3) step=step+1 end print(cs) print(acc)";
}

// shape(x, y): self.x, self.y, self.kind = 0; rect(x, y, w, h) and circle(x, y, r) call it on
// their self, then add their own members and set kind. Constructors (scripts 100000 to 100002).
const char* const kShapes = R"(.script shape args=2 start=body constructor=1
    exit
body:
    push.v arg.argument0
    pop.v.v self.x
    push.v arg.argument1
    pop.v.v self.y
    push.i 0
    pop.v.i self.kind
    exit
.script rect args=4 start=body constructor=1
    exit
body:
    push.v arg.argument1
    push.v arg.argument0
    call shape 2
    popz.v
    push.v arg.argument2
    pop.v.v self.w
    push.v arg.argument3
    pop.v.v self.h
    push.i 1
    pop.v.i self.kind
    exit
.script circle args=3 start=body constructor=1
    exit
body:
    push.v arg.argument1
    push.v arg.argument0
    call shape 2
    popz.v
    push.v arg.argument2
    pop.v.v self.r
    push.i 2
    pop.v.i self.kind
    exit
)";

// n shapes, rects and circles in turn, from the generator, kept in an array; c sums each
// one's x and kind as made. Prints c and the array's length.
std::string ShapesGame(int32_t n) {
  std::string make = WhileLoop("i", n,
                               "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n"
                               "    pop.v.v local.s\n    push.v local.i\n    push.i 2\n    mod.i.v\n    push.i 0\n    cmp.i.v eq\n"
                               "    bf a_circle\n    push.i 4\n    conv.i.v\n    push.i 3\n    conv.i.v\n    push.v local.s\n"
                               "    push.i 37\n    mod.i.v\n    push.v local.s\n    push.i 100\n    mod.i.v\n    push.i 100001\n"
                               "    conv.i.v\n    call @@NewVLLObject@@ 5\n    pop.v.v local.o\n    b made\na_circle:\n"
                               "    push.i 5\n    conv.i.v\n    push.v local.s\n    push.i 37\n    mod.i.v\n    push.v local.s\n"
                               "    push.i 100\n    mod.i.v\n    push.i 100002\n    conv.i.v\n    call @@NewVLLObject@@ 4\n"
                               "    pop.v.v local.o\nmade:\n    push.v local.o\n    push.v local.i\n    conv.v.i\n"
                               "    pop.v.v local.all[]\n    push.v local.c\n    push.v local.o\n    push.v [struct].x\n    add.v.v\n"
                               "    push.v local.o\n    push.v [struct].kind\n    add.v.v\n    pop.v.v local.c\n");
  return std::string(kHead) + kShapes + ".object obj_main\n.event create\n    push.i 1\n    pop.v.i local.s\n"
         "    push.i 0\n    pop.v.i local.c\n    push.i 0\n    conv.i.v\n    push.i 0\n    pop.v.v local.all[]\n" + make +
         Print("    push.v local.c\n") + Print("    push.v local.all\n    call array_length 1\n") + kTail;
}

std::string ShapesLua(int32_t n) {
  return "local function shape(o,x,y) o.x=x o.y=y o.kind=0 end "
         "local function rect(x,y,w,h) local o={} shape(o,x,y) o.w=w o.h=h o.kind=1 return o end "
         "local function circle(x,y,r) local o={} shape(o,x,y) o.r=r o.kind=2 return o end "
         "local all={0} local s=1 local c=0 for i=0," + std::to_string(n - 1) +
         " do s=s*16807%2147483647 local o if i%2==0 then o=rect(s%100,s%37,3,4) else o=circle(s%100,s%37,5) end "
         "all[i+1]=o c=c+o.x+o.kind end print(c) print(#all)";
}

// n updates of a 50 x 47 matrix held in a ds_map: the cell (s mod 50, s mod 47) of the generator
// gains s mod 50 under the key string(x) + "," + string(y); c sums the values written. Prints c
// and the cells set.
std::string SparseGame(int32_t n) {
  std::string update = R"(    push.v local.s
    push.i 16807
    mul.i.v
    push.i 2147483647
    mod.i.v
    pop.v.v local.s
    push.v local.s
    push.i 50
    mod.i.v
    pop.v.v local.x
    push.v local.s
    push.i 47
    mod.i.v
    pop.v.v local.y
    push.v local.x
    call string 1
    push.s ","
    add.s.v
    push.v local.y
    call string 1
    add.v.v
    pop.v.v local.key
    push.v local.key
    push.v local.m
    call ds_map_exists 2
    conv.v.b
    bf absent
    push.v local.key
    push.v local.m
    call ds_map_find_value 2
    push.v local.x
    add.v.v
    pop.v.v local.v
    push.v local.v
    push.v local.key
    push.v local.m
    call ds_map_replace 3
    popz.v
    b written
absent:
    push.v local.x
    pop.v.v local.v
    push.v local.v
    push.v local.key
    push.v local.m
    call ds_map_add 3
    popz.v
written:
    push.v local.c
    push.v local.v
    add.v.v
    push.i 1000003
    mod.i.v
    pop.v.v local.c
)";
  return std::string(kHead) + ".object obj_main\n.event create\n    call ds_map_create 0\n    pop.v.v local.m\n"
         "    push.i 1\n    pop.v.i local.s\n    push.i 0\n    pop.v.i local.c\n" + WhileLoop("i", n, update) +
         Print("    push.v local.c\n") + Print("    push.v local.m\n    call ds_map_size 1\n") + kTail;
}

std::string SparseLua(int32_t n) {
  return "local m={} local size=0 local s=1 local c=0 for i=1," + std::to_string(n) +
         " do s=s*16807%2147483647 local x,y=s%50,s%47 local key=tostring(x)..\",\"..tostring(y) local v=m[key] "
         "if v~=nil then v=v+x else v=x size=size+1 end m[key]=v c=(c+v)%1000003 end print(c) print(size)";
}

const Phase kStorePhases[] = {
    {"permutations_ackermann_zero_stores", 20, PermAckGame, PermAckLua},
    {"shapes_40000_constructors", 40000, ShapesGame, ShapesLua},
    {"sparse_matrix_text_keys", 100000, SparseGame, SparseLua},
};

// --- a text log and an LZ compressor ------------------------------------------------------------
// A step builds a log of words from a vocabulary, each joined on with a space while
// string_length(log) < 4,000, as a game's message log grows; then (the compressor phase) an
// LZ77 pass over it: at each position the last position of its first three characters is kept
// in a ds_map (Lua: a table) and the match there extended byte by byte, a match of 3 or more
// taken as one token (the positions inside it kept too), else one literal. The text log phase measures the log alone (a step: one
// log and its length); both fold what they made into the numbers they print.

constexpr int32_t kLogCharacters = 4000;
constexpr int32_t kLongestMatch = 258;
constexpr int32_t kLogModulus = 1000000007;
const char* const kLogWords[] = {"the",   "player", "picked", "up",    "a",      "sword",  "door",   "opened",
                                 "enemy", "hit",    "for",    "damage", "coins", "gained", "level",  "north",
                                 "room",  "chest",  "key",    "potion", "of",    "healing", "arrow", "missed",
                                 "wolf",  "fled",   "into",   "forest", "boss",  "appears", "gate",  "locked"};

// local.x = the log: words of local.v[] chosen by the generator in local.s, each with a space
std::string LogOfWords(const std::string& id) {
  return "    push.s \"\"\n    conv.s.v\n    pop.v.v local.x\nlog" + id + ":\n    push.v local.x\n    call string_length 1\n"
         "    push.i " + std::to_string(kLogCharacters) + "\n    cmp.i.v lt\n    bf logged" + id + "\n"
         "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n    pop.v.v local.s\n"
         "    push.v local.x\n    push.v local.s\n    push.i " + std::to_string(std::size(kLogWords)) + "\n    mod.i.v\n"
         "    conv.v.i\n    push.v local.v[]\n    push.s \" \"\n    conv.s.v\n    add.v.v\n    add.v.v\n    pop.v.v local.x\n"
         "    b log" + id + "\nlogged" + id + ":\n";
}

// local.c = (local.c * 31 + <the value the lines push>) mod kLogModulus
std::string FoldLog(const std::string& push) {
  return "    push.v local.c\n    push.i 31\n    mul.i.v\n" + push + "    add.v.v\n    push.i " + std::to_string(kLogModulus) +
         "\n    mod.i.v\n    pop.v.v local.c\n";
}

// string_byte_at(local.x, local.<a> + local.<b>) pushed
std::string LogByte(const std::string& a, const std::string& b) {
  return "    push.v local." + a + "\n    push.v local." + b + "\n    add.v.v\n    push.v local.x\n    call string_byte_at 2\n";
}

std::string LogGame(int32_t n, bool compress) {
  static int s_Logs = 0;  // labels are unique in a source
  std::string id = std::to_string(++s_Logs);
  std::string words;
  for (size_t k = 0; k < std::size(kLogWords); ++k)
    words += "    push.s \"" + std::string(kLogWords[k]) + "\"\n    conv.s.v\n    push.i " + std::to_string(k) + "\n    pop.v.v local.v[]\n";
  std::string step = LogOfWords(id);
  if (!compress) {
    step += "    push.v local.t\n    push.v local.x\n    call string_length 1\n    add.v.v\n    pop.v.v local.t\n" +
            FoldLog("    push.i 1000\n    conv.i.v\n    push.v local.x\n    call string_byte_at 2\n");
  } else {
    std::string L = "lz" + id;
    step += "    push.v local.m\n    call ds_map_clear 1\n    popz.v\n    push.v local.x\n    call string_length 1\n"
            "    pop.v.v local.n\n    push.d 1\n    conv.d.v\n    pop.v.v local.i\n" +
            L + "_top:\n    push.v local.i\n    push.v local.n\n    cmp.v.v le\n    bf " + L + "_done\n"
            "    push.d 0\n    conv.d.v\n    pop.v.v local.len\n    push.d 0\n    conv.d.v\n    pop.v.v local.off\n"
            "    push.v local.i\n    push.i 2\n    add.i.v\n    push.v local.n\n    cmp.v.v le\n    bf " + L + "_token\n"
            "    push.i 3\n    conv.i.v\n    push.v local.i\n    push.v local.x\n    call string_copy 3\n    pop.v.v local.key\n"
            "    push.v local.key\n    push.v local.m\n    call ds_map_exists 2\n    conv.v.b\n    bf " + L + "_keep\n"
            "    push.v local.key\n    push.v local.m\n    call ds_map_find_value 2\n    pop.v.v local.p\n"
            "    push.v local.i\n    push.v local.p\n    sub.v.v\n    pop.v.v local.off\n" +
            L + "_match:\n    push.v local.i\n    push.v local.len\n    add.v.v\n    push.v local.n\n    cmp.v.v le\n    bf " + L +
            "_keep\n    push.v local.len\n    push.i " + std::to_string(kLongestMatch) + "\n    cmp.i.v lt\n    bf " + L + "_keep\n" +
            LogByte("p", "len") + LogByte("i", "len") + "    cmp.v.v eq\n    bf " + L + "_keep\n"
            "    push.v local.len\n    push.i 1\n    add.i.v\n    pop.v.v local.len\n    b " + L + "_match\n" +
            L + "_keep:\n    push.v local.i\n    push.v local.key\n    push.v local.m\n    call ds_map_set 3\n    popz.v\n" +
            L + "_token:\n    push.v local.len\n    push.i 3\n    cmp.i.v ge\n    bf " + L + "_literal\n" +
            FoldLog("    push.v local.off\n    push.i 259\n    mul.i.v\n    push.v local.len\n    add.v.v\n") +
            "    push.v local.i\n    push.i 1\n    add.i.v\n    pop.v.v local.k\n" + L + "_inside:\n    push.v local.k\n"
            "    push.v local.i\n    push.v local.len\n    add.v.v\n    cmp.v.v lt\n    bf " + L + "_taken\n    push.v local.k\n"
            "    push.i 2\n    add.i.v\n    push.v local.n\n    cmp.v.v le\n    bf " + L + "_next\n    push.v local.k\n"
            "    push.i 3\n    conv.i.v\n    push.v local.k\n    push.v local.x\n    call string_copy 3\n    push.v local.m\n"
            "    call ds_map_set 3\n    popz.v\n" + L + "_next:\n    push.v local.k\n    push.i 1\n    add.i.v\n"
            "    pop.v.v local.k\n    b " + L + "_inside\n" + L + "_taken:\n"
            "    push.v local.i\n    push.v local.len\n    add.v.v\n    pop.v.v local.i\n    b " + L + "_counted\n" + L + "_literal:\n" +
            FoldLog("    push.v local.i\n    push.v local.x\n    call string_byte_at 2\n") +
            "    push.v local.i\n    push.i 1\n    add.i.v\n    pop.v.v local.i\n" + L + "_counted:\n"
            "    push.v local.t\n    push.i 1\n    add.i.v\n    pop.v.v local.t\n    b " + L + "_top\n" + L + "_done:\n";
  }
  return std::string(kHead) + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n"
         "    push.d 0\n    conv.d.v\n    pop.v.v local.c\n    push.d 0\n    conv.d.v\n    pop.v.v local.t\n"
         "    call ds_map_create 0\n    pop.v.v local.m\n" + words + WhileLoop("step", n, step) +
         Print("    push.v local.t\n") + Print("    push.v local.c\n") + kTail;
}

std::string LogLua(int32_t n, bool compress) {
  std::string words;
  for (const char* w : kLogWords) words += std::string(words.empty() ? "\"" : ",\"") + w + "\"";
  std::string lua = "local byte,sub=string.byte,string.sub local v={" + words + "} local nv=#v local P=" +
                    std::to_string(kLogModulus) + " local s,c,t=1,0,0 for step=1," + std::to_string(n) +
                    " do local x=\"\" while #x<" + std::to_string(kLogCharacters) +
                    " do s=s*16807%2147483647 x=x..v[s%nv+1]..\" \" end ";
  if (!compress) return lua + "t=t+#x c=(c*31+byte(x,1000))%P end print(t) print(c)";
  return lua + "local m={} local n=#x local i=1 while i<=n do local len,off=0,0 "
               "if i+2<=n then local key=sub(x,i,i+2) local p=m[key] "
               "if p~=nil then off=i-p while i+len<=n and len<" + std::to_string(kLongestMatch) +
               " and byte(x,p+len)==byte(x,i+len) do len=len+1 end end m[key]=i end "
               "if len>=3 then c=(c*31+off*259+len)%P for k=i+1,i+len-1 do if k+2<=n then m[sub(x,k,k+2)]=k end end "
               "i=i+len else c=(c*31+byte(x,i))%P i=i+1 end t=t+1 end end "
               "print(t) print(c)";
}

std::string TextLogGame(int32_t n) { return LogGame(n, false); }
std::string TextLogLua(int32_t n) { return LogLua(n, false); }
std::string CompressorGame(int32_t n) { return LogGame(n, true); }
std::string CompressorLua(int32_t n) { return LogLua(n, true); }

const Phase kTextLogPhases[] = {
    {"text_log_4000_characters", 10, TextLogGame, TextLogLua},
    {"lz_compressor_4000_characters", 4, CompressorGame, CompressorLua},
};

void MeasurePhase(benchmark::State& state, const Phase& phase);  // under callgrind, below

void BM_TextLogPhase(benchmark::State& state) { MeasurePhase(state, kTextLogPhases[state.range(0)]); }
BENCHMARK(BM_TextLogPhase)->DenseRange(0, (int)std::size(kTextLogPhases) - 1)->Iterations(1)->Unit(benchmark::kSecond);

// --- bit operations and switch ----------------------------------------------------------------
// A xorshift generator, a hash and a popcount (a step: one number); a stack-machine interpreter
// counting the primes below 8,000, its dispatch written as a switch and as an if chain (a step:
// one run of its program). Lua has no switch: both forms are measured against its if chain.

const char* const kMask32 = "    push.l 4294967295\n    and.l.v\n";

// x = xorshift32(x); h = (h * 33 + (x & 255)) & 0xFFFFFFFF; c += popcount(x), the popcount
// clearing the lowest set bit until none is left
std::string BitsGame(int32_t n) {
  std::string number =
      "    push.v local.x\n    push.v local.x\n    push.i 13\n    shl.i.v\n    xor.v.v\n" + std::string(kMask32) +
      "    pop.v.v local.x\n    push.v local.x\n    push.v local.x\n    push.i 17\n    shr.i.v\n    xor.v.v\n    pop.v.v local.x\n"
      "    push.v local.x\n    push.v local.x\n    push.i 5\n    shl.i.v\n    xor.v.v\n" + kMask32 + "    pop.v.v local.x\n"
      "    push.v local.h\n    push.i 5\n    shl.i.v\n    push.v local.h\n    add.v.v\n    push.v local.x\n    push.i 255\n"
      "    and.i.v\n    add.v.v\n" + kMask32 + "    pop.v.v local.h\n"
      "    push.v local.x\n    pop.v.v local.v\nbits_top:\n    push.v local.v\n    push.i 0\n    cmp.i.v ne\n    bf bits_done\n"
      "    push.v local.v\n    push.v local.v\n    push.i 1\n    sub.i.v\n    and.v.v\n    pop.v.v local.v\n    push.v local.c\n"
      "    push.i 1\n    add.i.v\n    pop.v.v local.c\n    b bits_top\nbits_done:\n";
  return std::string(kHead) + ".object obj_main\n.event create\n    push.d 2463534242\n    conv.d.v\n    pop.v.v local.x\n"
         "    push.d 5381\n    conv.d.v\n    pop.v.v local.h\n    push.d 0\n    conv.d.v\n    pop.v.v local.c\n" +
         WhileLoop("i", n, number) + Print("    push.v local.x\n") + Print("    push.v local.h\n") + Print("    push.v local.c\n") +
         kTail;
}

std::string BitsLua(int32_t n) {
  return "local x,h,c,M=2463534242,5381,0,0xFFFFFFFF for i=1," + std::to_string(n) +
         " do x=(x~(x<<13))&M x=x~(x>>17) x=(x~(x<<5))&M h=((h<<5)+h+(x&255))&M "
         "local v=x while v~=0 do v=v&(v-1) c=c+1 end end print(x) print(h) print(c)";
}

// An int64 bitboard move generator (a step: one position). x = xorshift64(x) draws three
// numbers a, b, d: own = a & b, occupied = own | (d & a); the moves are the knight jumps from
// own's squares and the pawn pushes one rank up onto empty squares, none onto own; c counts
// them by clearing the lowest set bit until none is left. The right shifts are arithmetic, so
// each is masked as a logical one would leave it, which Lua's shifts give by themselves.
std::string LongOf(uint64_t v) { return "    push.l " + std::to_string((int64_t)v) + "\n"; }
std::string LongLocal(const std::string& name) { return "    push.v local." + name + "\n"; }

// local.<to> = (local.<from> <shift> by) [& mask]
std::string ShiftedMasked(const std::string& to, const std::string& from, const char* shift, int32_t by, uint64_t mask) {
  return LongLocal(from) + "    push.i " + std::to_string(by) + "\n    " + shift + ".i.v\n" + LongOf(mask) + "    and.l.v\n" +
         "    pop.v.v local." + to + "\n";
}

std::string BitboardGame(int32_t n) {
  static int s_Boards = 0;  // labels are unique in a source
  std::string id = std::to_string(++s_Boards), top = "bbtop" + id, done = "bbdone" + id;
  std::string draw =
      LongLocal("x") + LongLocal("x") + "    push.i 13\n    shl.i.v\n    xor.v.v\n    pop.v.v local.x\n" + LongLocal("x") +
      LongLocal("x") + "    push.i 7\n    shr.i.v\n" + LongOf(0x01FFFFFFFFFFFFFFull) + "    and.l.v\n    xor.v.v\n    pop.v.v local.x\n" +
      LongLocal("x") + LongLocal("x") + "    push.i 17\n    shl.i.v\n    xor.v.v\n    pop.v.v local.x\n";
  std::string position =
      draw + LongLocal("x") + "    pop.v.v local.a\n" + draw + LongLocal("a") + LongLocal("x") + "    and.v.v\n    pop.v.v local.own\n" +
      draw + LongLocal("own") + LongLocal("x") + LongLocal("a") + "    and.v.v\n    or.v.v\n    pop.v.v local.occ\n" +
      "    push.l 0\n    pop.v.l local.m\n" +
      ShiftedMasked("l1", "own", "shr", 1, 0x7F7F7F7F7F7F7F7Full) + ShiftedMasked("l2", "own", "shr", 2, 0x3F3F3F3F3F3F3F3Full) +
      ShiftedMasked("r1", "own", "shl", 1, 0xFEFEFEFEFEFEFEFEull) + ShiftedMasked("r2", "own", "shl", 2, 0xFCFCFCFCFCFCFCFCull) +
      LongLocal("l1") + LongLocal("r1") + "    or.v.v\n    pop.v.v local.h1\n" + LongLocal("l2") + LongLocal("r2") +
      "    or.v.v\n    pop.v.v local.h2\n" +
      // m |= (h1 << 16) | ((h1 >> 16) & 0x0000FFFFFFFFFFFF) | (h2 << 8) | ((h2 >> 8) & 0x00FFFFFFFFFFFFFF)
      LongLocal("m") + LongLocal("h1") + "    push.i 16\n    shl.i.v\n" + LongLocal("h1") + "    push.i 16\n    shr.i.v\n" +
      LongOf(0x0000FFFFFFFFFFFFull) + "    and.l.v\n    or.v.v\n" + LongLocal("h2") + "    push.i 8\n    shl.i.v\n    or.v.v\n" +
      LongLocal("h2") + "    push.i 8\n    shr.i.v\n" + LongOf(0x00FFFFFFFFFFFFFFull) + "    and.l.v\n    or.v.v\n    or.v.v\n" +
      "    pop.v.v local.m\n" +
      // m |= (own << 8) & ~occ; m &= ~own
      LongLocal("m") + LongLocal("own") + "    push.i 8\n    shl.i.v\n" + LongLocal("occ") + "    not.v\n    and.v.v\n    or.v.v\n" +
      "    pop.v.v local.m\n" + LongLocal("m") + LongLocal("own") + "    not.v\n    and.v.v\n    pop.v.v local.m\n" +
      top + ":\n" + LongLocal("m") + "    push.i 0\n    cmp.i.v ne\n    bf " + done + "\n" + LongLocal("m") + LongLocal("m") +
      "    push.i 1\n    sub.i.v\n    and.v.v\n    pop.v.v local.m\n    push.v local.c\n    push.i 1\n    add.i.v\n"
      "    pop.v.v local.c\n    b " + top + "\n" + done + ":\n";
  return std::string(kHead) + ".object obj_main\n.event create\n" + LongOf(88172645463325252ull) + "    pop.v.l local.x\n" +
         "    push.d 0\n    conv.d.v\n    pop.v.v local.c\n" + WhileLoop("i", n, position) + Print("    push.v local.x\n") +
         Print("    push.v local.c\n") + kTail;
}

std::string BitboardLua(int32_t n) {
  const char* draw = "x=x~(x<<13) x=x~((x>>7)&0x01FFFFFFFFFFFFFF) x=x~(x<<17) ";
  return std::string("local x,c=88172645463325252,0 for i=1,") + std::to_string(n) + " do " + draw + "local a=x " + draw +
         "local own=a&x " + draw + "local occ=own|(x&a) local m=0 "
         "local l1,l2=(own>>1)&0x7F7F7F7F7F7F7F7F,(own>>2)&0x3F3F3F3F3F3F3F3F "
         "local r1,r2=(own<<1)&0xFEFEFEFEFEFEFEFE,(own<<2)&0xFCFCFCFCFCFCFCFC local h1,h2=l1|r1,l2|r2 "
         "m=m|((h1<<16)|((h1>>16)&0x0000FFFFFFFFFFFF)|(h2<<8)|((h2>>8)&0x00FFFFFFFFFFFFFF)) "
         "m=m|((own<<8)&~occ) m=m&~own while m~=0 do m=m&(m-1) c=c+1 end end print(x) print(c)";
}

// The stack machine's instructions: an operand follows PUSH (the constant), LOAD and STORE (a
// register), JZ, JNZ and JMP (the target); LT pushes 1 or 0, the jumps pop their test.
enum StackOp { SM_PUSH, SM_LOAD, SM_STORE, SM_ADD, SM_MUL, SM_MOD, SM_LT, SM_JZ, SM_JNZ, SM_JMP, SM_HALT, SM_COUNT };
constexpr int32_t kPrimesBelow = 8000;

// n = 2; count = 0; while (n < 8000) { d = 2; while (!(n < d * d)) { if (n mod d == 0) goto next;
// d += 1; } count += 1; next: n += 1 } (registers n 0, count 1, d 2). Each cell with whether it
// is a register or a jump target, which the Lua side counts from 1.
std::vector<std::pair<int32_t, bool>> PrimesProgram() {
  const int32_t kN = 0, kCount = 1, kD = 2, kOuter = 8, kInner = 19, kPrime = 45, kNext = 52, kEnd = 61;
  std::vector<std::pair<int32_t, bool>> p;
  auto op = [&](StackOp o) { p.push_back({o, false}); };
  auto with = [&](StackOp o, int32_t operand, bool shifted) { p.push_back({o, false}), p.push_back({operand, shifted}); };
  with(SM_PUSH, 2, false), with(SM_STORE, kN, true), with(SM_PUSH, 0, false), with(SM_STORE, kCount, true);
  with(SM_LOAD, kN, true), with(SM_PUSH, kPrimesBelow, false), op(SM_LT), with(SM_JZ, kEnd, true);         // outer: 8
  with(SM_PUSH, 2, false), with(SM_STORE, kD, true);
  with(SM_LOAD, kN, true), with(SM_LOAD, kD, true), with(SM_LOAD, kD, true), op(SM_MUL), op(SM_LT);        // inner: 19
  with(SM_JNZ, kPrime, true), with(SM_LOAD, kN, true), with(SM_LOAD, kD, true), op(SM_MOD), with(SM_JZ, kNext, true);
  with(SM_LOAD, kD, true), with(SM_PUSH, 1, false), op(SM_ADD), with(SM_STORE, kD, true), with(SM_JMP, kInner, true);
  with(SM_LOAD, kCount, true), with(SM_PUSH, 1, false), op(SM_ADD), with(SM_STORE, kCount, true);         // prime: 45
  with(SM_LOAD, kN, true), with(SM_PUSH, 1, false), op(SM_ADD), with(SM_STORE, kN, true), with(SM_JMP, kOuter, true);  // next: 52
  with(SM_LOAD, kCount, true), op(SM_HALT);                                                               // end: 61
  return p;
}

// local.<name> ± 1
std::string Bump(const std::string& name, const char* op) {
  return "    push.v local." + name + "\n    push.i 1\n    " + op + ".i.v\n    pop.v.v local." + name + "\n";
}

// stk[sp - 1] = stk[sp - 1] <op> stk[sp], after sp -= 1 (LT's compare gives a bool entry)
std::string Binary(const std::string& op) {
  const char* below = "    push.v local.sp\n    push.i 1\n    sub.i.v\n    conv.v.i\n";
  return Bump("sp", "sub") + below + "    push.v local.stk[]\n    push.v local.sp\n    conv.v.i\n    push.v local.stk[]\n    " + op +
         "\n" + below + "    pop.v.v local.stk[]\n";
}

// The bodies of the machine's instructions, each ending where the dispatch goes on (done) or
// leaves (halt).
std::vector<std::string> StackBodies(const std::string& label, const std::string& done, const std::string& halt) {
  const char* operand = "    push.v local.pc\n    conv.v.i\n    push.v local.code[]\n";
  const char* top = "    push.v local.sp\n    conv.v.i\n    pop.v.v local.stk[]\n";
  auto jump = [&](const char* test, int32_t which) {
    std::string other = label + "_stay" + std::to_string(which);
    return Bump("sp", "sub") + "    push.v local.sp\n    conv.v.i\n    push.v local.stk[]\n    push.i 0\n    cmp.i.v " + test +
           "\n    bf " + other + "\n" + operand + "    pop.v.v local.pc\n    b " + done + "\n" + other + ":\n" + Bump("pc", "add");
  };
  return {
      std::string(operand) + top + Bump("sp", "add") + Bump("pc", "add"),
      std::string(operand) + "    conv.v.i\n    push.v local.reg[]\n" + top + Bump("sp", "add") + Bump("pc", "add"),
      Bump("sp", "sub") + "    push.v local.sp\n    conv.v.i\n    push.v local.stk[]\n" + operand + "    conv.v.i\n    pop.v.v local.reg[]\n" +
          Bump("pc", "add"),
      Binary("add.v.v"), Binary("mul.v.v"), Binary("mod.v.v"), Binary("cmp.v.v lt\n    conv.b.v"),
      jump("eq", 0), jump("ne", 1),
      std::string(operand) + "    pop.v.v local.pc\n",
      "    b " + halt + "\n",
  };
}

// The create event: the program into code[], then n runs of it, each from registers and a
// stack of zeros (made once before the runs too), its instruction read at pc and dispatched by a switch (the value tested
// case by case with dup.v, the compiler's shape) or an if chain; prints the count.
std::string StackMachineGame(int32_t n, bool useSwitch) {
  std::string g = std::string(kHead) + ".object obj_main\n.event create\n";
  std::vector<std::pair<int32_t, bool>> program = PrimesProgram();
  for (size_t i = 0; i < program.size(); ++i)
    g += "    push.d " + std::to_string(program[i].first) + "\n    conv.d.v\n    push.i " + std::to_string(i) + "\n    pop.v.v local.code[]\n";
  std::string reset;
  for (int32_t i = 0; i < 16; ++i)
    reset += "    push.d 0\n    conv.d.v\n    push.i " + std::to_string(i) + "\n    pop.v.v local." + (i < 4 ? "reg" : "stk") + "[]\n" +
             (i < 4 ? "    push.d 0\n    conv.d.v\n    push.i " + std::to_string(i) + "\n    pop.v.v local.stk[]\n" : "");
  reset += "    push.d 0\n    conv.d.v\n    pop.v.v local.pc\n    push.d 0\n    conv.d.v\n    pop.v.v local.sp\n";
  std::string run = reset + "sm_top:\n    push.i 1\n    conv.i.b\n    bf sm_done\n    push.v local.pc\n    conv.v.i\n"
                            "    push.v local.code[]\n    pop.v.v local.op\n" + Bump("pc", "add");
  std::vector<std::string> bodies = StackBodies("sm", useSwitch ? "sm_end" : "sm_top", useSwitch ? "sm_halt" : "sm_done");
  if (useSwitch) {
    run += "    push.v local.op\n";
    for (int32_t k = 0; k < SM_COUNT; ++k)
      run += "    dup.v 0\n    push.i " + std::to_string(k) + "\n    cmp.i.v eq\n    bt sm_case" + std::to_string(k) + "\n";
    run += "    b sm_end\n";
    for (int32_t k = 0; k < SM_COUNT; ++k) run += "sm_case" + std::to_string(k) + ":\n" + bodies[k] + (k == SM_HALT ? "" : "    b sm_end\n");
    run += "sm_halt:\n    popz.v\n    b sm_done\nsm_end:\n    popz.v\n    b sm_top\n";
  } else {
    for (int32_t k = 0; k < SM_COUNT; ++k)
      run += "    push.v local.op\n    push.i " + std::to_string(k) + "\n    cmp.i.v eq\n    bf sm_not" + std::to_string(k) + "\n" +
             bodies[k] + (k == SM_HALT ? "" : "    b sm_top\n") + "sm_not" + std::to_string(k) + ":\n";
    run += "    b sm_top\n";
  }
  run += "sm_done:\n";
  return g + reset + WhileLoop("step", n, run) + Print("    push.i 1\n    push.v local.reg[]\n") + kTail;
}

std::string SwitchMachineGame(int32_t n) { return StackMachineGame(n, true); }
std::string IfMachineGame(int32_t n) { return StackMachineGame(n, false); }

// The same machine in Lua, counting from 1: its registers and jump targets shifted by one.
std::string StackMachineLua(int32_t n) {
  std::string code;
  for (const auto& [cell, shifted] : PrimesProgram()) code += (code.empty() ? "" : ",") + std::to_string(cell + (shifted ? 1 : 0));
  return "local code={" + code + "} local reg,stk={},{} for step=1," + std::to_string(n) +
         " do for i=1,4 do reg[i]=0 end for i=1,16 do stk[i]=0 end local pc,sp=1,1 "
         "while true do local op=code[pc] pc=pc+1 "
         "if op==0 then stk[sp]=code[pc] sp=sp+1 pc=pc+1 "
         "elseif op==1 then stk[sp]=reg[code[pc]] sp=sp+1 pc=pc+1 "
         "elseif op==2 then sp=sp-1 reg[code[pc]]=stk[sp] pc=pc+1 "
         "elseif op==3 then sp=sp-1 stk[sp-1]=stk[sp-1]+stk[sp] "
         "elseif op==4 then sp=sp-1 stk[sp-1]=stk[sp-1]*stk[sp] "
         "elseif op==5 then sp=sp-1 stk[sp-1]=stk[sp-1]%stk[sp] "
         "elseif op==6 then sp=sp-1 stk[sp-1]=stk[sp-1]<stk[sp] and 1 or 0 "
         "elseif op==7 then sp=sp-1 if stk[sp]==0 then pc=code[pc] else pc=pc+1 end "
         "elseif op==8 then sp=sp-1 if stk[sp]~=0 then pc=code[pc] else pc=pc+1 end "
         "elseif op==9 then pc=code[pc] "
         "elseif op==10 then break end end end print(reg[2] or 0)";
}

const Phase kLoopPhases[] = {
    {"bits_xorshift_hash_popcount", 200000, BitsGame, BitsLua},
    {"switch_stack_machine_primes", 1, SwitchMachineGame, StackMachineLua},
    {"if_chain_stack_machine_primes", 1, IfMachineGame, StackMachineLua},
    {"bitboard_int64_knight_pawn_moves", 50000, BitboardGame, BitboardLua},
};

// --- tests against and stores of constants ---------------------------------------------------
// Events named by strings, dispatched by a switch of nine string cases and by an if chain of ==
// against string constants (a step: one event, read from a table of 1,000 events made from ten
// names by the generator, the tenth taking the default); the stores of a search's reset,
// a constant into an element of a local and of a global array (a step: one cell of 4,096, both
// stores); and a sum with the constants on the left, a = (2 * a + 3 * i) mod 1000003 (a step:
// one update).

const char* const kEventNames[] = {"move", "jump", "attack", "hurt", "heal", "spawn", "die", "idle", "shoot", "reload"};
constexpr int32_t kEventCases = 9;  // the tenth name matches no case
constexpr int32_t kEvents = 1000;

// local.ev[j] = a name by the generator for j from 0 to 999, then n events dispatched by
// dispatch (the event's value on the stack, or in local.e for an if chain); prints the sum.
std::string EventGame(int32_t n, bool useSwitch) {
  std::string names;
  for (int32_t k = 0; k < (int32_t)std::size(kEventNames); ++k)
    names += std::string("    push.s \"") + kEventNames[k] + "\"\n    conv.s.v\n    push.i " + std::to_string(k) +
             "\n    pop.v.v local.names[]\n";
  std::string fill = WhileLoop("j", kEvents,
                               "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n"
                               "    pop.v.v local.s\n    push.v local.s\n    push.i 10\n    mod.i.v\n    conv.v.i\n"
                               "    push.v local.names[]\n    push.v local.j\n    conv.v.i\n    pop.v.v local.ev[]\n");
  auto bump = [](int32_t by) { return "    push.v local.sum\n    push.i " + std::to_string(by) + "\n    add.i.v\n    pop.v.v local.sum\n"; };
  std::string event = "    push.v local.i\n    push.i " + std::to_string(kEvents) + "\n    mod.i.v\n    conv.v.i\n    push.v local.ev[]\n";
  if (useSwitch) {
    for (int32_t k = 0; k < kEventCases; ++k)
      event += std::string("    dup.v 0\n    push.s \"") + kEventNames[k] + "\"\n    cmp.s.v eq\n    bt ev_case" + std::to_string(k) + "\n";
    event += "    b ev_default\n";
    for (int32_t k = 0; k < kEventCases; ++k) event += "ev_case" + std::to_string(k) + ":\n" + bump(k + 1) + "    b ev_end\n";
    event += "ev_default:\n" + bump(100) + "ev_end:\n    popz.v\n";
  } else {
    event += "    pop.v.v local.e\n";
    for (int32_t k = 0; k < kEventCases; ++k)
      event += std::string("    push.v local.e\n    push.s \"") + kEventNames[k] + "\"\n    cmp.s.v eq\n    bf ev_not" +
               std::to_string(k) + "\n" + bump(k + 1) + "    b ev_end\nev_not" + std::to_string(k) + ":\n";
    event += bump(100) + "ev_end:\n";
  }
  return std::string(kHead) + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n"
         "    push.d 0\n    conv.d.v\n    pop.v.v local.sum\n" + names + fill + WhileLoop("i", n, event) +
         Print("    push.v local.sum\n") + kTail;
}

std::string StringSwitchGame(int32_t n) { return EventGame(n, true); }
std::string StringIfChainGame(int32_t n) { return EventGame(n, false); }

// The same in Lua: its if chain of == (Lua has no switch).
std::string EventLua(int32_t n) {
  std::string names, chain;
  for (int32_t k = 0; k < (int32_t)std::size(kEventNames); ++k) names += std::string(k ? "," : "") + "\"" + kEventNames[k] + "\"";
  for (int32_t k = 0; k < kEventCases; ++k)
    chain += std::string(k ? "elseif" : "if") + " e==\"" + kEventNames[k] + "\" then sum=sum+" + std::to_string(k + 1) + " ";
  return "local names={" + names + "} local s,sum=1,0 local ev={} for j=0," + std::to_string(kEvents - 1) +
         " do s=s*16807%2147483647 ev[j]=names[s%10+1] end for i=0," + std::to_string(n - 1) + " do local e=ev[i%" +
         std::to_string(kEvents) + "] " + chain + "else sum=sum+100 end end print(sum)";
}

constexpr int32_t kResetCells = 4096;

// local.closed[] and global.parent[] of 4,096 cells made (1 and 7), then n steps each storing
// 0 and -1 into cell i mod 4096 of them (the constants pushed first, as compiled code pushes
// them); prints the sum of both arrays.
std::string ElementStoresGame(int32_t n) {
  std::string make = WhileLoop("j", kResetCells,
                               "    push.i 1\n    push.v local.j\n    conv.v.i\n    pop.v.i local.closed[]\n"
                               "    push.i 7\n    push.v local.j\n    conv.v.i\n    pop.v.i global.parent[]\n");
  std::string cell = "    push.v local.i\n    push.i " + std::to_string(kResetCells) + "\n    mod.i.v\n    pop.v.v local.c\n";
  std::string step = cell + "    push.i 0\n    push.v local.c\n    conv.v.i\n    pop.v.i local.closed[]\n"
                            "    push.i -1\n    push.v local.c\n    conv.v.i\n    pop.v.i global.parent[]\n";
  std::string sum = WhileLoop("j", kResetCells,
                              "    push.v local.sum\n    push.v local.j\n    conv.v.i\n    push.v local.closed[]\n    add.v.v\n"
                              "    push.v local.j\n    conv.v.i\n    push.v global.parent[]\n    add.v.v\n    pop.v.v local.sum\n");
  return std::string(kHead) + ".object obj_main\n.event create\n    push.d 0\n    conv.d.v\n    pop.v.v local.sum\n" + make +
         WhileLoop("i", n, step) + sum + Print("    push.v local.sum\n") + kTail;
}

std::string ElementStoresLua(int32_t n) {
  std::string cells = std::to_string(kResetCells);
  return "local closed,parent={},{} for j=0," + cells + "-1 do closed[j]=1 parent[j]=7 end for i=0," + std::to_string(n - 1) +
         " do local c=i%" + cells + " closed[c]=0 parent[c]=-1 end local sum=0 for j=0," + cells +
         "-1 do sum=sum+closed[j]+parent[j] end print(sum)";
}

// a = (2 * a + 3 * i) mod 1000003
std::string ConstantLeftGame(int32_t n) {
  return std::string(kHead) + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.a\n" +
         WhileLoop("i", n, "    push.i 2\n    push.v local.a\n    mul.v.i\n    push.i 3\n    push.v local.i\n    mul.v.i\n"
                           "    add.v.v\n    push.i 1000003\n    mod.i.v\n    pop.v.v local.a\n") +
         Print("    push.v local.a\n") + kTail;
}

std::string ConstantLeftLua(int32_t n) {
  return "local a=1 for i=0," + std::to_string(n - 1) + " do a=(2*a+3*i)%1000003 end print(a)";
}

const Phase kConstantPhases[] = {
    {"string_switch_9_cases", 600000, StringSwitchGame, EventLua},
    {"string_if_chain_9_cases", 600000, StringIfChainGame, EventLua},
    {"element_stores_of_constants", 400000, ElementStoresGame, ElementStoresLua},
    {"constant_left_multiply", 400000, ConstantLeftGame, ConstantLeftLua},
};

// --- running under callgrind -------------------------------------------------------------------

// --- buffers, a large priority queue, and a search by one -----------------------------------------
// The game of life on a 128x128 torus held in two u8 buffers read by buffer_peek and written by
// buffer_poke (a step: one generation; Lua reads and writes two flat tables). N entries of
// priorities from the generator added to a ds_priority and all taken by
// ds_priority_delete_min at N = 2,500, 5,000 and 10,000 (a step: one entry's add and removal;
// Lua: a binary heap). Dijkstra on a grid of 200 and of 400 rows with weights 1 to 9, its open
// set a ds_priority (a step: one cell; Lua: a binary heap); the result is the sum of distances,
// which no tie order changes. The same N entries with every second one's priority changed by
// value before they are taken (Lua: a binary heap that keeps each value's position). A flood
// fill of a 200 x 200 ds_grid through a ds_queue (a step: one cell).

constexpr int32_t kTorus = 128;
constexpr int32_t kTorusCells = kTorus * kTorus;

// buffer_peek(local.<buffer>, local.<row> + local.<column>, buffer_u8) pushed
std::string PeekCell(const std::string& buffer, const std::string& row, const std::string& column) {
  return "    push.i 1\n    conv.i.v\n    push.v local." + row + "\n    push.v local." + column + "\n    add.v.v\n"
         "    push.v local." + buffer + "\n    call buffer_peek 3\n";
}

// local.<to> = (local.<from> + plus) mod 128, times scale
std::string TorusWrap(const std::string& to, const std::string& from, int32_t plus, int32_t scale) {
  return "    push.v local." + from + "\n    push.i " + std::to_string(plus) + "\n    add.i.v\n    push.i " +
         std::to_string(kTorus) + "\n    mod.i.v\n    push.i " + std::to_string(scale) + "\n    mul.i.v\n    pop.v.v local." +
         to + "\n";
}

// local.<buffer> = buffer_create(128 * 128, buffer_fixed, 1)
std::string TorusBuffer(const std::string& buffer) {
  return "    push.i 1\n    conv.i.v\n    push.i 0\n    conv.i.v\n    push.i " + std::to_string(kTorusCells) +
         "\n    conv.i.v\n    call buffer_create 3\n    pop.v.v local." + buffer + "\n";
}

std::string BufferLifeGame(int32_t n) {
  static int s_Cells = 0;  // labels are unique in a source
  std::string id = std::to_string(++s_Cells), live = "blive" + id, store = "bstore" + id;
  std::string fill = WhileLoop("i", kTorusCells,
                               "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n"
                               "    pop.v.v local.s\n    push.v local.s\n    push.i 2\n    mod.i.v\n    push.i 1\n    conv.i.v\n"
                               "    push.v local.i\n    push.v local.g\n    call buffer_poke 4\n    popz.v\n");
  std::string sum = PeekCell("g", "ram", "bm") + PeekCell("g", "ram", "b") + "    add.v.v\n" + PeekCell("g", "ram", "bp") +
                    "    add.v.v\n" + PeekCell("g", "ra", "bm") + "    add.v.v\n" + PeekCell("g", "ra", "bp") + "    add.v.v\n" +
                    PeekCell("g", "rap", "bm") + "    add.v.v\n" + PeekCell("g", "rap", "b") + "    add.v.v\n" +
                    PeekCell("g", "rap", "bp") + "    add.v.v\n    pop.v.v local.n\n";
  std::string cell = TorusWrap("bm", "b", kTorus - 1, 1) + TorusWrap("bp", "b", 1, 1) + sum +
                     "    push.d 0\n    conv.d.v\n    pop.v.v local.v\n    push.v local.n\n    push.i 3\n    cmp.i.v eq\n"
                     "    bt " + live + "\n" + PeekCell("g", "ra", "b") + "    push.i 1\n    cmp.i.v eq\n    bf " + store + "\n"
                     "    push.v local.n\n    push.i 2\n    cmp.i.v eq\n    bf " + store + "\n" + live +
                     ":\n    push.d 1\n    conv.d.v\n    pop.v.v local.v\n" + store +
                     ":\n    push.v local.v\n    push.i 1\n    conv.i.v\n    push.v local.ra\n    push.v local.b\n    add.v.v\n"
                     "    push.v local.nx\n    call buffer_poke 4\n    popz.v\n";
  std::string rows = TorusWrap("ra", "a", 0, kTorus) + TorusWrap("ram", "a", kTorus - 1, kTorus) +
                     TorusWrap("rap", "a", 1, kTorus);
  std::string generation = WhileLoop("a", kTorus, rows + WhileLoop("b", kTorus, cell)) +
                           "    push.v local.g\n    pop.v.v local.t\n    push.v local.nx\n    pop.v.v local.g\n"
                           "    push.v local.t\n    pop.v.v local.nx\n";
  std::string count = WhileLoop("i", kTorusCells, "    push.v local.c\n    push.i 1\n    conv.i.v\n    push.v local.i\n"
                                                  "    push.v local.g\n    call buffer_peek 3\n    add.v.v\n    pop.v.v local.c\n");
  return std::string(kHead) + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n"
         "    push.d 0\n    conv.d.v\n    pop.v.v local.c\n" + TorusBuffer("g") + TorusBuffer("nx") + fill +
         WhileLoop("step", n, generation) + count + Print("    push.v local.c\n") + kTail;
}

std::string BufferLifeLua(int32_t n) {
  return "local K=128 local s=1 local g,nx={},{} for i=1,K*K do s=s*16807%2147483647 g[i]=s%2 nx[i]=0 end "
         "local step=0 while step<" + std::to_string(n) +
         " do for a=0,K-1 do local ra,ram,rap=a*K+1,(a+K-1)%K*K+1,(a+1)%K*K+1 for b=0,K-1 do "
         "local bm,bp=(b+K-1)%K,(b+1)%K "
         "local n=g[ram+bm]+g[ram+b]+g[ram+bp]+g[ra+bm]+g[ra+bp]+g[rap+bm]+g[rap+b]+g[rap+bp] local v=0 "
         "if n==3 or (g[ra+b]==1 and n==2) then v=1 end nx[ra+b]=v end end g,nx=nx,g step=step+1 end "
         "local c=0 for i=1,K*K do c=c+g[i] end print(c)";
}

// A tile map of 256 columns by 400 rows of u16 tiles (types 0 to 3 from the generator) and its
// autotile pass (a step): each tile becomes type * 16 plus a mask of the four neighbours of the
// same type (up 1, right 2, down 4, left 8; none past the edge), poked as a u16 into a second
// map. The result folds the second map. Lua reads and writes two flat tables.
constexpr int32_t kTileColumns = 256;
constexpr int32_t kTileRows = 400;
constexpr int32_t kTiles = kTileColumns * kTileRows;
constexpr int32_t kTileRowBytes = 2 * kTileColumns;

// buffer_peek(local.<buffer>, <offset pushed>, buffer_u16) pushed
std::string PeekTile(const std::string& buffer, const std::string& offset) {
  return "    push.i 3\n    conv.i.v\n" + offset + "    push.v local." + buffer + "\n    call buffer_peek 3\n";
}

// if (<test> && buffer_peek(local.map, local.o + by, buffer_u16) == local.t) local.m += bit
std::string SameNeighbour(const std::string& test, int32_t by, int32_t bit, const std::string& skip) {
  std::string offset = "    push.v local.o\n    push.i " + std::to_string(by < 0 ? -by : by) + "\n    " +
                       (by < 0 ? "sub" : "add") + ".i.v\n";
  return test + "    bf " + skip + "\n" + PeekTile("map", offset) + "    push.v local.t\n    cmp.v.v eq\n    bf " + skip + "\n" +
         "    push.v local.m\n    push.i " + std::to_string(bit) + "\n    add.i.v\n    pop.v.v local.m\n" + skip + ":\n";
}

std::string TileMapGame(int32_t n) {
  static int s_Maps = 0;  // labels are unique in a source
  std::string id = std::to_string(++s_Maps);
  auto buffer = [](const std::string& name) {  // local.<name> = buffer_create(2 * tiles, buffer_fixed, 2)
    return "    push.i 2\n    conv.i.v\n    push.i 0\n    conv.i.v\n    push.i " + std::to_string(2 * kTiles) +
           "\n    conv.i.v\n    call buffer_create 3\n    pop.v.v local." + name + "\n";
  };
  std::string fill = WhileLoop("i", kTiles,
                               "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n"
                               "    pop.v.v local.s\n    push.v local.s\n    push.i 4\n    mod.i.v\n    push.i 3\n    conv.i.v\n"
                               "    push.v local.i\n    push.i 2\n    mul.i.v\n    push.v local.map\n    call buffer_poke 4\n    popz.v\n");
  auto compare = [](const std::string& local, int32_t k, const char* mode) {
    return "    push.v local." + local + "\n    push.i " + std::to_string(k) + "\n    cmp.i.v " + mode + "\n";
  };
  std::string tile =
      "    push.v local.row\n    push.v local.b\n    push.i 2\n    mul.i.v\n    add.v.v\n    pop.v.v local.o\n" +
      PeekTile("map", "    push.v local.o\n") + "    pop.v.v local.t\n    push.i 0\n    pop.v.i local.m\n" +
      SameNeighbour(compare("a", 0, "gt"), -kTileRowBytes, 1, "tup" + id) +
      SameNeighbour(compare("b", kTileColumns - 1, "lt"), 2, 2, "tright" + id) +
      SameNeighbour(compare("a", kTileRows - 1, "lt"), kTileRowBytes, 4, "tdown" + id) +
      SameNeighbour(compare("b", 0, "gt"), -2, 8, "tleft" + id) +
      "    push.v local.t\n    push.i 16\n    mul.i.v\n    push.v local.m\n    add.v.v\n    push.i 3\n    conv.i.v\n"
      "    push.v local.o\n    push.v local.out\n    call buffer_poke 4\n    popz.v\n";
  std::string pass = WhileLoop("a", kTileRows, "    push.v local.a\n    push.i " + std::to_string(kTileRowBytes) +
                                                   "\n    mul.i.v\n    pop.v.v local.row\n" + WhileLoop("b", kTileColumns, tile));
  std::string fold = WhileLoop("i", kTiles, "    push.v local.c\n    push.i 31\n    mul.i.v\n" +
                                                PeekTile("out", "    push.v local.i\n    push.i 2\n    mul.i.v\n") +
                                                "    add.v.v\n    push.i 1000000007\n    mod.i.v\n    pop.v.v local.c\n");
  return std::string(kHead) + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n"
         "    push.d 0\n    conv.d.v\n    pop.v.v local.c\n" + buffer("map") + buffer("out") + fill +
         WhileLoop("step", n, pass) + fold + Print("    push.v local.c\n") + kTail;
}

std::string TileMapLua(int32_t n) {
  return "local W,H=" + std::to_string(kTileColumns) + "," + std::to_string(kTileRows) +
         " local s=1 local map,out={},{} for i=0,W*H-1 do s=s*16807%2147483647 map[i]=s%4 out[i]=0 end "
         "local step=0 while step<" + std::to_string(n) +
         " do for a=0,H-1 do local row=a*W for b=0,W-1 do local o=row+b local t=map[o] local m=0 "
         "if a>0 and map[o-W]==t then m=m+1 end if b<W-1 and map[o+1]==t then m=m+2 end "
         "if a<H-1 and map[o+W]==t then m=m+4 end if b>0 and map[o-1]==t then m=m+8 end "
         "out[o]=t*16+m end end step=step+1 end "
         "local c=0 for i=0,W*H-1 do c=(c*31+out[i])%1000000007 end print(c)";
}

// The binary heap the Lua sides use: priorities hp, values hv, m entries; pop gives the least
// priority's value and the priority.
const char* const kLuaHeap =
    "local hp,hv,m={},{},0 "
    "local function push(p,v) m=m+1 local i=m while i>1 do local j=i//2 if hp[j]<=p then break end "
    "hp[i]=hp[j] hv[i]=hv[j] i=j end hp[i]=p hv[i]=v end "
    "local function pop() local v,top=hv[1],hp[1] local p,x=hp[m],hv[m] hp[m]=nil hv[m]=nil m=m-1 "
    "if m>0 then local i=1 while true do local c=2*i if c>m then break end "
    "if c<m and hp[c+1]<hp[c] then c=c+1 end if hp[c]>=p then break end hp[i]=hp[c] hv[i]=hv[c] i=c end "
    "hp[i]=p hv[i]=x end return v,top end ";

// n entries (value i, priority from the generator) added, then all taken by delete_min; the
// result folds the values in the order taken.
std::string PriorityQueueGame(int32_t n) {
  std::string add = WhileLoop("i", n,
                              "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n"
                              "    pop.v.v local.s\n    push.v local.s\n    push.v local.i\n    push.v local.q\n"
                              "    call ds_priority_add 3\n    popz.v\n");
  std::string take = WhileLoop("j", n,
                               "    push.v local.c\n    push.i 31\n    mul.i.v\n    push.v local.q\n"
                               "    call ds_priority_delete_min 1\n    add.v.v\n    push.i 1000000007\n    mod.i.v\n"
                               "    pop.v.v local.c\n");
  return std::string(kHead) + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n"
         "    push.d 0\n    conv.d.v\n    pop.v.v local.c\n    call ds_priority_create 0\n    pop.v.v local.q\n" + add + take +
         Print("    push.v local.c\n") + kTail;
}

std::string PriorityQueueLua(int32_t n) {
  return std::string(kLuaHeap) + "local N=" + std::to_string(n) +
         " local s=1 for i=0,N-1 do s=s*16807%2147483647 push(s,i) end "
         "local c=0 for j=1,N do c=(c*31+pop())%1000000007 end print(c)";
}

// A value of the open set: distance * kCellSpan + cell, so that the value taken carries both.
constexpr int32_t kCellSpan = 1 << 20;

// The neighbour local.nb relaxed from local.cell at local.dist when the test holds.
std::string Relax(const std::string& test, const std::string& nb, const std::string& skip) {
  return test + "    bf " + skip + "\n" + nb + "    pop.v.v local.nb\n"
         "    push.v local.dist\n    push.v local.nb\n    conv.v.i\n    push.v global.w[]\n    add.v.v\n    pop.v.v local.nd\n"
         "    push.v local.nd\n    push.v local.nb\n    conv.v.i\n    push.v global.d[]\n    cmp.v.v lt\n    bf " + skip + "\n"
         "    push.v local.nd\n    push.v local.nb\n    conv.v.i\n    pop.v.v global.d[]\n"
         "    push.v local.nd\n    push.v local.nd\n    push.i " + std::to_string(kCellSpan) + "\n    mul.i.v\n"
         "    push.v local.nb\n    add.v.v\n    push.v local.q\n    call ds_priority_add 3\n    popz.v\n" + skip + ":\n";
}

// Dijkstra from cell 0 over rows x (n / rows) cells, each of weight 1 + (generator mod 9),
// moving up, down, left and right; stale entries of the open set are passed over.
std::string DijkstraGame(int32_t rows, int32_t n) {
  static int s_Searches = 0;  // labels are unique in a source
  std::string id = std::to_string(++s_Searches), top = "dtop" + id, done = "ddone" + id;
  const int32_t columns = n / rows, cells = rows * columns;
  std::string C = std::to_string(columns);
  std::string init = WhileLoop("i", cells,
                               "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n"
                               "    pop.v.v local.s\n    push.v local.s\n    push.i 9\n    mod.i.v\n    push.i 1\n    add.i.v\n"
                               "    push.v local.i\n    conv.v.i\n    pop.v.v global.w[]\n    push.d 1000000000\n    conv.d.v\n"
                               "    push.v local.i\n    conv.v.i\n    pop.v.v global.d[]\n");
  std::string search;
  if (cells > 0) {
    auto near = [](const char* op, const std::string& by) {
      return "    push.v local.cell\n    push.i " + by + "\n    " + op + ".i.v\n";
    };
    search = "    push.d 0\n    conv.d.v\n    push.i 0\n    pop.v.v global.d[]\n"
             "    push.d 0\n    conv.d.v\n    push.d 0\n    conv.d.v\n    push.v local.q\n    call ds_priority_add 3\n    popz.v\n" +
             top + ":\n    push.v local.q\n    call ds_priority_size 1\n    push.i 0\n    cmp.i.v gt\n    bf " + done + "\n"
             "    push.v local.q\n    call ds_priority_delete_min 1\n    pop.v.v local.v\n"
             "    push.v local.v\n    push.i " + std::to_string(kCellSpan) + "\n    mod.i.v\n    pop.v.v local.cell\n"
             "    push.v local.v\n    push.v local.cell\n    sub.v.v\n    push.i " + std::to_string(kCellSpan) +
             "\n    div.i.v\n    pop.v.v local.dist\n"
             "    push.v local.dist\n    push.v local.cell\n    conv.v.i\n    push.v global.d[]\n    cmp.v.v gt\n    bt " + top + "\n"
             "    push.v local.cell\n    push.i " + C + "\n    mod.i.v\n    pop.v.v local.col\n" +
             Relax("    push.v local.cell\n    push.i " + C + "\n    cmp.i.v ge\n", near("sub", C), "dup" + id) +
             Relax("    push.v local.cell\n    push.i " + std::to_string(cells - columns) + "\n    cmp.i.v lt\n", near("add", C),
                   "ddown" + id) +
             Relax("    push.v local.col\n    push.i 0\n    cmp.i.v gt\n", near("sub", "1"), "dleft" + id) +
             Relax("    push.v local.col\n    push.i " + std::to_string(columns - 1) + "\n    cmp.i.v lt\n", near("add", "1"),
                   "dright" + id) +
             "    b " + top + "\n" + done + ":\n";
  }
  std::string sum = WhileLoop("i", cells, "    push.v local.c\n    push.v local.i\n    conv.v.i\n    push.v global.d[]\n"
                                          "    add.v.v\n    pop.v.v local.c\n");
  return std::string(kHead) + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n"
         "    push.d 0\n    conv.d.v\n    pop.v.v local.c\n    call ds_priority_create 0\n    pop.v.v local.q\n" + init + search +
         sum + Print("    push.v local.c\n") + kTail;
}

std::string DijkstraLua(int32_t rows, int32_t n) {
  return std::string(kLuaHeap) + "local R=" + std::to_string(rows) + " local C=" + std::to_string(n / rows) +
         " local N=R*C local s=1 local w,d={},{} "
         "for i=0,N-1 do s=s*16807%2147483647 w[i]=1+s%9 d[i]=1000000000 end "
         "local function relax(nb,dist) local nd=dist+w[nb] if nd<d[nb] then d[nb]=nd push(nd,nb) end end "
         "if N>0 then d[0]=0 push(0,0) end "
         "while m>0 do local cell,dist=pop() if dist<=d[cell] then local col=cell%C "
         "if cell>=C then relax(cell-C,dist) end if cell<N-C then relax(cell+C,dist) end "
         "if col>0 then relax(cell-1,dist) end if col<C-1 then relax(cell+1,dist) end end end "
         "local c=0 for i=0,N-1 do c=c+d[i] end print(c)";
}

// n entries (value i, priority from the generator) added, every second one's priority changed
// by value (0, 2, 4, ...: its position is its value, so that a search by scanning walks half the
// queue), then all taken by delete_min; the result folds the values in the order taken.
std::string PriorityChangeGame(int32_t n) {
  std::string add = WhileLoop("i", n,
                              "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n"
                              "    pop.v.v local.s\n    push.v local.s\n    push.v local.i\n    push.v local.q\n"
                              "    call ds_priority_add 3\n    popz.v\n");
  std::string change = WhileLoop("k", n / 2,
                                 "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n"
                                 "    pop.v.v local.s\n    push.v local.s\n    push.v local.k\n    push.i 2\n    mul.i.v\n"
                                 "    push.v local.q\n    call ds_priority_change_priority 3\n    popz.v\n");
  std::string take = WhileLoop("j", n,
                               "    push.v local.c\n    push.i 31\n    mul.i.v\n    push.v local.q\n"
                               "    call ds_priority_delete_min 1\n    add.v.v\n    push.i 1000000007\n    mod.i.v\n"
                               "    pop.v.v local.c\n");
  return std::string(kHead) + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n"
         "    push.d 0\n    conv.d.v\n    pop.v.v local.c\n    call ds_priority_create 0\n    pop.v.v local.q\n" + add + change +
         take + Print("    push.v local.c\n") + kTail;
}

// Lua: a binary heap with a map from value to position, a change sifting up or down.
std::string PriorityChangeLua(int32_t n) {
  return "local hp,hv,at,m={},{},{},0 "
         "local function up(i) local p,v=hp[i],hv[i] while i>1 do local j=i//2 if hp[j]<=p then break end "
         "hp[i]=hp[j] hv[i]=hv[j] at[hv[i]]=i i=j end hp[i]=p hv[i]=v at[v]=i end "
         "local function down(i) local p,v=hp[i],hv[i] while true do local c=2*i if c>m then break end "
         "if c<m and hp[c+1]<hp[c] then c=c+1 end if hp[c]>=p then break end hp[i]=hp[c] hv[i]=hv[c] at[hv[i]]=i i=c end "
         "hp[i]=p hv[i]=v at[v]=i end "
         "local function push(p,v) m=m+1 hp[m]=p hv[m]=v up(m) end "
         "local function pop() local v=hv[1] at[v]=nil hp[1]=hp[m] hv[1]=hv[m] hp[m]=nil hv[m]=nil m=m-1 "
         "if m>0 then down(1) end return v end "
         "local function change(v,p) local i=at[v] if i then local old=hp[i] hp[i]=p if p<old then up(i) else down(i) end end end "
         "local N=" + std::to_string(n) +
         " local s=1 for i=0,N-1 do s=s*16807%2147483647 push(s,i) end "
         "for k=0,N//2-1 do s=s*16807%2147483647 change(k*2,s) end "
         "local c=0 for j=1,N do c=(c*31+pop())%1000000007 end print(c)";
}

// A flood fill from the corner of a ds_grid of 200 columns and n / 200 rows, a quarter of the
// cells walls (-1) by the generator, through a ds_queue of x and y: each cell reached holds its
// distance + 1; the result is the sum of all cells, which no visiting order changes. Lua: a
// flat table and a table as the queue.
constexpr int32_t kFloodColumns = 200;

std::string FloodFillGame(int32_t n) {
  static int s_Fills = 0;  // labels are unique in a source
  std::string id = std::to_string(++s_Fills), top = "ftop" + id, done = "fdone" + id, open = "fopen" + id;
  const int32_t rows = n / kFloodColumns;
  std::string cell = "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n"
                     "    pop.v.v local.s\n    push.d 0\n    conv.d.v\n    pop.v.v local.v\n"
                     "    push.v local.s\n    push.i 4\n    mod.i.v\n    push.i 0\n    cmp.i.v eq\n    bf " + open + "\n"
                     "    push.d -1\n    conv.d.v\n    pop.v.v local.v\n" + open + ":\n"
                     "    push.v local.v\n    push.v local.y\n    push.v local.x\n    push.v local.g\n    call ds_grid_set 4\n"
                     "    popz.v\n";
  std::string fill = WhileLoop("y", rows, WhileLoop("x", kFloodColumns, cell));
  int visits = 0;
  // (local.x + dx, local.y + dy) taken when the test holds and the cell is open
  auto visit = [&](const std::string& test, int dx, int dy) {
    std::string skip = "fskip" + id + "_" + std::to_string(++visits);
    auto moved = [](const char* var, int by) {
      return by == 0 ? "    push.v local." + std::string(var) + "\n"
                     : "    push.v local." + std::string(var) + "\n    push.i 1\n    " + (by < 0 ? "sub" : "add") + ".i.v\n";
    };
    return test + "    bf " + skip + "\n" + moved("x", dx) + "    pop.v.v local.nx\n" + moved("y", dy) +
           "    pop.v.v local.ny\n    push.v local.ny\n    push.v local.nx\n    push.v local.g\n    call ds_grid_get 3\n"
           "    push.i 0\n    cmp.i.v eq\n    bf " + skip + "\n"
           "    push.v local.d\n    push.v local.ny\n    push.v local.nx\n    push.v local.g\n    call ds_grid_set 4\n    popz.v\n"
           "    push.v local.ny\n    push.v local.nx\n    push.v local.q\n    call ds_queue_enqueue 3\n    popz.v\n" + skip +
           ":\n";
  };
  std::string search;
  if (rows > 0) {
    search = "    push.d 1\n    conv.d.v\n    push.d 0\n    conv.d.v\n    push.d 0\n    conv.d.v\n    push.v local.g\n"
             "    call ds_grid_set 4\n    popz.v\n"
             "    push.d 0\n    conv.d.v\n    push.d 0\n    conv.d.v\n    push.v local.q\n    call ds_queue_enqueue 3\n    popz.v\n" +
             top + ":\n    push.v local.q\n    call ds_queue_size 1\n    push.i 0\n    cmp.i.v gt\n    bf " + done + "\n"
             "    push.v local.q\n    call ds_queue_dequeue 1\n    pop.v.v local.x\n"
             "    push.v local.q\n    call ds_queue_dequeue 1\n    pop.v.v local.y\n"
             "    push.v local.y\n    push.v local.x\n    push.v local.g\n    call ds_grid_get 3\n    push.i 1\n    add.i.v\n"
             "    pop.v.v local.d\n" +
             visit("    push.v local.x\n    push.i 0\n    cmp.i.v gt\n", -1, 0) +
             visit("    push.v local.x\n    push.i " + std::to_string(kFloodColumns - 1) + "\n    cmp.i.v lt\n", 1, 0) +
             visit("    push.v local.y\n    push.i 0\n    cmp.i.v gt\n", 0, -1) +
             visit("    push.v local.y\n    push.i " + std::to_string(rows - 1) + "\n    cmp.i.v lt\n", 0, 1) + "    b " + top +
             "\n" + done + ":\n";
  }
  std::string sum = WhileLoop("y", rows, WhileLoop("x", kFloodColumns,
                                                   "    push.v local.c\n    push.v local.y\n    push.v local.x\n    push.v local.g\n"
                                                   "    call ds_grid_get 3\n    add.v.v\n    pop.v.v local.c\n"));
  return std::string(kHead) + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n"
         "    push.d 0\n    conv.d.v\n    pop.v.v local.c\n    push.i " + std::to_string(rows) + "\n    conv.i.v\n    push.i " +
         std::to_string(kFloodColumns) + "\n    conv.i.v\n    call ds_grid_create 2\n    pop.v.v local.g\n"
         "    call ds_queue_create 0\n    pop.v.v local.q\n" + fill + search + sum + Print("    push.v local.c\n") + kTail;
}

std::string FloodFillLua(int32_t n) {
  auto visit = [](const std::string& test, const std::string& nx, const std::string& ny) {
    return "if " + test + " then local nx,ny=" + nx + "," + ny + " local k=nx+ny*W if g[k]==0 then g[k]=d "
           "q[t]=nx q[t+1]=ny t=t+2 end end ";
  };
  return "local W=" + std::to_string(kFloodColumns) + " local H=" + std::to_string(n / kFloodColumns) +
         " local s=1 local g={} for y=0,H-1 do for x=0,W-1 do s=s*16807%2147483647 local v=0 if s%4==0 then v=-1 end "
         "g[x+y*W]=v end end local q,h,t={},1,1 "
         "if H>0 then g[0]=1 q[1]=0 q[2]=0 t=3 end "
         "while t-h>0 do local x,y=q[h],q[h+1] h=h+2 local d=g[x+y*W]+1 " +
         visit("x>0", "x-1", "y") + visit("x<W-1", "x+1", "y") + visit("y>0", "x", "y-1") + visit("y<H-1", "x", "y+1") +
         "end local c=0 for y=0,H-1 do for x=0,W-1 do c=c+g[x+y*W] end end print(c)";
}

std::string Dijkstra200Game(int32_t n) { return DijkstraGame(200, n); }
std::string Dijkstra400Game(int32_t n) { return DijkstraGame(400, n); }
std::string Dijkstra200Lua(int32_t n) { return DijkstraLua(200, n); }
std::string Dijkstra400Lua(int32_t n) { return DijkstraLua(400, n); }

const Phase kBufferPriorityPhases[] = {
    {"game_of_life_128x128_u8_buffers", 2, BufferLifeGame, BufferLifeLua},
    {"ds_priority_2500_delete_min", 2500, PriorityQueueGame, PriorityQueueLua},
    {"ds_priority_5000_delete_min", 5000, PriorityQueueGame, PriorityQueueLua},
    {"ds_priority_10000_delete_min", 10000, PriorityQueueGame, PriorityQueueLua},
    {"dijkstra_200_rows", 200 * 200, Dijkstra200Game, Dijkstra200Lua},
    {"dijkstra_400_rows", 400 * 400, Dijkstra400Game, Dijkstra400Lua},
    {"ds_priority_2500_change_priority", 2500, PriorityChangeGame, PriorityChangeLua},
    {"ds_priority_5000_change_priority", 5000, PriorityChangeGame, PriorityChangeLua},
    {"ds_priority_10000_change_priority", 10000, PriorityChangeGame, PriorityChangeLua},
    {"flood_fill_200x200_ds_grid_ds_queue", 200 * 200, FloodFillGame, FloodFillLua},
    {"tile_map_256x400_u16_autotile", 2, TileMapGame, TileMapLua},
};

// --- calls of ordinary built-ins -----------------------------------------------------------------
// Game code that leans on the general built-in call: base64 through buffers, a bullet list in an
// array, a trie of structs. Each runs at two sizes, whose instructions a step should agree.

// s = s * 16807 mod 2147483647, the generator every phase here draws from
const char* const kDraw = "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n    pop.v.v local.s\n";

// A while loop over local counter from 0 up to the value the bound lines push, read again
// before each pass as game code reads `i < array_length(a)`.
std::string WhileBelow(const std::string& counter, const std::string& bound, const std::string& body) {
  static int s_Loops = 0;  // labels are unique in a source
  std::string c = "local." + counter, label = "below" + std::to_string(++s_Loops), top = label + "_top", done = label + "_done";
  return "    push.d 0\n    conv.d.v\n    pop.v.v " + c + "\n" + top + ":\n    push.v " + c + "\n" + bound + "    cmp.v.v lt\n    bf " +
         done + "\n" + body + "    push.v " + c + "\n    push.i 1\n    add.i.v\n    pop.v.v " + c + "\n    b " + top + "\n" + done + ":\n";
}

// Base64 of 3n bytes from the generator, written with buffer_write (u8) into a source buffer,
// read back with buffer_read, encoded into a second buffer a character at a time, then decoded
// from it into a third (a step: one 3-byte group, made, encoded to four characters and decoded;
// no padding, as the groups are whole). Prints a fold of the decoded bytes and the encoded
// length. Lua reads each byte by its own string.byte call, as the game does by buffer_read;
// what the game writes Lua keeps in tables (the source made by string.char and table.concat).
const char* const kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int32_t kBase64Modulus = 1000000007;

std::string Base64Game(int32_t n) {
  static int s_Codecs = 0;  // labels are unique in a source
  std::string id = std::to_string(++s_Codecs), top = "b64dec" + id, done = "b64done" + id;
  std::string tables;
  for (int32_t k = 0; k < 64; ++k) {
    std::string code = std::to_string((int32_t)kBase64Alphabet[k]), index = std::to_string(k);
    tables += "    push.d " + code + "\n    conv.d.v\n    push.i " + index + "\n    pop.v.v local.alpha[]\n    push.d " + index +
              "\n    conv.d.v\n    push.i " + code + "\n    pop.v.v local.rev[]\n";
  }
  auto create = [](const std::string& name, int32_t size) {  // buffer_create(size, buffer_fixed, 1)
    return "    push.i 1\n    conv.i.v\n    push.i 0\n    conv.i.v\n    push.i " + std::to_string(size) +
           "\n    conv.i.v\n    call buffer_create 3\n    pop.v.v local." + name + "\n";
  };
  auto read = [](const std::string& buffer) {  // buffer_read(buffer, buffer_u8) pushed
    return "    push.i 1\n    conv.i.v\n    push.v local." + buffer + "\n    call buffer_read 2\n";
  };
  auto write = [](const std::string& buffer, const std::string& push) {  // buffer_write(buffer, buffer_u8, <pushed>)
    return push + "    push.i 1\n    conv.i.v\n    push.v local." + buffer + "\n    call buffer_write 3\n    popz.v\n";
  };
  auto rewind = [](const std::string& buffer) {  // buffer_seek(buffer, buffer_seek_start, 0)
    return "    push.i 0\n    conv.i.v\n    push.i 0\n    conv.i.v\n    push.v local." + buffer + "\n    call buffer_seek 3\n    popz.v\n";
  };
  auto sextet = [](int32_t shift) {  // alpha[(v >> shift) & 63] pushed
    return "    push.v local.v\n" + (shift ? "    push.i " + std::to_string(shift) + "\n    shr.i.v\n" : std::string()) +
           "    push.i 63\n    and.i.v\n    conv.v.i\n    push.v local.alpha[]\n";
  };
  auto quad = [&](const std::string& to) { return read("enc") + "    conv.v.i\n    push.v local.rev[]\n    pop.v.v local." + to + "\n"; };
  auto shifted = [](const std::string& local, int32_t shift) {
    return "    push.v local." + local + "\n    push.i " + std::to_string(shift) + "\n    shl.i.v\n";
  };
  auto decoded = [&](int32_t shift) {  // x = (v >> shift) & 255, written and folded into h
    return "    push.v local.v\n" + (shift ? "    push.i " + std::to_string(shift) + "\n    shr.i.v\n" : std::string()) +
           "    push.i 255\n    and.i.v\n    pop.v.v local.x\n" + write("dec", "    push.v local.x\n") +
           "    push.v local.h\n    push.i 31\n    mul.i.v\n    push.v local.x\n    add.v.v\n    push.i " +
           std::to_string(kBase64Modulus) + "\n    mod.i.v\n    pop.v.v local.h\n";
  };
  std::string fill = WhileLoop("i", 3 * n, kDraw + write("src", "    push.v local.s\n    push.i 256\n    mod.i.v\n"));
  std::string encode = WhileLoop("g", n,
                                 read("src") + "    pop.v.v local.x0\n" + read("src") + "    pop.v.v local.x1\n" + read("src") +
                                     "    pop.v.v local.x2\n" + shifted("x0", 16) + shifted("x1", 8) + "    or.v.v\n    push.v local.x2\n"
                                     "    or.v.v\n    pop.v.v local.v\n" + write("enc", sextet(18)) + write("enc", sextet(12)) +
                                     write("enc", sextet(6)) + write("enc", sextet(0)));
  std::string decode = "    push.v local.enc\n    call buffer_tell 1\n    pop.v.v local.len\n" + rewind("enc") +
                       "    push.d 0\n    conv.d.v\n    pop.v.v local.i\n" + top + ":\n    push.v local.i\n    push.v local.len\n"
                       "    cmp.v.v lt\n    bf " + done + "\n" + quad("q0") + quad("q1") + quad("q2") + quad("q3") +
                       shifted("q0", 18) + shifted("q1", 12) + "    or.v.v\n" + shifted("q2", 6) + "    or.v.v\n    push.v local.q3\n"
                       "    or.v.v\n    pop.v.v local.v\n" + decoded(16) + decoded(8) + decoded(0) +
                       "    push.v local.i\n    push.i 4\n    add.i.v\n    pop.v.v local.i\n    b " + top + "\n" + done + ":\n";
  return std::string(kHead) + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n"
         "    push.d 0\n    conv.d.v\n    pop.v.v local.h\n" + tables + create("src", 3 * n) + create("enc", 4 * n) +
         create("dec", 3 * n) + fill + rewind("src") + encode + decode + Print("    push.v local.h\n") +
         Print("    push.v local.len\n") + kTail;
}

std::string Base64Lua(int32_t n) {
  std::string fold = "h=(h*31+x)%" + std::to_string(kBase64Modulus) + " ";
  return std::string("local byte,char,sub,concat=string.byte,string.char,string.sub,table.concat local A=\"") + kBase64Alphabet +
         "\" local alpha,rev={},{} for k=0,63 do alpha[k]=sub(A,k+1,k+1) rev[byte(A,k+1)]=k end "
         "local N=" + std::to_string(n) + " local s,h=1,0 local parts={} "
         "for i=1,3*N do s=s*16807%2147483647 parts[i]=char(s%256) end local src=concat(parts) "
         "local out,k={},0 for i=1,3*N,3 do local v=(byte(src,i)<<16)|(byte(src,i+1)<<8)|byte(src,i+2) "
         "out[k+1]=alpha[v>>18] out[k+2]=alpha[(v>>12)&63] out[k+3]=alpha[(v>>6)&63] out[k+4]=alpha[v&63] k=k+4 end "
         "local enc=concat(out) local len=#enc local dec,j={},0 "
         "for i=1,len,4 do local v=(rev[byte(enc,i)]<<18)|(rev[byte(enc,i+1)]<<12)|(rev[byte(enc,i+2)]<<6)|rev[byte(enc,i+3)] "
         "local x=v>>16 dec[j+1]=x " + fold + "x=(v>>8)&255 dec[j+2]=x " + fold + "x=v&255 dec[j+3]=x " + fold +
         "j=j+3 end print(h) print(len)";
}

// Bullets in an array of structs {x, y, dx, dy} (a step: a frame). Each frame moves every bullet,
// the loop testing i < array_length(list) on each pass, takes those off the screen out with
// array_delete, then fires kBulletsFired new ones from the top edge with array_push: x and a
// sideways drift from the generator, falling 1 to 8 a frame, so that none lives past
// kScreenHeight frames and the list keeps about one size once kScreenHeight frames have run (the
// create event runs those before the measured ones). Prints the bullets left, those removed and
// a sum of their places. Lua: table.remove and table.insert, its loop testing #list.
constexpr int32_t kScreenWidth = 320, kScreenHeight = 240, kBulletsFired = 8;

std::string BulletFrame() {
  static int s_Frames = 0;  // labels are unique in a source
  std::string id = std::to_string(++s_Frames), top = "bframe" + id, gone = "bgone" + id, fire = "bfire" + id;
  auto member = [](const char* name) { return std::string("    push.v local.b\n    push.v [struct].") + name + "\n"; };
  auto move = [&](const char* to, const char* by) {
    return member(to) + member(by) + "    add.v.v\n    push.v local.b\n    pop.v.v [struct]." + to + "\n";
  };
  auto outside = [&](const char* name, int32_t bound, const char* test) {
    return member(name) + "    push.i " + std::to_string(bound) + "\n    cmp.i.v " + test + "\n    bt " + gone + "\n";
  };
  std::string shot = kDraw + std::string("    push.v local.s\n    push.i ") + std::to_string(kScreenWidth) + "\n    mod.i.v\n"
                     "    pop.v.v local.x\n" + kDraw + "    push.v local.s\n    push.i 16\n    mod.i.v\n    push.i 8\n    sub.i.v\n"
                     "    pop.v.v local.dx\n" + kDraw + "    push.v local.s\n    push.i 8\n    mod.i.v\n    push.i 1\n    add.i.v\n"
                     "    pop.v.v local.dy\n    push.v local.dy\n    push.s \"dy\"\n    conv.s.v\n    push.v local.dx\n"
                     "    push.s \"dx\"\n    conv.s.v\n    push.d 0\n    conv.d.v\n    push.s \"y\"\n    conv.s.v\n    push.v local.x\n"
                     "    push.s \"x\"\n    conv.s.v\n    call @@NewObject@@ 8\n    push.v local.list\n    call array_push 2\n    popz.v\n";
  return "    push.d 0\n    conv.d.v\n    pop.v.v local.i\n" + top + ":\n    push.v local.i\n    push.v local.list\n"
         "    call array_length 1\n    cmp.v.v lt\n    bf " + fire + "\n    push.v local.i\n    conv.v.i\n    push.v local.list[]\n"
         "    pop.v.v local.b\n" + move("x", "dx") + move("y", "dy") + outside("x", 0, "lt") + outside("x", kScreenWidth, "ge") +
         outside("y", kScreenHeight, "ge") + "    push.v local.i\n    push.i 1\n    add.i.v\n    pop.v.v local.i\n    b " + top + "\n" +
         gone + ":\n    push.i 1\n    conv.i.v\n    push.v local.i\n    push.v local.list\n    call array_delete 3\n    popz.v\n"
         "    push.v local.removed\n    push.i 1\n    add.i.v\n    pop.v.v local.removed\n    b " + top + "\n" + fire + ":\n" +
         WhileLoop("k", kBulletsFired, shot);
}

std::string BulletsGame(int32_t n) {
  const char* length = "    push.v local.list\n    call array_length 1\n";
  std::string sum = WhileBelow("i", length,
                               "    push.v local.c\n    push.v local.i\n    conv.v.i\n    push.v local.list[]\n    push.v [struct].x\n"
                               "    add.v.v\n    push.v local.i\n    conv.v.i\n    push.v local.list[]\n    push.v [struct].y\n"
                               "    push.i 1000\n    mul.i.v\n    add.v.v\n    pop.v.v local.c\n");
  return std::string(kHead) + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n"
         "    push.d 0\n    conv.d.v\n    pop.v.v local.removed\n    push.d 0\n    conv.d.v\n    pop.v.v local.c\n"
         "    push.i 0\n    conv.i.v\n    call array_create 1\n    pop.v.v local.list\n" +
         WhileLoop("warm", kScreenHeight, BulletFrame()) + WhileLoop("frame", n, BulletFrame()) + sum + Print(length) +
         Print("    push.v local.removed\n") + Print("    push.v local.c\n") + kTail;
}

std::string BulletsLua(int32_t n) {
  std::string frame =
      "local i=1 while i<=#list do local b=list[i] b.x=b.x+b.dx b.y=b.y+b.dy "
      "if b.x<0 or b.x>=W or b.y>=H then remove(list,i) removed=removed+1 else i=i+1 end end "
      "for k=1," + std::to_string(kBulletsFired) + " do s=s*16807%2147483647 local x=s%W s=s*16807%2147483647 local dx=s%16-8 "
      "s=s*16807%2147483647 local dy=s%8+1 insert(list,{x=x,y=0,dx=dx,dy=dy}) end ";
  return "local remove,insert=table.remove,table.insert local W,H=" + std::to_string(kScreenWidth) + "," +
         std::to_string(kScreenHeight) + " local s,removed,c=1,0,0 local list={} "
         "for warm=1,H do " + frame + "end for f=1," + std::to_string(n) + " do " + frame + "end "
         "for i=1,#list do c=c+list[i].x+list[i].y*1000 end print(#list) print(removed) print(c)";
}

// A trie of structs, a node's children its members named by their letters, read and written
// with variable_struct_exists, variable_struct_get and variable_struct_set, a word's end marked by
// its member "word" (a step: one word of 3 to 8 letters a to h from the generator inserted, and
// another looked up). The letters are read with string_char_at. Prints the nodes and the words
// found. Lua: a node's children its fields, the letters read by string.sub.
const char* const kTrie = R"(.script trie_add args=2 start=body
    exit
body:
    push.v arg.argument0
    pop.v.v local.node
    push.v arg.argument1
    call string_length 1
    pop.v.v local.n
    push.d 0
    conv.d.v
    pop.v.v local.made
    push.d 1
    conv.d.v
    pop.v.v local.i
walk:
    push.v local.i
    push.v local.n
    cmp.v.v le
    bf mark
    push.v local.i
    push.v arg.argument1
    call string_char_at 2
    pop.v.v local.ch
    push.v local.ch
    push.v local.node
    call variable_struct_exists 2
    conv.v.b
    bf make
    push.v local.ch
    push.v local.node
    call variable_struct_get 2
    pop.v.v local.node
    b further
make:
    call @@NewObject@@ 0
    pop.v.v local.child
    push.v local.child
    push.v local.ch
    push.v local.node
    call variable_struct_set 3
    popz.v
    push.v local.child
    pop.v.v local.node
    push.v local.made
    push.i 1
    add.i.v
    pop.v.v local.made
further:
    push.v local.i
    push.i 1
    add.i.v
    pop.v.v local.i
    b walk
mark:
    push.i 1
    conv.i.v
    push.s "word"
    conv.s.v
    push.v local.node
    call variable_struct_set 3
    popz.v
    push.v local.made
    ret.v
.script trie_has args=2 start=body
    exit
body:
    push.v arg.argument0
    pop.v.v local.node
    push.v arg.argument1
    call string_length 1
    pop.v.v local.n
    push.d 1
    conv.d.v
    pop.v.v local.i
walk:
    push.v local.i
    push.v local.n
    cmp.v.v le
    bf whole
    push.v local.i
    push.v arg.argument1
    call string_char_at 2
    pop.v.v local.ch
    push.v local.ch
    push.v local.node
    call variable_struct_exists 2
    conv.v.b
    bf absent
    push.v local.ch
    push.v local.node
    call variable_struct_get 2
    pop.v.v local.node
    push.v local.i
    push.i 1
    add.i.v
    pop.v.v local.i
    b walk
whole:
    push.s "word"
    conv.s.v
    push.v local.node
    call variable_struct_exists 2
    conv.v.b
    bf absent
    push.i 1
    conv.i.v
    ret.v
absent:
    push.i 0
    conv.i.v
    ret.v
)";
constexpr int32_t kTrieLetters = 8;

// local.w = a word of 3 to 8 letters from the generator
std::string TrieWord() {
  return kDraw + std::string("    push.v local.s\n    push.i 6\n    mod.i.v\n    push.i 3\n    add.i.v\n    pop.v.v local.len\n"
                             "    push.s \"\"\n    conv.s.v\n    pop.v.v local.w\n") +
         WhileBelow("j", "    push.v local.len\n",
                    kDraw + std::string("    push.v local.w\n    push.v local.s\n    push.i ") + std::to_string(kTrieLetters) +
                        "\n    mod.i.v\n    conv.v.i\n    push.v local.letters[]\n    add.v.v\n    pop.v.v local.w\n");
}

std::string TrieGame(int32_t n) {
  std::string letters;
  for (int32_t k = 0; k < kTrieLetters; ++k)
    letters += "    push.s \"" + std::string(1, (char)('a' + k)) + "\"\n    conv.s.v\n    push.i " + std::to_string(k) +
               "\n    pop.v.v local.letters[]\n";
  std::string step = TrieWord() + "    push.v local.nodes\n    push.v local.w\n    push.v local.root\n    call trie_add 2\n"
                     "    add.v.v\n    pop.v.v local.nodes\n" + TrieWord() +
                     "    push.v local.found\n    push.v local.w\n    push.v local.root\n    call trie_has 2\n    add.v.v\n"
                     "    pop.v.v local.found\n";
  return std::string(kHead) + kTrie + ".object obj_main\n.event create\n    push.d 1\n    conv.d.v\n    pop.v.v local.s\n"
         "    push.d 1\n    conv.d.v\n    pop.v.v local.nodes\n    push.d 0\n    conv.d.v\n    pop.v.v local.found\n"
         "    call @@NewObject@@ 0\n    pop.v.v local.root\n" + letters + WhileLoop("i", n, step) +
         Print("    push.v local.nodes\n") + Print("    push.v local.found\n") + kTail;
}

std::string TrieLua(int32_t n) {
  return "local sub=string.sub local L={\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\"} local s=1 "
         "local function word() s=s*16807%2147483647 local len=s%6+3 local w=\"\" "
         "for j=1,len do s=s*16807%2147483647 w=w..L[s%" + std::to_string(kTrieLetters) + "+1] end return w end "
         "local function add(root,w) local node,made=root,0 for i=1,#w do local ch=sub(w,i,i) local nx=node[ch] "
         "if nx==nil then nx={} node[ch]=nx made=made+1 end node=nx end node.word=1 return made end "
         "local function has(root,w) local node=root for i=1,#w do node=node[sub(w,i,i)] if node==nil then return 0 end end "
         "if node.word~=nil then return 1 end return 0 end "
         "local root={} local nodes,found=1,0 for i=1," + std::to_string(n) +
         " do nodes=nodes+add(root,word()) found=found+has(root,word()) end print(nodes) print(found)";
}

const Phase kBuiltinCallPhases[] = {
    {"base64_20000_groups_buffer_read_write", 20000, Base64Game, Base64Lua},
    {"base64_40000_groups_buffer_read_write", 40000, Base64Game, Base64Lua},
    {"bullets_100_frames_array_push_delete", 100, BulletsGame, BulletsLua},
    {"bullets_200_frames_array_push_delete", 200, BulletsGame, BulletsLua},
    {"trie_10000_words_variable_struct", 10000, TrieGame, TrieLua},
    {"trie_20000_words_variable_struct", 20000, TrieGame, TrieLua},
};

// --- fresh game shapes ---------------------------------------------------------------------------
// Particles in parallel global arrays under gravity, bouncing off the walls, their speed capped
// by sqrt, colliding pairwise (a step: a frame of 32 particles); value noise by floor, lerp and
// a hashing script, two octaves (a step: a sample); a command text tokenized by string_char_at,
// ord and string_copy, its numbers read by real (a step: a command); sprite animation state
// machines in structs, each updated by its method through a switch (a step: a frame of 400);
// timed events in two ds_lists fired into a ds_queue that schedules the next ones (a step: a
// tick); a broad phase through a spatial hash in a ds_map of numeric keys chaining objects
// through an array (a step: a frame of 96 objects); an inventory of parallel arrays kept in
// order by insertion through a comparator script (a step: one item replaced and moved to its
// place); a maze carved by a backtracker on a ds_stack (a step: a cell).

std::string PushOf(const std::string& var) { return "    push.v " + var + "\n"; }
std::string PopTo(const std::string& var) { return "    pop.v.v " + var + "\n"; }
std::string IntOf(int64_t k) { return "    push.i " + std::to_string(k) + "\n"; }
std::string Op(const std::string& instruction) { return "    " + instruction + "\n"; }
// local.<var> = k
std::string SetTo(const std::string& var, int64_t k) { return IntOf(k) + "    pop.v.i " + var + "\n"; }
// <array>[local.<index>] pushed, and the value on the stack stored there
std::string ElementOf(const std::string& array, const std::string& index) {
  return "    push.v local." + index + "\n    conv.v.i\n    push.v " + array + "[]\n";
}
std::string StoreElement(const std::string& array, const std::string& index) {
  return "    push.v local." + index + "\n    conv.v.i\n    pop.v.v " + array + "[]\n";
}
// local.<var> += <the value pushed by add>
std::string AddTo(const std::string& var, const std::string& add) {
  return PushOf(var) + add + Op("add.v.v") + PopTo(var);
}
// local.<var> += k
std::string AddInt(const std::string& var, int64_t k) { return PushOf(var) + IntOf(k) + Op("add.i.v") + PopTo(var); }
// local.s, the generator, to its next number
const char* const kNextRandom = "    push.v local.s\n    push.i 16807\n    mul.i.v\n    push.i 2147483647\n    mod.i.v\n    pop.v.v local.s\n";
// the Lua side's generator step
const char* const kLuaNext = "s=s*16807%2147483647 ";

// A loop over local counter from the value first pushes while it is below limit
std::string ForLoop(const std::string& counter, const std::string& first, int32_t limit, const std::string& body) {
  static int s_Loops = 0;  // labels are unique in a source
  std::string c = "local." + counter, label = "for" + std::to_string(++s_Loops), top = label + "_top", done = label + "_done";
  return first + "    pop.v.v " + c + "\n" + top + ":\n    push.v " + c + "\n" + IntOf(limit) + "    cmp.i.v lt\n    bf " + done + "\n" +
         body + "    push.v " + c + "\n    push.i 1\n    add.i.v\n    pop.v.v " + c + "\n    b " + top + "\n" + done + ":\n";
}

std::string ObjectEvent() { return std::string(kHead) + ".object obj_main\n.event create\n"; }

// --- particles

constexpr int32_t kParticles = 32, kParticleWidth = 320, kParticleHeight = 240;

// global.<a>[local.i]
std::string Particle(const std::string& a) { return ElementOf("global." + a, "i"); }

std::string ParticlesGame(int32_t n) {
  std::string W = std::to_string(kParticleWidth), H = std::to_string(kParticleHeight);
  auto random = [](const std::string& array, const std::string& mod, int32_t minus) {
    return std::string(kNextRandom) + "    push.v local.s\n    push.i " + mod + "\n    mod.i.v\n" +
           (minus ? IntOf(minus) + Op("sub.i.v") : "") + StoreElement("global." + array, "i");
  };
  std::string make = WhileLoop("i", kParticles, random("px", W, 0) + random("py", H, 0) + random("vx", "7", 3) + random("vy", "7", 3));
  // each particle: gravity, motion, the walls, the speed capped
  auto flip = [](const std::string& v) { return Particle(v) + Op("neg.v") + StoreElement("global." + v, "i"); };
  std::string move =
      Particle("vy") + "    push.d 0.25\n    add.d.v\n" + StoreElement("global.vy", "i") +
      Particle("px") + Particle("vx") + Op("add.v.v") + StoreElement("global.px", "i") +
      Particle("py") + Particle("vy") + Op("add.v.v") + StoreElement("global.py", "i") +
      Particle("px") + IntOf(0) + "    cmp.i.v lt\n    bf left_ok\n" + flip("px") + flip("vx") + "left_ok:\n" +
      Particle("px") + IntOf(kParticleWidth) + "    cmp.i.v gt\n    bf right_ok\n" + IntOf(2 * kParticleWidth) + Particle("px") +
      Op("sub.v.i") + StoreElement("global.px", "i") + flip("vx") + "right_ok:\n" +
      Particle("py") + IntOf(kParticleHeight) + "    cmp.i.v gt\n    bf floor_ok\n" + IntOf(2 * kParticleHeight) + Particle("py") +
      Op("sub.v.i") + StoreElement("global.py", "i") + Particle("vy") + Op("neg.v") + "    push.d 0.5\n    mul.d.v\n" +
      StoreElement("global.vy", "i") + "floor_ok:\n" +
      Particle("vy") + Particle("vy") + Op("mul.v.v") + Particle("vx") + Particle("vx") + Op("mul.v.v") + Op("add.v.v") +
      "    call sqrt 1\n    pop.v.v local.sp\n    push.v local.sp\n    push.i 6\n    cmp.i.v gt\n    bf slow_ok\n" +
      Particle("vx") + IntOf(6) + Op("mul.i.v") + PushOf("local.sp") + Op("div.v.v") + StoreElement("global.vx", "i") +
      Particle("vy") + IntOf(6) + Op("mul.i.v") + PushOf("local.sp") + Op("div.v.v") + StoreElement("global.vy", "i") + "slow_ok:\n";
  // each pair: closer than 8, the pair counted and the velocities exchanged
  auto exchange = [](const std::string& v) {
    return Particle(v) + PopTo("local.t") + ElementOf("global." + v, "j") + StoreElement("global." + v, "i") + PushOf("local.t") +
           StoreElement("global." + v, "j");
  };
  std::string pair = ElementOf("global.px", "j") + PushOf("local.xi") + Op("sub.v.v") + PopTo("local.dx") +
                     ElementOf("global.py", "j") + PushOf("local.yi") + Op("sub.v.v") + PopTo("local.dy") +
                     PushOf("local.dx") + PushOf("local.dx") + Op("mul.v.v") + PushOf("local.dy") + PushOf("local.dy") +
                     Op("mul.v.v") + Op("add.v.v") + IntOf(64) + "    cmp.i.v lt\n    bf apart\n" +
                     AddInt("local.hits", 1) + exchange("vx") + exchange("vy") + "apart:\n";
  std::string collide = WhileLoop("i", kParticles, Particle("px") + PopTo("local.xi") + Particle("py") + PopTo("local.yi") +
                                                       ForLoop("j", PushOf("local.i") + IntOf(1) + Op("add.i.v"),
                                                               kParticles, pair));
  std::string sums = WhileLoop("i", kParticles, AddTo("local.sx", Particle("px")) + AddTo("local.sy", Particle("py")));
  return ObjectEvent() + SetTo("local.s", 1) + SetTo("local.hits", 0) + SetTo("local.sx", 0) + SetTo("local.sy", 0) + make +
         WhileLoop("frame", n, WhileLoop("i", kParticles, move) + collide) + sums + Print("    push.v local.hits\n") +
         Print("    push.v local.sx\n    call floor 1\n") + Print("    push.v local.sy\n    call floor 1\n") + kTail;
}

std::string ParticlesLua(int32_t n) {
  return "local K,W,H=" + std::to_string(kParticles) + "," + std::to_string(kParticleWidth) + "," + std::to_string(kParticleHeight) +
         " local sqrt,floor=math.sqrt,math.floor local px,py,vx,vy={},{},{},{} local s=1 "
         "for i=1,K do " + kLuaNext + "px[i]=s%W " + kLuaNext + "py[i]=s%H " + kLuaNext + "vx[i]=s%7-3 " + kLuaNext + "vy[i]=s%7-3 end "
         "local hits=0 for frame=1," + std::to_string(n) + " do "
         "for i=1,K do vy[i]=vy[i]+0.25 px[i]=px[i]+vx[i] py[i]=py[i]+vy[i] "
         "if px[i]<0 then px[i]=-px[i] vx[i]=-vx[i] end "
         "if px[i]>W then px[i]=2*W-px[i] vx[i]=-vx[i] end "
         "if py[i]>H then py[i]=2*H-py[i] vy[i]=-vy[i]*0.5 end "
         "local sp=sqrt(vy[i]*vy[i]+vx[i]*vx[i]) if sp>6 then vx[i]=vx[i]*6/sp vy[i]=vy[i]*6/sp end end "
         "for i=1,K do local xi,yi=px[i],py[i] for j=i+1,K do local dx,dy=px[j]-xi,py[j]-yi if dx*dx+dy*dy<64 then hits=hits+1 "
         "vx[i],vx[j]=vx[j],vx[i] vy[i],vy[j]=vy[j],vy[i] end end end end "
         "local sx,sy=0,0 for i=1,K do sx=sx+px[i] sy=sy+py[i] end print(hits) print(floor(sx)) print(floor(sy))";
}

// --- value noise

constexpr int32_t kNoiseColumns = 64;

// hash(ix, iy) in [0, 1) from the lattice point; noise(x, y) the smoothed blend of the hashes of
// the four corners around (x, y)
const char* const kNoise = R"(.script hash args=2 start=body
    exit
body:
    push.v arg.argument0
    push.i 1619
    mul.i.v
    push.v arg.argument1
    push.i 31337
    mul.i.v
    add.v.v
    push.i 1000003
    mod.i.v
    pop.v.v local.h
    push.v local.h
    push.v local.h
    mul.v.v
    push.i 1000003
    mod.i.v
    push.i 1000003
    div.i.v
    ret.v
.script noise args=2 start=body
    exit
body:
    push.v arg.argument0
    call floor 1
    pop.v.v local.ix
    push.v arg.argument1
    call floor 1
    pop.v.v local.iy
    push.v arg.argument0
    push.v local.ix
    sub.v.v
    pop.v.v local.fx
    push.v arg.argument1
    push.v local.iy
    sub.v.v
    pop.v.v local.fy
    push.v local.fx
    push.v local.fx
    mul.v.v
    push.i 3
    push.i 2
    push.v local.fx
    mul.v.i
    sub.v.i
    mul.v.v
    pop.v.v local.sx
    push.v local.fy
    push.v local.fy
    mul.v.v
    push.i 3
    push.i 2
    push.v local.fy
    mul.v.i
    sub.v.i
    mul.v.v
    pop.v.v local.sy
    push.v local.sy
    push.v local.sx
    push.v local.iy
    push.i 1
    add.i.v
    push.v local.ix
    push.i 1
    add.i.v
    call hash 2
    push.v local.iy
    push.i 1
    add.i.v
    push.v local.ix
    call hash 2
    call lerp 3
    push.v local.sx
    push.v local.iy
    push.v local.ix
    push.i 1
    add.i.v
    call hash 2
    push.v local.iy
    push.v local.ix
    call hash 2
    call lerp 3
    call lerp 3
    ret.v
)";

// noise(<local.x, local.y times scale>)
std::string NoiseAt(const char* scale) {
  return std::string("    push.v local.y\n    push.d ") + scale + "\n    mul.d.v\n    push.v local.x\n    push.d " + scale +
         "\n    mul.d.v\n    call noise 2\n";
}

std::string NoiseGame(int32_t n) {
  std::string sample = NoiseAt("0.0625") + NoiseAt("0.125") + "    push.d 0.5\n    mul.d.v\n    add.v.v\n    pop.v.v local.v\n" +
                       AddTo("local.c", "    push.v local.v\n    push.i 1000\n    mul.i.v\n    call floor 1\n");
  return std::string(kHead) + kNoise + ".object obj_main\n.event create\n" + SetTo("local.c", 0) + SetTo("local.v", 0) +
         WhileLoop("y", n / kNoiseColumns, WhileLoop("x", kNoiseColumns, sample)) + Print("    push.v local.c\n") +
         Print("    push.v local.v\n    push.i 1000000\n    mul.i.v\n    call floor 1\n") + kTail;
}

std::string NoiseLua(int32_t n) {
  return "local floor=math.floor "
         "local function hash(ix,iy) local h=(ix*1619+iy*31337)%1000003 return h*h%1000003/1000003 end "
         "local function lerp(a,b,t) return t*(b-a)+a end "
         "local function noise(x,y) local ix,iy=floor(x),floor(y) local fx,fy=x-ix,y-iy "
         "local sx,sy=fx*fx*(3-2*fx),fy*fy*(3-2*fy) "
         "return lerp(lerp(hash(ix,iy),hash(ix+1,iy),sx),lerp(hash(ix,iy+1),hash(ix+1,iy+1),sx),sy) end "
         "local c,v=0,0 for y=0," + std::to_string(n / kNoiseColumns - 1) + " do for x=0," + std::to_string(kNoiseColumns - 1) +
         " do v=noise(x*0.0625,y*0.0625)+noise(x*0.125,y*0.125)*0.5 c=c+floor(v*1000) end end print(c) print(floor(v*1000000))";
}

// --- a command parser

const char* const kCommands = "move 12 7;jump;say hello;wait 30;move -3 4;say goodbye friend;wait 5;jump;";
constexpr int32_t kCommandCount = 8;

// local.c = ord(string_char_at(local.text, local.pos))
const char* const kReadChar = "    push.v local.pos\n    push.v local.text\n    call string_char_at 2\n    call ord 1\n    pop.v.v local.c\n";

// a token: local.pos on to the next blank or ';', string_copy from local.start pushed
std::string Token(const std::string& label) {
  return label + ":\n" + kReadChar + "    push.v local.c\n    push.i 32\n    cmp.i.v eq\n    bt " + label + "_end\n"
         "    push.v local.c\n    push.i 59\n    cmp.i.v eq\n    bt " + label + "_end\n" + AddInt("local.pos", 1) +
         "    b " + label + "\n" + label + "_end:\n    push.v local.pos\n    push.v local.start\n    sub.v.v\n"
         "    push.v local.start\n    push.v local.text\n    call string_copy 3\n";
}

// if (local.cmd == name) { body; continue }
std::string Command(const std::string& name, const std::string& body) {
  return "    push.v local.cmd\n    push.s \"" + name + "\"\n    cmp.s.v eq\n    bf not_" + name + "\n" + body + "    b top\nnot_" +
         name + ":\n";
}

std::string CommandParserGame(int32_t n) {
  auto real = [](int32_t k) { return IntOf(k) + "    push.v local.a[]\n    call real 1\n"; };
  return ObjectEvent() + IntOf(n / kCommandCount) + "    conv.i.v\n    push.s \"" + kCommands +
         "\"\n    conv.s.v\n    call string_repeat 2\n    pop.v.v local.text\n    push.v local.text\n    call string_length 1\n"
         "    pop.v.v local.len\n" + SetTo("local.x", 0) + SetTo("local.y", 0) + SetTo("local.jumps", 0) + SetTo("local.chars", 0) +
         SetTo("local.t", 0) + SetTo("local.pos", 1) +
         "top:\n    push.v local.pos\n    push.v local.len\n    cmp.v.v le\n    bf done\n    push.v local.pos\n    pop.v.v local.start\n" +
         Token("word") + "    pop.v.v local.cmd\n" + SetTo("local.argc", 0) +
         "args:\n    push.v local.c\n    push.i 32\n    cmp.i.v eq\n    bf args_end\n" + AddInt("local.pos", 1) +
         "    push.v local.pos\n    pop.v.v local.start\n" + Token("arg") + StoreElement("local.a", "argc") +
         AddInt("local.argc", 1) + "    b args\nargs_end:\n" + AddInt("local.pos", 1) +
         Command("move", AddTo("local.x", real(0)) + AddTo("local.y", real(1))) + Command("jump", AddInt("local.jumps", 1)) +
         Command("say", AddTo("local.chars", "    push.i 0\n    push.v local.a[]\n    call string_length 1\n")) +
         Command("wait", AddTo("local.t", real(0))) + "    b top\ndone:\n" + Print("    push.v local.x\n") +
         Print("    push.v local.y\n") + Print("    push.v local.jumps\n") + Print("    push.v local.chars\n") +
         Print("    push.v local.t\n") + kTail;
}

std::string CommandParserLua(int32_t n) {
  return std::string("local byte,sub=string.byte,string.sub local text=string.rep(\"") + kCommands + "\"," +
         std::to_string(n / kCommandCount) + ") local len=#text "
         "local x,y,jumps,chars,t,pos=0,0,0,0,0,1 local a={} "
         "while pos<=len do local start=pos local c=byte(text,pos) while c~=32 and c~=59 do pos=pos+1 c=byte(text,pos) end "
         "local cmd=sub(text,start,pos-1) local argc=0 "
         "while c==32 do pos=pos+1 start=pos c=byte(text,pos) while c~=32 and c~=59 do pos=pos+1 c=byte(text,pos) end "
         "argc=argc+1 a[argc]=sub(text,start,pos-1) end pos=pos+1 "
         "if cmd==\"move\" then x=x+tonumber(a[1]) y=y+tonumber(a[2]) elseif cmd==\"jump\" then jumps=jumps+1 "
         "elseif cmd==\"say\" then chars=chars+#a[1] elseif cmd==\"wait\" then t=t+tonumber(a[1]) end end "
         "print(x) print(y) print(jumps) print(chars) print(t)";
}

// --- sprite animation state machines

constexpr int32_t kSprites = 400;

// update(): the frame advanced every self.speed ticks; idle (0) turns to walking after 4
// frames, walking (1) moves by vx and turns to attacking (2) at the edges or back to idle after
// 6 frames, attacking counts a hit after 3 frames and goes idle
const char* const kAnimate = R"(.script update args=0 start=body
    exit
body:
    push.v self.timer
    push.i 1
    add.i.v
    pop.v.v self.timer
    push.v self.timer
    push.v self.speed
    cmp.v.v ge
    bf states
    push.i 0
    pop.v.i self.timer
    push.v self.frame
    push.i 1
    add.i.v
    pop.v.v self.frame
states:
    push.v self.state
    dup.v 0
    push.i 0
    cmp.i.v eq
    bt idle
    dup.v 0
    push.i 1
    cmp.i.v eq
    bt walk
    dup.v 0
    push.i 2
    cmp.i.v eq
    bt attack
    b end
idle:
    push.v self.frame
    push.i 4
    cmp.i.v ge
    bf end
    push.i 0
    pop.v.i self.frame
    push.i 1
    pop.v.i self.state
    b end
walk:
    push.v self.x
    push.v self.vx
    add.v.v
    pop.v.v self.x
    push.v self.x
    push.i 0
    cmp.i.v le
    bt turn
    push.v self.x
    push.i 200
    cmp.i.v ge
    bt turn
    push.v self.frame
    push.i 6
    cmp.i.v ge
    bf end
    push.i 0
    pop.v.i self.frame
    push.i 0
    pop.v.i self.state
    b end
turn:
    push.v self.vx
    neg.v
    pop.v.v self.vx
    push.i 2
    pop.v.i self.state
    push.i 0
    pop.v.i self.frame
    b end
attack:
    push.v self.frame
    push.i 3
    cmp.i.v ge
    bf end
    push.i 0
    pop.v.i self.frame
    push.i 0
    pop.v.i self.state
    push.v self.hits
    push.i 1
    add.i.v
    pop.v.v self.hits
end:
    popz.v
    exit
)";

std::string SpritesGame(int32_t n) {
  // {state: i mod 3, speed: i mod 3 + 1, timer: 0, frame: 0, x: i mod 200 + 1, vx: (i mod 2) * 2 - 1, hits: 0, update}
  auto member = [](const std::string& name, const std::string& value) { return value + "    push.s \"" + name + "\"\n    conv.s.v\n"; };
  auto mod = [](int32_t k, int32_t times, int32_t plus) {
    return "    push.v local.i\n" + IntOf(k) + Op("mod.i.v") + IntOf(times) + Op("mul.i.v") + IntOf(plus) + Op("add.i.v");
  };
  std::string make = WhileLoop("i", kSprites,
                               member("update", PushOf("local.update")) + member("hits", IntOf(0) + Op("conv.i.v")) +
                                   member("vx", mod(2, 2, -1)) + member("x", mod(200, 1, 1)) + member("frame", IntOf(0) + Op("conv.i.v")) +
                                   member("timer", IntOf(0) + Op("conv.i.v")) + member("speed", mod(3, 1, 1)) +
                                   member("state", mod(3, 1, 0)) + "    call @@NewObject@@ 16\n" + StoreElement("local.all", "i"));
  const char* sprite = "    push.v local.i\n    conv.v.i\n    push.v local.all[]\n    pop.v.v local.e\n";
  std::string frame = WhileLoop("i", kSprites, std::string(sprite) + "    push.v local.e\n    dup.v 0\n    push.v [struct].update\n"
                                                                    "    callv 0\n    popz.v\n");
  auto sum = [](const std::string& member) { return "    push.v local.e\n    push.v [struct]." + member + "\n"; };
  std::string sums = WhileLoop("i", kSprites, std::string(sprite) + AddTo("local.sx", sum("x")) + AddTo("local.sh", sum("hits")) +
                                                  AddTo("local.sf", sum("state") + IntOf(10) + Op("mul.i.v") + sum("frame") + Op("add.v.v")));
  return std::string(kHead) + kAnimate + ".object obj_main\n.event create\n    push.i 100000\n    conv.i.v\n"
         "    call @@script_ref@@ 1\n    pop.v.v local.update\n" + SetTo("local.sx", 0) + SetTo("local.sh", 0) + SetTo("local.sf", 0) +
         make + WhileLoop("frame", n, frame) + sums + Print("    push.v local.sx\n") + Print("    push.v local.sh\n") +
         Print("    push.v local.sf\n") + kTail;
}

std::string SpritesLua(int32_t n) {
  return "local K=" + std::to_string(kSprites) +
         " local function update(self) self.timer=self.timer+1 if self.timer>=self.speed then self.timer=0 self.frame=self.frame+1 end "
         "local st=self.state "
         "if st==0 then if self.frame>=4 then self.frame=0 self.state=1 end "
         "elseif st==1 then self.x=self.x+self.vx if self.x<=0 or self.x>=200 then self.vx=-self.vx self.state=2 self.frame=0 "
         "elseif self.frame>=6 then self.frame=0 self.state=0 end "
         "elseif st==2 then if self.frame>=3 then self.frame=0 self.state=0 self.hits=self.hits+1 end end end "
         "local all={} for i=0,K-1 do all[i+1]={state=i%3,speed=i%3+1,timer=0,frame=0,x=i%200+1,vx=(i%2)*2-1,hits=0,update=update} end "
         "for frame=1," + std::to_string(n) + " do for i=1,K do local e=all[i] e:update() end end "
         "local sx,sh,sf=0,0,0 for i=1,K do local e=all[i] sx=sx+e.x sh=sh+e.hits sf=sf+e.state*10+e.frame end "
         "print(sx) print(sh) print(sf)";
}

// --- timed events

constexpr int32_t kTimedEvents = 64;

std::string TimedEventsGame(int32_t n) {
  std::string make = WhileLoop("i", kTimedEvents,
                               std::string(kNextRandom) + "    push.v local.s\n    push.i 16\n    mod.i.v\n    push.v local.times\n"
                               "    call ds_list_add 2\n    popz.v\n" + kNextRandom + "    push.v local.s\n    push.i 5\n    mod.i.v\n"
                               "    push.v local.kinds\n    call ds_list_add 2\n    popz.v\n");
  // the events due by tick t fired into the queue, each taken from both lists
  std::string tick = SetTo("local.i", 0) +
                     "scan:\n    push.v local.i\n    push.v local.times\n    call ds_list_size 1\n    cmp.v.v lt\n    bf scan_done\n"
                     "    push.v local.i\n    push.v local.times\n    call ds_list_find_value 2\n    push.v local.t\n    cmp.v.v le\n"
                     "    bf later\n    push.v local.i\n    push.v local.kinds\n    call ds_list_find_value 2\n    push.v local.q\n"
                     "    call ds_queue_enqueue 2\n    popz.v\n    push.v local.i\n    push.v local.times\n    call ds_list_delete 2\n"
                     "    popz.v\n    push.v local.i\n    push.v local.kinds\n    call ds_list_delete 2\n    popz.v\n    b scan\n"
                     "later:\n" + AddInt("local.i", 1) + "    b scan\nscan_done:\n"
                     // each fired event counted, folded and followed by the next of its kind
                     "drain:\n    push.v local.q\n    call ds_queue_size 1\n    push.i 0\n    cmp.i.v gt\n    bf drain_done\n"
                     "    push.v local.q\n    call ds_queue_dequeue 1\n    pop.v.v local.k\n" +
                     ElementOf("local.counts", "k") + IntOf(1) + Op("add.i.v") + StoreElement("local.counts", "k") +
                     "    push.v local.f\n    push.i 7\n    mul.i.v\n    push.v local.k\n    add.v.v\n    push.i 1000003\n    mod.i.v\n"
                     "    pop.v.v local.f\n    push.v local.t\n    push.i 1\n    add.i.v\n    push.v local.k\n    push.i 7\n"
                     "    mul.i.v\n    push.v local.t\n    add.v.v\n    push.i 13\n    mod.i.v\n    add.v.v\n    push.v local.times\n"
                     "    call ds_list_add 2\n    popz.v\n    push.v local.k\n    push.v local.t\n    add.v.v\n    push.i 5\n"
                     "    mod.i.v\n    push.v local.kinds\n    call ds_list_add 2\n    popz.v\n    b drain\ndrain_done:\n";
  return ObjectEvent() + SetTo("local.s", 1) + SetTo("local.f", 0) +
         "    call ds_list_create 0\n    pop.v.v local.times\n    call ds_list_create 0\n    pop.v.v local.kinds\n"
         "    call ds_queue_create 0\n    pop.v.v local.q\n" +
         WhileLoop("k", 5, "    push.i 0\n    conv.i.v\n" + StoreElement("local.counts", "k")) + make + WhileLoop("t", n, tick) +
         Print("    push.v local.f\n") + Print("    push.i 0\n    push.v local.counts[]\n") +
         Print("    push.i 4\n    push.v local.counts[]\n") + Print("    push.v local.times\n    call ds_list_size 1\n") + kTail;
}

std::string TimedEventsLua(int32_t n) {
  return "local K=" + std::to_string(kTimedEvents) + " local s=1 local times,kinds={},{} "
         "for i=1,K do " + kLuaNext + "times[i]=s%16 " + kLuaNext + "kinds[i]=s%5 end "
         "local remove=table.remove local q,qh,qt={},1,1 local counts={0,0,0,0,0} local f=0 "
         "for t=0," + std::to_string(n - 1) + " do "
         "local i=1 while i<=#times do if times[i]<=t then q[qt]=kinds[i] qt=qt+1 remove(times,i) remove(kinds,i) else i=i+1 end end "
         "while qt>qh do local k=q[qh] q[qh]=nil qh=qh+1 counts[k+1]=counts[k+1]+1 f=(f*7+k)%1000003 "
         "times[#times+1]=t+1+(k*7+t)%13 kinds[#kinds+1]=(k+t)%5 end end "
         "print(f) print(counts[1]) print(counts[5]) print(#times)";
}

// --- a spatial hash

constexpr int32_t kHashed = 96;

// local.key = floor(local.<x> / 32) * 100 + floor(local.<y> / 32)
std::string CellKey(const std::string& x, const std::string& y) {
  return x + "    push.i 32\n    div.i.v\n    call floor 1\n    push.i 100\n    mul.i.v\n" + y +
         "    push.i 32\n    div.i.v\n    call floor 1\n    add.v.v\n    pop.v.v local.key\n";
}

std::string SpatialHashGame(int32_t n) {
  auto random = [](const std::string& array, int32_t mod, int32_t minus) {
    return std::string(kNextRandom) + "    push.v local.s\n" + IntOf(mod) + Op("mod.i.v") + (minus ? IntOf(minus) + Op("sub.i.v") : "") +
           StoreElement("local." + array, "i");
  };
  std::string make = WhileLoop("i", kHashed, random("px", 512, 0) + random("py", 512, 0) + random("vx", 7, 3) + random("vy", 7, 3));
  auto wrap = [](const std::string& p, const std::string& v) {
    return ElementOf("local." + p, "i") + ElementOf("local." + v, "i") + Op("add.v.v") + IntOf(512) + Op("add.i.v") + IntOf(512) +
           Op("mod.i.v") + StoreElement("local." + p, "i");
  };
  // each object moved and put at the head of its cell's chain
  std::string insert = wrap("px", "vx") + wrap("py", "vy") + CellKey(ElementOf("local.px", "i"), ElementOf("local.py", "i")) +
                       "    push.v local.key\n    push.v local.m\n    call ds_map_find_value 2\n    pop.v.v local.h\n"
                       "    push.v local.h\n    push.v builtin.undefined\n    cmp.v.v eq\n    bf chained\n    push.i -1\n"
                       "    conv.i.v\n    pop.v.v local.h\nchained:\n    push.v local.h\n" + StoreElement("local.nxt", "i") +
                       "    push.v local.i\n    push.v local.key\n    push.v local.m\n    call ds_map_set 3\n    popz.v\n";
  // the chains of the 3 x 3 cells around each object walked, the pairs within 16 counted once
  std::string near = [] {
    std::string close = ElementOf("local.px", "j") + ElementOf("local.px", "i") + Op("sub.v.v") + "    call abs 1\n    push.i 16\n"
                        "    cmp.i.v lt\n    bf walk_next\n" + ElementOf("local.py", "j") + ElementOf("local.py", "i") + Op("sub.v.v") +
                        "    call abs 1\n    push.i 16\n    cmp.i.v lt\n    bf walk_next\n" + AddInt("local.pairs", 1);
    return "    push.v local.cx\n    push.v local.a\n    add.v.v\n    push.i 1\n    sub.i.v\n    push.i 100\n    mul.i.v\n"
           "    push.v local.cy\n    add.v.v\n    push.v local.b\n    add.v.v\n    push.i 1\n    sub.i.v\n    push.v local.m\n"
           "    call ds_map_find_value 2\n    pop.v.v local.j\n    push.v local.j\n    push.v builtin.undefined\n    cmp.v.v eq\n"
           "    bt walk_done\nwalk:\n    push.v local.j\n    push.i 0\n    cmp.i.v lt\n    bt walk_done\n"
           "    push.v local.j\n    push.v local.i\n    cmp.v.v gt\n    bf walk_next\n" + close +
           "walk_next:\n" + ElementOf("local.nxt", "j") + "    pop.v.v local.j\n    b walk\nwalk_done:\n";
  }();
  std::string query = ElementOf("local.px", "i") + "    push.i 32\n    div.i.v\n    call floor 1\n    pop.v.v local.cx\n" +
                      ElementOf("local.py", "i") + "    push.i 32\n    div.i.v\n    call floor 1\n    pop.v.v local.cy\n" +
                      WhileLoop("a", 3, WhileLoop("b", 3, near));
  std::string frame = "    push.v local.m\n    call ds_map_clear 1\n    popz.v\n" + WhileLoop("i", kHashed, insert) + WhileLoop("i", kHashed, query);
  std::string sums = WhileLoop("i", kHashed, AddTo("local.sx", ElementOf("local.px", "i")) + AddTo("local.sx", ElementOf("local.py", "i")));
  return ObjectEvent() + SetTo("local.s", 1) + SetTo("local.pairs", 0) + SetTo("local.sx", 0) +
         "    call ds_map_create 0\n    pop.v.v local.m\n" + make + WhileLoop("frame", n, frame) + sums +
         Print("    push.v local.pairs\n") + Print("    push.v local.sx\n") + kTail;
}

std::string SpatialHashLua(int32_t n) {
  return "local K=" + std::to_string(kHashed) + " local abs=math.abs local px,py,vx,vy,nxt={},{},{},{},{} local s=1 "
         "for i=1,K do " + kLuaNext + "px[i]=s%512 " + kLuaNext + "py[i]=s%512 " + kLuaNext + "vx[i]=s%7-3 " + kLuaNext + "vy[i]=s%7-3 end "
         "local pairs=0 for frame=1," + std::to_string(n) + " do local m={} "
         "for i=1,K do px[i]=(px[i]+vx[i]+512)%512 py[i]=(py[i]+vy[i]+512)%512 local key=px[i]//32*100+py[i]//32 "
         "nxt[i]=m[key] or 0 m[key]=i end "
         "for i=1,K do local cx,cy=px[i]//32,py[i]//32 for a=-1,1 do for b=-1,1 do local j=m[(cx+a)*100+cy+b] "
         "while j and j>0 do if j>i and abs(px[j]-px[i])<16 and abs(py[j]-py[i])<16 then pairs=pairs+1 end j=nxt[j] end "
         "end end end end local sx=0 for i=1,K do sx=sx+px[i]+py[i] end print(pairs) print(sx)";
}

// --- an inventory kept in order

constexpr int32_t kInventory = 100;

// cmp(a, b): by kind, then the greater value first, then by id; swap(a, b): both items'
// members exchanged
const char* const kInventoryScripts = R"(.script cmp args=2 start=body
    exit
body:
    push.v arg.argument0
    conv.v.i
    push.v global.kind[]
    push.v arg.argument1
    conv.v.i
    push.v global.kind[]
    cmp.v.v ne
    bf same_kind
    push.v arg.argument0
    conv.v.i
    push.v global.kind[]
    push.v arg.argument1
    conv.v.i
    push.v global.kind[]
    sub.v.v
    ret.v
same_kind:
    push.v arg.argument0
    conv.v.i
    push.v global.val[]
    push.v arg.argument1
    conv.v.i
    push.v global.val[]
    cmp.v.v ne
    bf same_value
    push.v arg.argument1
    conv.v.i
    push.v global.val[]
    push.v arg.argument0
    conv.v.i
    push.v global.val[]
    sub.v.v
    ret.v
same_value:
    push.v arg.argument0
    conv.v.i
    push.v global.id[]
    push.v arg.argument1
    conv.v.i
    push.v global.id[]
    sub.v.v
    ret.v
.script swap args=2 start=body
    exit
body:
)";

// the two items' <member> exchanged through local.t
std::string SwapMember(const std::string& member) {
  std::string at0 = "    push.v arg.argument0\n    conv.v.i\n", at1 = "    push.v arg.argument1\n    conv.v.i\n";
  std::string array = "global." + member + "[]\n";
  return at0 + "    push.v " + array + "    pop.v.v local.t\n" + at1 + "    push.v " + array + at0 + "    pop.v.v " + array +
         "    push.v local.t\n" + at1 + "    pop.v.v " + array;
}

// while (<test of local.j> && cmp(<a>, <b>) > 0) { swap(<a>, <b>); local.j += by }
std::string Bubble(const std::string& label, const std::string& test, const std::string& a, const std::string& b, int32_t by) {
  return label + ":\n" + test + "    bf " + label + "_done\n" + b + a + "    call cmp 2\n    push.i 0\n    cmp.i.v gt\n    bf " + label +
         "_done\n" + b + a + "    call swap 2\n    popz.v\n" + AddInt("local.j", by) + "    b " + label + "\n" + label + "_done:\n";
}

std::string InventoryGame(int32_t n) {
  std::string K = std::to_string(kInventory);
  auto random = [](const std::string& array, int32_t mod, const std::string& at) {
    return std::string(kNextRandom) + "    push.v local.s\n" + IntOf(mod) + Op("mod.i.v") + StoreElement("global." + array, at);
  };
  std::string scripts = std::string(kInventoryScripts) + SwapMember("id") + SwapMember("kind") + SwapMember("val") + SwapMember("wt") + "    exit\n";
  std::string j = "    push.v local.j\n", jm1 = "    push.v local.j\n    push.i 1\n    sub.i.v\n",
              jp1 = "    push.v local.j\n    push.i 1\n    add.i.v\n";
  std::string make = WhileLoop("i", kInventory, "    push.v local.i\n" + StoreElement("global.id", "i") + random("kind", 5, "i") +
                                                    random("val", 100, "i") + random("wt", 50, "i"));
  std::string order = ForLoop("i", IntOf(1) + Op("conv.i.v"), kInventory,
                              "    push.v local.i\n    pop.v.v local.j\n" + Bubble("sort", j + "    push.i 0\n    cmp.i.v gt\n", jm1, j, -1));
  std::string step = std::string(kNextRandom) + "    push.v local.s\n" + IntOf(kInventory) + Op("mod.i.v") + PopTo("local.p") +
                     "    push.v local.next\n" + StoreElement("global.id", "p") + AddInt("local.next", 1) + random("kind", 5, "p") +
                     random("val", 100, "p") + random("wt", 50, "p") + "    push.v local.p\n    pop.v.v local.j\n" +
                     Bubble("left", j + "    push.i 0\n    cmp.i.v gt\n", jm1, j, -1) +
                     Bubble("right", j + IntOf(kInventory - 1) + "    cmp.i.v lt\n", j, jp1, 1);
  std::string fold = WhileLoop("i", kInventory, "    push.v local.c\n    push.i 31\n    mul.i.v\n" + ElementOf("global.id", "i") +
                                                    "    add.v.v\n    push.i 1000000007\n    mod.i.v\n    pop.v.v local.c\n" +
                                                    AddTo("local.w", ElementOf("global.wt", "i")));
  return std::string(kHead) + scripts + ".object obj_main\n.event create\n" + SetTo("local.s", 1) + SetTo("local.c", 0) +
         SetTo("local.w", 0) + SetTo("local.next", kInventory) + make + order + WhileLoop("step", n, step) + fold +
         Print("    push.v local.c\n") + Print("    push.v local.w\n") + Print("    push.v local.next\n") + kTail;
}

std::string InventoryLua(int32_t n) {
  return "local K=" + std::to_string(kInventory) + " local id,kind,val,wt={},{},{},{} "
         "local function cmp(a,b) if kind[a]~=kind[b] then return kind[a]-kind[b] end "
         "if val[a]~=val[b] then return val[b]-val[a] end return id[a]-id[b] end "
         "local function swap(a,b) id[a],id[b]=id[b],id[a] kind[a],kind[b]=kind[b],kind[a] val[a],val[b]=val[b],val[a] "
         "wt[a],wt[b]=wt[b],wt[a] end local s=1 "
         "for i=1,K do id[i]=i-1 " + kLuaNext + "kind[i]=s%5 " + kLuaNext + "val[i]=s%100 " + kLuaNext + "wt[i]=s%50 end "
         "for i=2,K do local j=i while j>1 and cmp(j-1,j)>0 do swap(j-1,j) j=j-1 end end local next=K "
         "for step=1," + std::to_string(n) + " do " + kLuaNext + "local p=s%K+1 id[p]=next next=next+1 " + kLuaNext + "kind[p]=s%5 " +
         kLuaNext + "val[p]=s%100 " + kLuaNext + "wt[p]=s%50 "
         "local j=p while j>1 and cmp(j-1,j)>0 do swap(j-1,j) j=j-1 end while j<K and cmp(j,j+1)>0 do swap(j,j+1) j=j+1 end end "
         "local c,w=0,0 for k=1,K do c=(c*31+id[k])%1000000007 w=w+wt[k] end print(c) print(w) print(next)";
}

// --- a maze by backtracking

constexpr int32_t kMazeColumns = 32;

// local.nb[local.k++] = <cell pushed> when the test holds and the cell is not visited
std::string OpenNeighbour(const std::string& test, const std::string& cell, const std::string& skip) {
  return test + "    bf " + skip + "\n" + cell + "    conv.v.i\n    push.v local.vis[]\n    push.i 0\n    cmp.i.v eq\n    bf " + skip +
         "\n" + cell + StoreElement("local.nb", "k") + AddInt("local.k", 1) + skip + ":\n";
}

std::string MazeGame(int32_t n) {
  const int32_t rows = n / kMazeColumns;
  std::string W = std::to_string(kMazeColumns);
  std::string clear = WhileLoop("i", rows * kMazeColumns, "    push.i 0\n    conv.i.v\n" + StoreElement("local.vis", "i"));
  auto near = [](const char* op, const std::string& by) { return "    push.v local.cell\n    push.i " + by + "\n    " + op + ".i.v\n"; };
  std::string carve;
  if (rows > 0)
    carve = "    push.i 1\n    conv.i.v\n    push.i 0\n    pop.v.v local.vis[]\n    push.i 0\n    conv.i.v\n    push.v local.st\n"
            "    call ds_stack_push 2\n    popz.v\n"
            "top:\n    push.v local.st\n    call ds_stack_size 1\n    push.i 0\n    cmp.i.v gt\n    bf done\n"
            "    push.v local.st\n    call ds_stack_top 1\n    pop.v.v local.cell\n    push.v local.cell\n    push.i " + W +
            "\n    mod.i.v\n    pop.v.v local.x\n    push.v local.cell\n    push.v local.x\n    sub.v.v\n    push.i " + W +
            "\n    div.i.v\n    pop.v.v local.y\n" + SetTo("local.k", 0) +
            OpenNeighbour("    push.v local.y\n    push.i 0\n    cmp.i.v gt\n", near("sub", W), "no_up") +
            OpenNeighbour("    push.v local.x\n    push.i " + std::to_string(kMazeColumns - 1) + "\n    cmp.i.v lt\n", near("add", "1"), "no_right") +
            OpenNeighbour("    push.v local.y\n    push.i " + std::to_string(rows - 1) + "\n    cmp.i.v lt\n", near("add", W), "no_down") +
            OpenNeighbour("    push.v local.x\n    push.i 0\n    cmp.i.v gt\n", near("sub", "1"), "no_left") +
            "    push.v local.k\n    push.i 0\n    cmp.i.v eq\n    bf onward\n    push.v local.st\n    call ds_stack_pop 1\n    popz.v\n" +
            AddInt("local.pops", 1) + "    b top\nonward:\n" + kNextRandom +
            "    push.v local.s\n    push.v local.k\n    mod.v.v\n    conv.v.i\n    push.v local.nb[]\n    pop.v.v local.v\n"
            "    push.i 1\n    conv.i.v\n" + StoreElement("local.vis", "v") +
            "    push.v local.c\n    push.i 31\n    mul.i.v\n    push.v local.v\n    add.v.v\n    push.i 1000000007\n    mod.i.v\n"
            "    pop.v.v local.c\n    push.v local.v\n    push.v local.st\n    call ds_stack_push 2\n    popz.v\n    b top\ndone:\n";
  return ObjectEvent() + SetTo("local.s", 1) + SetTo("local.c", 0) + SetTo("local.pops", 0) +
         "    call ds_stack_create 0\n    pop.v.v local.st\n" + clear + carve + Print("    push.v local.c\n") +
         Print("    push.v local.pops\n") + kTail;
}

std::string MazeLua(int32_t n) {
  return "local W,R=" + std::to_string(kMazeColumns) + "," + std::to_string(n / kMazeColumns) +
         " local vis={} for i=1,W*R do vis[i]=0 end local st,sp={},0 local c,pops,s=0,0,1 local nb={} "
         "if W*R>0 then vis[1]=1 sp=1 st[1]=0 end "
         "while sp>0 do local cell=st[sp] local x=cell%W local y=(cell-x)//W local k=0 "
         "if y>0 and vis[cell-W+1]==0 then k=k+1 nb[k]=cell-W end "
         "if x<W-1 and vis[cell+2]==0 then k=k+1 nb[k]=cell+1 end "
         "if y<R-1 and vis[cell+W+1]==0 then k=k+1 nb[k]=cell+W end "
         "if x>0 and vis[cell]==0 then k=k+1 nb[k]=cell-1 end "
         "if k==0 then st[sp]=nil sp=sp-1 pops=pops+1 else " + kLuaNext +
         "local v=nb[s%k+1] vis[v+1]=1 c=(c*31+v)%1000000007 sp=sp+1 st[sp]=v end end print(c) print(pops)";
}

const Phase kFreshPhases[] = {
    {"particles_32_parallel_arrays_pairs", 50, ParticlesGame, ParticlesLua},
    {"value_noise_floor_lerp", 64 * 64, NoiseGame, NoiseLua},
    {"command_parser_char_at_copy_real", 8000, CommandParserGame, CommandParserLua},
    {"sprite_state_machines_400_structs", 50, SpritesGame, SpritesLua},
    {"timed_events_ds_list_ds_queue", 5000, TimedEventsGame, TimedEventsLua},
    {"spatial_hash_ds_map_96_objects", 100, SpatialHashGame, SpatialHashLua},
    {"inventory_insertion_comparator", 5000, InventoryGame, InventoryLua},
    {"maze_backtracker_ds_stack", 32 * 256, MazeGame, MazeLua},
};

struct Run {
  double instructions = -1;        // callgrind's "Collected" count
  std::vector<std::string> lines;  // what the program printed that looks like a result
};

// Runs command (in a shell, with the environment settings) under callgrind; the printed lines
// that are numbers are kept.
// RUNNER_PHASES_PROFILE=<folder> keeps each run's profile there (callgrind.out.<pid>), for
// callgrind_annotate.
Run Callgrind(const std::string& environment, const std::string& command) {
  const char* keep = getenv("RUNNER_PHASES_PROFILE");
  std::string out = keep && *keep ? std::string("'") + keep + "/callgrind.out.%p'" : "/dev/null";
  std::string line = environment + " valgrind --tool=callgrind --callgrind-out-file=" + out + " --log-fd=3 " + command + " 3>&1 2>/dev/null";
  Run run;
  FILE* p = popen(line.c_str(), "r");
  if (!p) return run;
  char text[4096];
  while (fgets(text, sizeof text, p)) {
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    size_t at = s.find("Collected : ");
    if (at != std::string::npos) {
      run.instructions = strtod(s.c_str() + at + 12, nullptr);
    } else if (!s.empty() && s.find_first_not_of("0123456789.-e+") == std::string::npos) {
      run.lines.push_back(s);
    }
  }
  pclose(p);
  return run;
}

// An X server for the runner: DISPLAY's, or an Xvfb started here and stopped at exit.
struct Display {
  pid_t server = 0;
  bool ready = false;
  Display() {
    const char* display = getenv("DISPLAY");
    if (display && *display) {
      ready = true;
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) return;
    server = fork();
    if (server == 0) {
      dup2(fds[1], 3);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", (char*)nullptr);
      _exit(127);
    }
    close(fds[1]);
    char number[32] = {0};
    ssize_t got = server > 0 ? read(fds[0], number, sizeof number - 1) : -1;
    close(fds[0]);
    if (got <= 0) return;
    number[strcspn(number, "\n")] = 0;
    setenv("DISPLAY", (std::string(":") + number).c_str(), 1);
    ready = true;
  }
  ~Display() {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }
};

// The runner playing the phase's game over n steps in folder (a copy of the runner beside
// assets/game.unx, the home the save area goes to).
Run PlayOurs(std::string (*game)(int32_t), int32_t n, const std::string& folder) {
  gamebuild::Output out;
  std::string error;
  if (!gamebuild::Build(game(n), ".", gamebuild::Damage::None, &out, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return {};
  }
  std::ofstream(folder + "/assets/game.unx", std::ios::binary).write((const char*)out.game.data(), (std::streamsize)out.game.size());
  // Mesa's shader cache would make the first run differ from the second
  return Callgrind("HOME='" + folder + "' MESA_SHADER_CACHE_DISABLE=true", "'" + folder + "/runner' -noaudio -headless");
}

Run PlayLua(std::string (*script)(int32_t), int32_t n) { return Callgrind("", "lua5.4 -e '" + script(n) + "'"); }

void MeasurePhase(benchmark::State& state, const Phase& phase) {
  static Display display;
  state.SetLabel(phase.name);
  if (!display.ready) return state.SkipWithError("no X display, and Xvfb did not start");
  char folder[] = "/tmp/runnerphasesXXXXXX";
  if (!mkdtemp(folder)) return state.SkipWithError("no temporary folder");
  std::string dir = folder;
  mkdir((dir + "/assets").c_str(), 0755);
  const char* program = getenv("RUNNER_PHASES_PROGRAM");
  std::string copy = std::string("cp '") + (program && *program ? program : RUNNER_PROGRAM) + "' '" + dir + "/runner'";
  double ours = -1, lua = -1;
  std::string mismatch;
  if (system(copy.c_str()) == 0) {
    for (auto _ : state) {
      Run full = PlayOurs(phase.ours, phase.steps, dir);
      Run none = phase.oursWithout ? PlayOurs(phase.oursWithout, phase.steps, dir) : PlayOurs(phase.ours, 0, dir);
      Run luaFull, luaNone;
      if (phase.lua) {
        luaFull = PlayLua(phase.lua, phase.steps);
        luaNone = phase.luaWithout ? PlayLua(phase.luaWithout, phase.steps) : PlayLua(phase.lua, 0);
      } else {
        luaFull.lines = phase.expected(phase.steps);
        luaFull.instructions = luaNone.instructions = 0;
      }
      if (full.instructions < 0 || none.instructions < 0 || luaFull.instructions < 0 || luaNone.instructions < 0) break;
      if (full.lines != luaFull.lines || full.lines.empty()) {
        std::ostringstream text;
        text << "the runner printed";
        for (const std::string& l : full.lines) text << " " << l;
        text << (phase.lua ? ", Lua" : ", expected");
        for (const std::string& l : luaFull.lines) text << " " << l;
        mismatch = text.str();
        break;
      }
      ours = (full.instructions - none.instructions) / phase.steps;
      lua = (luaFull.instructions - luaNone.instructions) / phase.steps;
    }
  }
  if (system(("rm -rf '" + dir + "'").c_str()) != 0) fprintf(stderr, "%s was not removed\n", folder);
  if (!mismatch.empty()) return state.SkipWithError(mismatch.c_str());
  if (ours < 0) return state.SkipWithError("a run failed (valgrind, lua5.4 and the runner must run)");
  state.counters["instr_per_step"] = ours;
  state.counters["lua_instr_per_step"] = lua;
  if (lua > 0) state.counters["ratio_vs_lua"] = ours / lua;
  if (phase.instances > 0) state.counters["instr_per_instance"] = ours / phase.instances;
}

void BM_RunnerPhase(benchmark::State& state) { MeasurePhase(state, kPhases[state.range(0)]); }
BENCHMARK(BM_RunnerPhase)->DenseRange(0, (int)std::size(kPhases) - 1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RunnerStructPhase(benchmark::State& state) { MeasurePhase(state, kStructPhases[state.range(0)]); }
BENCHMARK(BM_RunnerStructPhase)->DenseRange(0, (int)std::size(kStructPhases) - 1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RunnerGamePhase(benchmark::State& state) { MeasurePhase(state, kGamePhases[state.range(0)]); }
BENCHMARK(BM_RunnerGamePhase)->DenseRange(0, (int)std::size(kGamePhases) - 1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RunnerLoopPhase(benchmark::State& state) { MeasurePhase(state, kLoopPhases[state.range(0)]); }
BENCHMARK(BM_RunnerLoopPhase)->DenseRange(0, (int)std::size(kLoopPhases) - 1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RunnerConstantPhase(benchmark::State& state) { MeasurePhase(state, kConstantPhases[state.range(0)]); }
BENCHMARK(BM_RunnerConstantPhase)->DenseRange(0, (int)std::size(kConstantPhases) - 1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ComparatorSortPhase(benchmark::State& state) { MeasurePhase(state, kComparatorSortPhase); }
BENCHMARK(BM_ComparatorSortPhase)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RunnerStorePhase(benchmark::State& state) { MeasurePhase(state, kStorePhases[state.range(0)]); }
BENCHMARK(BM_RunnerStorePhase)->DenseRange(0, (int)std::size(kStorePhases) - 1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_BufferPriorityPhase(benchmark::State& state) { MeasurePhase(state, kBufferPriorityPhases[state.range(0)]); }
BENCHMARK(BM_BufferPriorityPhase)
    ->DenseRange(0, (int)std::size(kBufferPriorityPhases) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_BuiltinCallPhase(benchmark::State& state) { MeasurePhase(state, kBuiltinCallPhases[state.range(0)]); }
BENCHMARK(BM_BuiltinCallPhase)->DenseRange(0, (int)std::size(kBuiltinCallPhases) - 1)->Iterations(1)->Unit(benchmark::kSecond);
void BM_FreshPhase(benchmark::State& state) { MeasurePhase(state, kFreshPhases[state.range(0)]); }
BENCHMARK(BM_FreshPhase)->DenseRange(0, (int)std::size(kFreshPhases) - 1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
