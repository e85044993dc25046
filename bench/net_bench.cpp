// Script sockets: MB/s of DecodeWebSocket over 64 KiB masked frames beside a plain XOR
// unmasking loop over the same bytes; one Network_Update over a server with 1,000 idle TCP
// clients beside one select over the same descriptors; framed packets a second through the
// pump (receive, split, delivery as data events) at 64 B, 1 KiB and 64 KiB.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "io/async_request.h"
#include "net/script_server.h"
#include "net/script_socket.h"
#include "net/socket_table.h"
#include "net/web_socket.h"
#include "platform/console.h"
#include "platform/memory.h"

namespace {

constexpr int32_t kFramePayload = 64 * 1024;
constexpr int32_t kIdleClients = 1000;
constexpr int kClientDescriptorFloor = 2048;  // keeps the server's side below select's 1024
constexpr int32_t kPacketsPerRound = 64;

DummyConsole s_Quiet;

bool Setup() {
  MemoryManager::Init();
  g_pReleaseConsole = &s_Quiet;
  return true;
}

// One masked binary frame of kFramePayload bytes, as a client sends it.
std::vector<uint8_t> MaskedFrame() {
  std::vector<uint8_t> frame = {0x82, 0x80 | 127, 0, 0, 0, 0, 0, 1, 0, 0, 0x12, 0x34, 0x56, 0x78};
  const size_t header = frame.size();
  frame.resize(header + kFramePayload);
  for (int32_t i = 0; i < kFramePayload; ++i) frame[header + i] = (uint8_t)(i * 7) ^ frame[10 + i % 4];
  return frame;
}

void BM_DecodeWebSocket(benchmark::State& state) {
  static bool ready = Setup();
  (void)ready;
  const std::vector<uint8_t> frame = MaskedFrame();
  std::vector<uint8_t> bytes(frame.size());
  kxSocket socket;
  socket.m_type = kSocketTypeWebSocket;
  socket.m_state = SOCKET_STATE_CONNECTED;
  for (auto _ : state) {
    // Decoding unmasks in place: each round starts from the bytes as they came.
    memcpy(bytes.data(), frame.data(), frame.size());
    const uint8_t* cursor = bytes.data();
    const uint8_t* end = bytes.data() + bytes.size();
    const uint8_t* message = nullptr;
    int32_t length = 0;
    if (DecodeWebSocket(&socket, &cursor, &end, &message, &length) != WS_MESSAGE || length != kFramePayload)
      state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(message);
  }
  state.SetBytesProcessed(state.iterations() * kFramePayload);
}
BENCHMARK(BM_DecodeWebSocket);

void BM_PlainXorUnmask(benchmark::State& state) {
  const std::vector<uint8_t> frame = MaskedFrame();
  std::vector<uint8_t> bytes(frame.size());
  for (auto _ : state) {
    memcpy(bytes.data(), frame.data(), frame.size());
    const uint8_t* key = bytes.data() + 10;
    uint8_t* payload = bytes.data() + 14;
    for (int32_t i = 0; i < kFramePayload; ++i) payload[i] ^= key[i % 4];
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kFramePayload);
}
BENCHMARK(BM_PlainXorUnmask);

// A raw server in the socket table with kIdleClients connected clients in its slots, put
// there as the accept would, without the table entries (the table holds 64).
struct IdleServer {
  int32_t id = -1;
  kxServer* server = nullptr;
  std::vector<int> clientEnds;
  std::vector<kxSocket*> accepted;

  bool Open() {
    id = SocketTable_Alloc();
    server = new kxServer(true);
    g_SocketTable[id].server = server;
    SetServerId(server, id);
    if (StartServer(server, kSocketTypeTcp, 0, kServerMaxClientsLimit) != 0) return false;
    sockaddr_in address = {};
    socklen_t size = sizeof address;
    getsockname(server->m_listener->m_descriptor, reinterpret_cast<sockaddr*>(&address), &size);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int32_t i = 0; i < kIdleClients; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
      clientEnds.push_back(fcntl(fd, F_DUPFD_CLOEXEC, kClientDescriptorFloor));
      close(fd);
      const int taken = accept(server->m_listener->m_descriptor, nullptr, nullptr);
      if (taken < 0 || taken >= kServerSlotCapacity) return false;
      auto* client = new kxSocket();
      client->m_descriptor = taken;
      client->m_owner = server;
      client->m_state = SOCKET_STATE_CONNECTED;
      AllocReceiveBuffer(client, kAcceptedReceiveBufferSize);
      server->m_slots->sockets[i + 1] = client;
      FD_SET(taken, &server->m_slots->bits);
      accepted.push_back(client);
    }
    return true;
  }
  ~IdleServer() {
    for (kxSocket* client : accepted) {
      RemoveClient(server, client);
      delete client;
    }
    FreeSocket(id);
    for (int fd : clientEnds) close(fd);
  }
};

bool OpenIdle(benchmark::State& state, IdleServer* idle) {
  static bool ready = Setup();
  (void)ready;
  if (idle->Open()) return true;
  state.SkipWithError("could not connect the clients");
  return false;
}

void BM_NetworkUpdateIdleClients(benchmark::State& state) {
  IdleServer idle;
  if (!OpenIdle(state, &idle)) return;
  for (auto _ : state) Network_Update();
  state.counters["clients"] = kIdleClients;
}
BENCHMARK(BM_NetworkUpdateIdleClients);

void BM_SelectIdleDescriptors(benchmark::State& state) {
  IdleServer idle;
  if (!OpenIdle(state, &idle)) return;
  fd_set all;
  FD_ZERO(&all);
  int highest = idle.server->m_listener->m_descriptor;
  FD_SET(highest, &all);
  for (kxSocket* client : idle.accepted) {
    FD_SET(client->m_descriptor, &all);
    highest = std::max(highest, client->m_descriptor);
  }
  for (auto _ : state) {
    fd_set working = all;
    timeval none = {0, 0};
    benchmark::DoNotOptimize(select(highest + 1, &working, nullptr, nullptr, &none));
  }
}
BENCHMARK(BM_SelectIdleDescriptors);

// kPacketsPerRound framed packets written by a peer, then pumped until all were delivered.
void BM_FramedPacketsThroughThePump(benchmark::State& state) {
  static bool ready = Setup();
  (void)ready;
  const int32_t payload = (int32_t)state.range(0);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  const int big = 8 << 20;
  setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  const int32_t id = SocketTable_Alloc();
  auto* socket = new kxSocket();
  socket->m_descriptor = pair[0];
  socket->m_id = id;
  AllocReceiveBuffer(socket, kScriptReceiveBufferSize);
  g_SocketTable[id].socket = socket;
  std::vector<uint8_t> packet(kPacketHeaderSize + (size_t)payload, 0x5A);
  WritePacketHeader(packet.data(), (uint32_t)payload);
  std::vector<uint8_t> round;
  for (int32_t i = 0; i < kPacketsPerRound; ++i) round.insert(round.end(), packet.begin(), packet.end());
  for (auto _ : state) {
    size_t sent = 0;
    while (sent < round.size()) {
      const ssize_t n = write(pair[1], round.data() + sent, round.size() - sent);
      if (n <= 0) break;
      sent += (size_t)n;
      Network_Update();  // a round larger than the pair holds is drained as it goes
    }
    Network_Update();
    state.PauseTiming();
    AsyncRequest_FreeAll();  // the events and their buffers, as the frame's async stage would
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPacketsPerRound);
  state.SetBytesProcessed(state.iterations() * kPacketsPerRound * payload);
  FreeSocket(id);
  close(pair[1]);
}
BENCHMARK(BM_FramedPacketsThroughThePump)->Arg(64)->Arg(1024)->Arg(64 * 1024);

}  // namespace
