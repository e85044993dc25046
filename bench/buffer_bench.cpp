// Buffers: ns per buffer_write and buffer_read through the built-in table on each kind, and
// MB/s of the range operations on 1 MB and 64 MB, each beside the routine or library it rests
// on called directly on the same bytes (memcpy, memset, the digests, Base64, zlib); and
// buffer_create of 10^4, 10^5 and 10^6 buffers in a row (the time should grow with the count).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "bench_builtin.h"
#include "buffer/buffer_table.h"
#include "graphics/buffer_graphics_builtins.h"
#include "platform/checksum.h"
#include "platform/memory.h"
#include "value/args.h"

namespace {

// Times the buffer operations with their setup kept outside the measured loop. The stream
// benchmarks call a routine from the built-in table with one prepared argument array, while the
// range benchmarks find a buffer by id and call its method. Sample gives the same bytes for a
// given size, so a buffer benchmark and its direct partner work on equal input. The buffers sit in
// one table shared by the whole program, so a benchmark frees its own by id or clears the table
// before it ends.
constexpr int32_t kStreamSize = 1 << 20;
constexpr int64_t kSmall = 1 << 20;
// Must stay below 2^31, since the sizes are cast to int32_t for Buffer_Create; 64 << 20 is
// 67,108,864.
constexpr int64_t kLarge = 64 << 20;

BuiltinRoutine Routine(const char* name) { return Bench_Routine(name, Buffer_RegisterBuiltins); }

// Text-like bytes with runs and noise, so that zlib does real work both ways.
std::vector<uint8_t> Sample(int64_t n) {
  std::vector<uint8_t> bytes((size_t)n);
  uint32_t x = 12345;
  static const char kWords[] = "the quick brown fox jumps over the lazy dog ";
  for (int64_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each run. The top four
    // bits give 0 to 15, and the values 0, 1 and 2 pick a noise byte, about 3 bytes in 16. The
    // others take the letter at i modulo 44, the text's length without its terminator, so no zero
    // byte comes from the words.
    x = x * 1103515245u + 12345u;
    bytes[(size_t)i] = (x >> 28) < 3 ? (uint8_t)(x >> 16) : (uint8_t)kWords[i % (sizeof kWords - 1)];
  }
  return bytes;
}

// Returns the id of a buffer holding Sample's n bytes, with its position put back to the start
// after the write. The caller must free it.
int32_t Filled(int64_t n, int32_t kind = BUFFER_GROW) {
  std::vector<uint8_t> bytes = Sample(n);
  int32_t id = Buffer_Create((int32_t)n, kind, 1);
  IBuffer* b = Buffer_GetByIndex(id);
  b->WriteBlock(bytes.data(), 1, (int32_t)n);
  b->Seek(BUFFER_SEEK_START, 0);
  return id;
}

// The caller must release the result, because the string case holds text. The numbers suit their
// types: 100 fits even a u8, and 1.25 is exact in both float sizes.
RValue Value(int32_t type) {
  RValue v;
  if (type == BUFFER_STRING)
    RValue_InitString(&v, "hello");
  else
    RValue_SetReal(&v, type == BUFFER_F32 || type == BUFFER_F64 ? 1.25 : 100);
  return v;
}

// range(0): buffer kind; range(1): data type.
void BM_BufferWrite(benchmark::State& state) {
  const int32_t kind = (int32_t)state.range(0), type = (int32_t)state.range(1);
  // Leaves before a buffer exists, so there is nothing to free on this path.
  if (kind == BUFFER_FAST && type != BUFFER_U8) return state.SkipWithError("fast buffers take u8 only");
  BuiltinRoutine write = Routine("buffer_write");
  int32_t id = Buffer_Create(kStreamSize, kind, 1);
  IBuffer* b = Buffer_GetByIndex(id);
  RValue args[3];
  RValue_SetReal(&args[0], id);
  RValue_SetReal(&args[1], type);
  args[2] = Value(type);
  RValue result;
  // Opened once around the loop, so the scope's own cost is not counted in each write.
  BuiltinCallScope call("buffer_write", 3, args);
  for (auto _ : state) {
    // Rewinds once fewer than 16 bytes are left. At position 1,048,560 a write still goes ahead,
    // and an f64 needs only 8 of the 16 bytes there, so the stream does not run past the size it
    // was created with.
    if (b->m_position > kStreamSize - 16) b->Seek(BUFFER_SEEK_START, 0);
    RValue_SetUndefined(&result);
    write(result, nullptr, nullptr, 3, args);
    benchmark::DoNotOptimize(result);
  }
  RValue_Release(&args[2]);
  Buffer_Free(id);
}

void BM_BufferRead(benchmark::State& state) {
  const int32_t kind = (int32_t)state.range(0), type = (int32_t)state.range(1);
  if (kind == BUFFER_FAST && type != BUFFER_U8) return state.SkipWithError("fast buffers take u8 only");
  BuiltinRoutine read = Routine("buffer_read");
  int32_t id = Buffer_Create(kStreamSize, kind, 1);
  IBuffer* b = Buffer_GetByIndex(id);
  // Fills the stream with values of the type to be read, so that reads, strings above all, meet
  // well-formed data. For u8 this writes 1,048,560 bytes and leaves the last 16 untouched.
  RValue value = Value(type);
  while (b->m_position < kStreamSize - 16) b->Write(type, &value);
  RValue_Release(&value);
  RValue args[2];
  RValue_SetReal(&args[0], id);
  RValue_SetReal(&args[1], type);
  RValue result;
  RValue_SetUndefined(&result);
  BuiltinCallScope call("buffer_read", 2, args);
  b->Seek(BUFFER_SEEK_START, 0);
  for (auto _ : state) {
    // The margin is 32 here against 16 when filling, which keeps reads inside the filled part. The
    // last allowed start is 1,048,544, so an f64 read from there ends at 1,048,552, short of the
    // 1,048,560 reached by the fill.
    if (b->m_position > kStreamSize - 32) b->Seek(BUFFER_SEEK_START, 0);
    read(result, nullptr, nullptr, 2, args);
    benchmark::DoNotOptimize(result);
  }
  RValue_Release(&result);
  Buffer_Free(id);
}

void StreamArgs(benchmark::internal::Benchmark* b) {
  // Four kinds by five types give 20 pairs for each benchmark. The fast kind reports four of them
  // as skipped, which leaves 16 measured.
  for (int32_t kind : {BUFFER_FIXED, BUFFER_GROW, BUFFER_WRAP, BUFFER_FAST})
    for (int32_t type : {BUFFER_U8, BUFFER_S32, BUFFER_F32, BUFFER_F64, BUFFER_STRING}) b->Args({kind, type});
}
BENCHMARK(BM_BufferWrite)->Apply(StreamArgs);
BENCHMARK(BM_BufferRead)->Apply(StreamArgs);

// A grow buffer made with one byte filled to range(0) bytes by 16-byte blocks: the cost of
// the growth a stream of small block writes pays, per whole stream.
void BM_GrowByBlocks(benchmark::State& state) {
  const int64_t total = state.range(0);
  uint8_t block[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (auto _ : state) {
    // Creation and freeing belong to the timed work, so each pass starts again from one byte and
    // pays for the whole growth.
    int32_t id = Buffer_Create(1, BUFFER_GROW, 1);
    IBuffer* b = Buffer_GetByIndex(id);
    // The byte count reported is exact only when total is a multiple of 16: 64 KB takes 4,096
    // blocks.
    for (int64_t written = 0; written < total; written += sizeof block) b->WriteBlock(block, 1, sizeof block);
    benchmark::DoNotOptimize(b->m_data);
    Buffer_Free(id);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * total);
}
BENCHMARK(BM_GrowByBlocks)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Each range benchmark: range(0) the byte count.
void Bytes(benchmark::State& state) { state.SetBytesProcessed((int64_t)state.iterations() * state.range(0)); }

void BM_Copy(benchmark::State& state) {
  // The target is as large as the source, so the whole range fits. The rate counts range(0) bytes,
  // which holds only if size -1 covers the whole buffer; the other range calls rely on this too.
  int32_t src = Filled(state.range(0)), dst = Buffer_Create((int32_t)state.range(0), BUFFER_FIXED, 1);
  for (auto _ : state) Buffer_GetByIndex(src)->Copy(0, -1, Buffer_GetByIndex(dst), 0);
  Bytes(state);
  Buffer_FreeAll();
}

void BM_CopyDirect(benchmark::State& state) {
  std::vector<uint8_t> src = Sample(state.range(0)), dst(src.size());
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), src.size());
    // Makes the compiler treat the copied bytes as read, or it could drop a memcpy whose result
    // goes unused.
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void BM_Fill(benchmark::State& state) {
  int32_t id = Buffer_Create((int32_t)state.range(0), BUFFER_FIXED, 1);
  RValue v;
  RValue_SetReal(&v, 7);
  for (auto _ : state) Buffer_GetByIndex(id)->Fill(0, -1, BUFFER_U8, &v, -1, true);
  Bytes(state);
  Buffer_FreeAll();
}

void BM_FillU32(benchmark::State& state) {
  int32_t id = Buffer_Create((int32_t)state.range(0), BUFFER_FIXED, 4);
  RValue v;
  // The four bytes differ, so this pattern cannot be laid down by a memset of a single byte, as
  // the u8 fill's value can.
  RValue_SetReal(&v, 0x01020304);
  for (auto _ : state) Buffer_GetByIndex(id)->Fill(0, -1, BUFFER_U32, &v, -1, true);
  Bytes(state);
  Buffer_FreeAll();
}

void BM_FillDirect(benchmark::State& state) {
  std::vector<uint8_t> dst((size_t)state.range(0));
  for (auto _ : state) {
    memset(dst.data(), 7, dst.size());
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

// The method is a template argument, so one body serves MD5, SHA1 and CRC32 and the call target is
// fixed at compile time. The same result value is passed on each run and released once after the
// loop.
template <void (IBuffer::*Digest)(RValue*, int32_t, int32_t)>
void BM_Digest(benchmark::State& state) {
  int32_t id = Filled(state.range(0));
  RValue out;
  RValue_SetUndefined(&out);
  for (auto _ : state) (Buffer_GetByIndex(id)->*Digest)(&out, 0, -1);
  RValue_Release(&out);
  Bytes(state);
  Buffer_FreeAll();
}

void BM_MD5Direct(benchmark::State& state) {
  std::vector<uint8_t> bytes = Sample(state.range(0));
  for (auto _ : state) {
    MD5Context ctx;
    MD5_Init(&ctx);
    MD5_Update(&ctx, bytes.data(), bytes.size());
    MD5_Final(&ctx);
    benchmark::DoNotOptimize(ctx.digest);
  }
  Bytes(state);
}

void BM_SHA1Direct(benchmark::State& state) {
  std::vector<uint8_t> bytes = Sample(state.range(0));
  for (auto _ : state) {
    SHA1Context ctx;
    SHA1_Init(&ctx);
    SHA1_Update(&ctx, bytes.data(), bytes.size());
    SHA1_Result(&ctx);
    benchmark::DoNotOptimize(ctx.hash);
  }
  Bytes(state);
}

void BM_CRC32Direct(benchmark::State& state) {
  std::vector<uint8_t> bytes = Sample(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Crc32_Buffer(bytes.data(), (int)bytes.size()));
  Bytes(state);
}

void BM_Base64(benchmark::State& state) {
  int32_t id = Filled(state.range(0));
  RValue out;
  RValue_SetUndefined(&out);
  for (auto _ : state) Buffer_GetByIndex(id)->Base64Encode(&out, 0, -1);
  RValue_Release(&out);
  Bytes(state);
  Buffer_FreeAll();
}

// A fresh block per run, as the buffer's routine makes a new text each time.
void BM_Base64Direct(benchmark::State& state) {
  std::vector<uint8_t> bytes = Sample(state.range(0));
  const size_t capacity = Base64_EncodedSize(bytes.size());
  for (auto _ : state) {
    char* text = (char*)MemoryManager::Alloc(capacity, "bench", __LINE__, false);
    Base64Encode(bytes.data(), bytes.size(), text, capacity);
    // The length scan is part of the timed work, and it needs Base64Encode to have ended the text
    // with a zero byte.
    benchmark::DoNotOptimize(strlen(text));
    MemoryManager::Free(text);
  }
  Bytes(state);
}

void BM_Compress(benchmark::State& state) {
  int32_t id = Filled(state.range(0));
  for (auto _ : state) {
    int32_t n = 0;
    // Compress hands back a block that the caller must free, so each pass also pays for the
    // result's allocation and release.
    MemoryManager::Free(Buffer_GetByIndex(id)->Compress(0, -1, &n));
  }
  Bytes(state);
  Buffer_FreeAll();
}

void BM_CompressDirect(benchmark::State& state) {
  std::vector<uint8_t> bytes = Sample(state.range(0));
  std::vector<uint8_t> out(compressBound((uLong)bytes.size()));
  for (auto _ : state) {
    // compress reads n as the room in out and then overwrites it with the packed length, so it
    // must be reset on each pass. Left alone, the second run would be offered only the packed size
    // as its room.
    uLongf n = (uLongf)out.size();
    compress(out.data(), &n, bytes.data(), (uLong)bytes.size());
    benchmark::DoNotOptimize(n);
  }
  Bytes(state);
}

// Decompression counts the bytes it makes.
void BM_Decompress(benchmark::State& state) {
  int32_t source = Filled(state.range(0));
  int32_t n = 0;
  uint8_t* packed = Buffer_GetByIndex(source)->Compress(0, -1, &n);
  int32_t id = Buffer_CreateFromMemory(packed, n, true, BUFFER_GROW, 1);
  for (auto _ : state) {
    int32_t length = 0;
    MemoryManager::Free(Buffer_GetByIndex(id)->Decompress(&length));
  }
  Bytes(state);
  Buffer_FreeAll();
}

void BM_DecompressDirect(benchmark::State& state) {
  std::vector<uint8_t> bytes = Sample(state.range(0));
  std::vector<uint8_t> packed(compressBound((uLong)bytes.size()));
  uLongf n = (uLongf)packed.size();
  // Turns n from the capacity into the packed length, which uncompress below takes as its input
  // size.
  compress(packed.data(), &n, bytes.data(), (uLong)bytes.size());
  for (auto _ : state) {
    // A fresh block per run, as the buffer's own routine makes one.
    uLongf length = (uLongf)bytes.size();
    uint8_t* out = (uint8_t*)MemoryManager::Alloc(length, "bench", __LINE__, false);
    uncompress(out, &length, packed.data(), n);
    MemoryManager::Free(out);
  }
  Bytes(state);
}

// Registers a 1 MB and a 64 MB run. Listing each buffer benchmark next to its direct partner puts
// their results side by side in the report.
#define RANGE_BENCH(fn) BENCHMARK(fn)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)
RANGE_BENCH(BM_Copy);
RANGE_BENCH(BM_CopyDirect);
RANGE_BENCH(BM_Fill);
RANGE_BENCH(BM_FillU32);
RANGE_BENCH(BM_FillDirect);
RANGE_BENCH(BM_Digest<&IBuffer::MD5>);
RANGE_BENCH(BM_MD5Direct);
RANGE_BENCH(BM_Digest<&IBuffer::SHA1>);
RANGE_BENCH(BM_SHA1Direct);
RANGE_BENCH(BM_Digest<&IBuffer::CRC32>);
RANGE_BENCH(BM_CRC32Direct);
RANGE_BENCH(BM_Base64);
RANGE_BENCH(BM_Base64Direct);
RANGE_BENCH(BM_Compress);
RANGE_BENCH(BM_CompressDirect);
RANGE_BENCH(BM_Decompress);
RANGE_BENCH(BM_DecompressDirect);

void BM_CreateMany(benchmark::State& state) {
  BuiltinRoutine create = Routine("buffer_create");
  RValue args[3], result;
  RValue_SetReal(&args[0], 1);
  RValue_SetReal(&args[1], BUFFER_FIXED);
  RValue_SetReal(&args[2], 1);
  RValue_SetUndefined(&result);
  for (auto _ : state) {
    // The returned ids are not kept, so Buffer_FreeAll is the only way these buffers are released.
    for (int64_t i = 0; i < state.range(0); ++i) create(result, nullptr, nullptr, 3, args);
    // Freeing up to a million buffers would otherwise be counted as creation time.
    state.PauseTiming();
    Buffer_FreeAll();
    state.ResumeTiming();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}
// One pass per count, so each time is that of a single run of creations. If the cost per buffer is
// constant, items per second stays about level from 10,000 to 1,000,000.
BENCHMARK(BM_CreateMany)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
