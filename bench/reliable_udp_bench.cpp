// Reliable UDP: payloads a second from one loopback table socket to another through an
// in-process relay that drops every tenth datagram or none, sent with Reliable_Send and
// received through the pump (Reliable_Filter, delivery as data events), beside the same
// payloads sent unframed and unreliable (what network_send_udp_raw does) over the same path.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <malloc.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>

#include "buffer/buffer_table.h"
#include "io/async_request.h"
#include "net/kx_socket.h"
#include "net/reliable_udp.h"
#include "net/script_socket.h"
#include "net/socket_table.h"
#include "platform/console.h"
#include "platform/memory.h"

namespace {

constexpr int32_t kPayload = 64;
constexpr int32_t kPayloadsPerRound = 64;
constexpr int kBigSocketBuffer = 8 << 20;
constexpr int kHeapKept = 64 << 20;

DummyConsole s_Quiet;

bool Setup() {
  // Each round frees its events' maps at the top of the heap; without this glibc gives the
  // pages back and faults them in again every round, whichever path leaves nothing allocated.
  mallopt(M_TRIM_THRESHOLD, kHeapKept);
  MemoryManager::Init();
  g_pReleaseConsole = &s_Quiet;
  return true;
}

sockaddr_in Loopback(int port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons((uint16_t)port);
  return a;
}

int PortOf(int fd) {
  sockaddr_in a = {};
  socklen_t size = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  return ntohs(a.sin_port);
}

void Enlarge(int fd) {
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kBigSocketBuffer, sizeof kBigSocketBuffer);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kBigSocketBuffer, sizeof kBigSocketBuffer);
}

// Two table sockets on loopback ports, a plain socket relaying between them, and the payload.
struct Path {
  int32_t a = -1, b = -1;
  int portA = 0, portB = 0, relay = -1, relayPort = 0;
  int32_t payload = -1;
  int64_t relayed = 0;

  int32_t Open(int* port, bool reliable) {
    const int32_t id = Network_CreateSocket(kSocketTypeUdp);
    kxSocket* socket = g_SocketTable[id].socket;
    sockaddr_in any = Loopback(0);
    kxSocket_Bind(socket, reinterpret_cast<sockaddr*>(&any), sizeof any);
    Enlarge(socket->m_descriptor);
    *port = PortOf(socket->m_descriptor);
    socket->m_reliable = reliable;
    return id;
  }
  explicit Path(bool reliable) {
    a = Open(&portA, reliable);
    b = Open(&portB, reliable);
    relay = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any = Loopback(0);
    bind(relay, reinterpret_cast<sockaddr*>(&any), sizeof any);
    Enlarge(relay);
    relayPort = PortOf(relay);
    payload = Buffer_Create(kPayload, BUFFER_FIXED, 1);
    memset(Buffer_GetByIndex(payload)->m_data, 0x5A, kPayload);
  }
  ~Path() {
    Network_FreeAll();
    Reliable_ResetForTest();
    AsyncRequest_FreeAll();
    Buffer_Free(payload);
    close(relay);
  }
  // Everything waiting at the relay passed on to the other side, but every `dropEvery`th datagram.
  void Relay(int64_t dropEvery) {
    uint8_t datagram[65536];
    sockaddr_in from = {};
    socklen_t size = sizeof from;
    for (ssize_t n; (n = recvfrom(relay, datagram, sizeof datagram, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &size)) >= 0;
         size = sizeof from) {
      if (dropEvery > 0 && ++relayed % dropEvery == 0) continue;
      const sockaddr_in to = Loopback(ntohs(from.sin_port) == portA ? portB : portA);
      sendto(relay, datagram, (size_t)n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  }
};

constexpr int32_t kWarmUpRounds = 200;  // the first rounds of a process grow its heap

// One round: the payloads sent, relayed, received, acknowledged; the payloads delivered.
int64_t Round(Path& path, bool reliable, int64_t dropEvery) {
  kxSocket* from = g_SocketTable[path.a].socket;
  const uint8_t* bytes = Buffer_GetByIndex(path.payload)->m_data;
  for (int32_t i = 0; i < kPayloadsPerRound; ++i) {
    if (reliable)
      Reliable_Send(path.a, "127.0.0.1", path.relayPort, path.payload, kPayload);
    else
      SendTo(from, "127.0.0.1", path.relayPort, bytes, kPayload, false);
  }
  path.Relay(dropEvery);
  Network_Update();  // B receives; its acknowledgements go out
  path.Relay(dropEvery);
  Network_Update();  // A hears them
  int64_t delivered = 0;
  for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r; r = r->m_next) ++delivered;
  AsyncRequest_FreeAll();
  return delivered;
}

void RunPath(benchmark::State& state, bool reliable, int64_t dropEvery) {
  static bool ready = Setup();
  (void)ready;
  {
    Path warm(reliable);
    for (int32_t i = 0; i < kWarmUpRounds; ++i) Round(warm, reliable, dropEvery);
  }
  Path path(reliable);
  int64_t delivered = 0;
  for (auto _ : state) delivered += Round(path, reliable, dropEvery);
  state.SetItemsProcessed(state.iterations() * kPayloadsPerRound);
  state.counters["delivered"] = (double)delivered / (double)(state.iterations() * kPayloadsPerRound);
  state.counters["pending"] = (double)Reliable_PendingIdsForTest().size();
}

void BM_RawPayloads(benchmark::State& state) { RunPath(state, false, 0); }
void BM_ReliablePayloads(benchmark::State& state) { RunPath(state, true, 0); }
void BM_RawPayloadsTenthLost(benchmark::State& state) { RunPath(state, false, 10); }
void BM_ReliablePayloadsTenthLost(benchmark::State& state) { RunPath(state, true, 10); }
BENCHMARK(BM_RawPayloads);
BENCHMARK(BM_ReliablePayloads);
BENCHMARK(BM_RawPayloadsTenthLost);
BENCHMARK(BM_ReliablePayloadsTenthLost);

}  // namespace
