// Script servers: start, the stream and datagram polls, and what a client's packets do.
#include "net/script_server.h"

#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "net/kx_socket.h"
#include "net/script_socket.h"
#include "net/web_socket.h"
#include "platform/console.h"
#include "platform/memory.h"

namespace {

// The descriptor set and the pointer array describe the same sockets, so they are reset together.
// A bit left without its pointer would keep select reporting a descriptor that the poll loops
// never visit.
void ClearSlots(ServerSlots* slots) {
  FD_ZERO(&slots->bits);
  std::fill(std::begin(slots->sockets), std::end(slots->sockets), nullptr);
}

// A socket takes the first free entry, so its index has nothing to do with its descriptor. The
// range check comes first because FD_SET with a descriptor outside the set writes past it. False
// also means that the table is full.
bool InsertSlot(ServerSlots* slots, kxSocket* socket) {
  if (socket->m_descriptor < 0 || socket->m_descriptor >= kServerSlotCapacity) return false;
  for (kxSocket*& slot : slots->sockets) {
    if (slot) continue;
    slot = socket;
    FD_SET(socket->m_descriptor, &slots->bits);
    return true;
  }
  return false;
}

// The entry is found by pointer, so a socket whose descriptor is already negative still leaves the
// table. Callers must do this while the socket still holds its descriptor, or its bit stays set.
bool ClearSlot(ServerSlots* slots, kxSocket* socket) {
  for (kxSocket*& slot : slots->sockets) {
    if (slot != socket) continue;
    slot = nullptr;
    if (socket->m_descriptor >= 0 && socket->m_descriptor < kServerSlotCapacity)
      FD_CLR(socket->m_descriptor, &slots->bits);
    return true;
  }
  return false;
}

// Select for reading over the master table's descriptors, without waiting; the number ready.
int SelectReady(kxServer* server) {
  *server->m_working = *server->m_slots;
  // select wants the highest descriptor plus one: with descriptors 5 and 9 in the table it is
  // passed 10.
  int highest = -1;
  for (kxSocket* socket : server->m_slots->sockets)
    if (socket && socket->m_descriptor >= 0) highest = std::max(highest, socket->m_descriptor);
  if (highest < 0) return 0;
  // A zero timeout makes select return at once; a null pointer there would stall the frame until
  // something arrived.
  timeval none = {0, 0};
  const int ready = select(highest + 1, &server->m_working->bits, nullptr, nullptr, &none);
  if (ready < 0 && !server->m_selectFailed) {
    server->m_selectFailed = true;  // the clients stay: a failed select says nothing of them
    g_pReleaseConsole->Output("Server(%d): select failed\n", server->m_id);
  }
  return ready;
}

// Tests the working copy, which select has cut down to the ready descriptors; the master table
// keeps its full set for the next poll.
bool IsReady(kxServer* server, const kxSocket* socket) {
  return socket->m_descriptor >= 0 && socket->m_descriptor < kServerSlotCapacity &&
         FD_ISSET(socket->m_descriptor, &server->m_working->bits);
}

// For a client that has not yet taken a slot or been counted, so deleting it is all the undoing
// needed.
void Refuse(kxSocket* client) {
  FillPeerAddress(client);
  g_pReleaseConsole->Output("Client Refused: %s\n", client->m_address);
  if (kxSocket_Send(client, kServerRefusal, kServerRefusalSize) < kServerRefusalSize)
    g_pReleaseConsole->Output("send error");
  delete client;
}

// Sends a handshake message raw, or in a frame on a WebSocket connection.
int SendHandshake(kxSocket* socket, const void* data, int32_t length) {
  // Neither path adds the packet header: the handshake messages are recognised by their own words
  // and sizes.
  if (socket->m_type == kSocketTypeWebSocket) return SendWebSocket(socket, static_cast<const uint8_t*>(data), length, false);
  return kxSocket_Send(socket, data, length);
}

void LoseClient(kxServer* server, kxSocket* client) {
  g_pReleaseConsole->Output("Client(%d) Disconnected: %s\n", client->m_id, client->m_address);
  // The details are copied now because the socket is given up before the loss is posted. The state
  // is saved too, since it is overwritten with CLOSED below.
  const int32_t id = client->m_id, port = client->m_port, peerPort = client->m_peerPort;
  char address[kSocketAddressTextSize];
  memcpy(address, client->m_address, sizeof address);
  const int32_t stateBefore = client->m_state;
  // Removal comes before the close so that ClearSlot still has the descriptor whose bit it must
  // clear.
  RemoveClient(server, client);
  kxSocket_Close(client);
  client->m_state = SOCKET_STATE_CLOSED;
  if (server->m_debugger) {
    server->m_debugger->lost(client);
    delete client;
    return;
  }
  FreeSocketOf(client);
  // Only a client the scripts were told of is reported lost: one still greeting or upgrading
  // never was.
  if (stateBefore == SOCKET_STATE_CONNECTED) PostNetworkConnect(server->m_id, id, port, peerPort, address, false);
}

// Takes one connection a poll; others stay in the listen backlog, and the listener reads as ready
// again next time. The client is counted and given a slot only after every reason for refusal has
// been checked.
void Accept(kxServer* server) {
  const int descriptor = kxSocket_Accept(server->m_listener);
  if (descriptor < 0) return;
  kxSocket* client = new kxSocket();
  client->m_descriptor = descriptor;
  client->m_type = server->m_type;
  // ReceiveStream answers false for a socket without this buffer, which would lose the client at
  // its first read.
  AllocReceiveBuffer(client, kAcceptedReceiveBufferSize);
  kxSocket_PlatformInit(client);
  client->m_owner = server;
  // select cannot watch a descriptor of 1024 or more.
  if (descriptor >= kServerSlotCapacity || server->m_clientCount >= server->m_maxClients) {
    Refuse(client);
    return;
  }
  // Debugger clients all carry id 0 and use no table entry. For others a negative id means that no
  // entry was to be had, and the client is refused.
  const int32_t id = server->m_debugger ? 0 : SocketTable_Alloc();
  if (id < 0) {
    Refuse(client);
    return;
  }
  if (!server->m_debugger) {
    g_SocketTable[id].acceptedClient = true;
    g_SocketTable[id].socket = client;
  }
  client->m_id = id;
  server->m_clientCount += 1;
  InsertSlot(server->m_slots, client);
  FillPeerAddress(client);
  g_pReleaseConsole->Output("Client(%d) Connected: %s\n", id, client->m_address);
  client->m_port = server->m_listener->m_port;
  if (server->m_type == kSocketTypeWebSocket) {
    // The state sends the client's first bytes to AcceptWebSocketUpgrade; no connect is posted
    // here.
    client->m_state = SOCKET_STATE_UPGRADE;
    return;
  }
  if (!server->m_raw) {
    // In this state the splitter waits for a full 16-byte answer, even if the network delivers it
    // in pieces.
    client->m_state = SOCKET_STATE_ANSWER;
    if (kxSocket_Send(client, kHandshakeGreeting, kHandshakeGreetingSize) < kHandshakeGreetingSize) {
      // A client that cannot be greeted is not kept.
      g_pReleaseConsole->Output("send error");
      server->m_clientCount -= 1;
      ClearSlot(server->m_slots, client);
      if (server->m_debugger)
        delete client;
      else
        FreeSocket(id);
    }
    return;
  }
  // A raw client has no handshake to pass, so it is connected, and reported, at once.
  client->m_state = SOCKET_STATE_CONNECTED;
  PostNetworkConnect(server->m_id, id, client->m_port, client->m_peerPort, client->m_address, true);
}

void PollStream(kxServer* server) {
  SocketTableHold hold;
  // What the clients did not take of earlier sends goes first (the debugger's have no entry
  // for the pump to drain).
  for (kxSocket* socket : server->m_slots->sockets)
    if (socket && socket != server->m_listener) kxSocket_Flush(socket);
  // A failed select is turned away here as well, because its sets cannot be relied on afterwards.
  if (SelectReady(server) <= 0) return;
  // The listener holds slot 0, so accepting comes before any client is read. A new client's
  // descriptor was not in the set given to select, so its first read waits for the next poll.
  for (int32_t slot = 0; slot < kServerSlotCapacity; ++slot) {
    kxSocket* socket = server->m_slots->sockets[slot];
    if (!socket || !IsReady(server, socket)) continue;
    if (socket == server->m_listener)
      Accept(server);
    else if (!ReceiveStream(socket, server))
      LoseClient(server, socket);
  }
}

void PollDatagram(kxServer* server) {
  if (SelectReady(server) <= 0) return;
  kxSocket* listener = server->m_listener;
  if (!IsReady(server, listener)) return;
  // Drains the datagrams already waiting instead of taking one a frame.
  for (;;) {
    const int waiting = kxSocket_BytesAvailable(listener);
    if (waiting <= 0) {
      if (kxSocket_TakeEmptyDatagram(listener)) continue;
      return;
    }
    if (waiting > server->m_receiveSize) {
      server->m_receive = static_cast<uint8_t*>(
          MemoryManager::Realloc(server->m_receive, (uint64_t)server->m_receiveSize + kDatagramGrowStep, __FILE__, __LINE__));
      server->m_receiveSize += kDatagramGrowStep;
    }
    const char* from = nullptr;
    int port = 0;
    // This receive has no flag against waiting, so it relies on the byte count above having shown
    // that data is there.
    const int got = kxSocket_RecvFrom(listener, server->m_receive, server->m_receiveSize, 0, &from, &port);
    if (got < 1) return;
    // A datagram server has no client sockets: the listener stands in for each sender in turn and
    // carries the address and port of the latest one.
    snprintf(listener->m_address, sizeof listener->m_address, "%s", from ? from : "");
    listener->m_port = port;
    listener->m_peerPort = port;
    OnClientData(server, listener, server->m_receive, got);
  }
}

}  // namespace

bool Socket_IsStreamType(int32_t type) { return type == 0 || type == 3 || type == kSocketTypeWebSocket; }

kxServer::kxServer(bool raw) : m_raw(raw) {
  kxSocket_Startup();
  m_receive = static_cast<uint8_t*>(MemoryManager::Alloc(kServerReceiveBufferSize, __FILE__, __LINE__, true));
  m_receiveSize = kServerReceiveBufferSize;
}

kxServer::~kxServer() {
  delete m_listener;
  // The tables hold plain pointers, so deleting them frees no client socket.
  delete m_slots;
  delete m_working;
  MemoryManager::Free(m_receive);
}

// The new listener is stored in the server only once it is bound and, for streams, listening. A
// failure before that deletes it and leaves m_listener null, which makes PollServer do nothing.
int StartServer(kxServer* server, int32_t type, int32_t port, int32_t maxClients) {
  server->m_maxClients = maxClients;
  server->m_type = type;
  if (type > kSocketTypeWebSocket || type == kSocketTypeBluetooth) return -1;
  delete server->m_listener;
  server->m_listener = nullptr;
  kxSocket* listener = new kxSocket();
  listener->m_type = type;
  kxSocket_PlatformInit(listener);
  // The type is narrowed to plain TCP or UDP while the descriptor is made, then restored; type 3,
  // for example, is made as TCP.
  if (Socket_MakeDescriptor(listener, true) < 0) {
    g_pReleaseConsole->Output("Error: Can't open main server socket\n");
    delete listener;
    return -1;
  }
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = server->m_bindAddress;
  address.sin_port = htons((uint16_t)port);
  if (int result = kxSocket_Bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address)) {
    g_pReleaseConsole->Output("cannot bind port ");
    delete listener;
    return result;
  }
  if (Socket_IsStreamType(type)) {
    if (int result = kxSocket_Listen(listener, kServerListenBacklog)) {
      g_pReleaseConsole->Output("cannot listen on selected port");
      delete listener;
      return result;
    }
  }
  server->m_listener = listener;
  listener->m_port = port;
  listener->m_id = server->m_id;
  if (!server->m_slots) server->m_slots = new ServerSlots;
  if (!server->m_working) server->m_working = new ServerSlots;
  ClearSlots(server->m_slots);
  // The table was just cleared, so this fails only for a descriptor out of select's range. The
  // server's pointer is reset before the delete so that it does not dangle.
  if (!InsertSlot(server->m_slots, listener)) {
    server->m_listener = nullptr;
    delete listener;
    return -1;
  }
  return 0;
}

// StartServer copies the id as well, so the two may be called in either order. Datagrams are
// reported under the listener's id, which must therefore match the server's.
void SetServerId(kxServer* server, int32_t id) {
  server->m_id = id;
  if (server->m_listener) server->m_listener->m_id = id;
}

int PollServer(kxServer* server) {
  if (!server->m_listener) return 0;
  if (Socket_IsStreamType(server->m_type))
    PollStream(server);
  else
    PollDatagram(server);
  return 0;
}

// Only takes the socket out of the table; closing and freeing it is left to the caller. The count
// drops only if a slot was really held, so a repeated call changes nothing.
bool RemoveClient(kxServer* server, kxSocket* socket) {
  if (!server->m_slots || socket == server->m_listener || !ClearSlot(server->m_slots, socket)) return false;
  server->m_clientCount -= 1;
  return true;
}

bool OnClientData(kxServer* server, kxSocket* client, const uint8_t* data, int32_t length) {
  const bool stream = Socket_IsStreamType(server->m_type);
  if (stream && client->m_state == SOCKET_STATE_UPGRADE) return AcceptWebSocketUpgrade(server, client, data, length);
  if (stream && client->m_state == SOCKET_STATE_ANSWER) {
    // The length is tested first, so the reads stay inside the data. The answer is two fixed words
    // and its own size, 16; its last four bytes are not looked at.
    if (length != kHandshakeAnswerSize || Packet_ReadU32(data) != kHandshakeAnswerWords[0] ||
        Packet_ReadU32(data + 4) != kHandshakeAnswerWords[1] || Packet_ReadU32(data + 8) != (uint32_t)kHandshakeAnswerSize) {
      g_pReleaseConsole->Output("ERROR: login failed\n");
      RemoveClient(server, client);
      if (server->m_debugger)
        delete client;
      else
        FreeSocketOf(client);
      // ReceiveStream takes this as a sign to stop without touching the socket again and itself
      // returns true, so PollStream does not call LoseClient on a client already dropped.
      return false;
    }
    uint8_t confirm[kHandshakeConfirmSize];
    Packet_WriteU32(confirm, kHandshakeConfirmWords[0]);
    Packet_WriteU32(confirm + 4, kHandshakeConfirmWords[1]);
    Packet_WriteU32(confirm + 8, (uint32_t)kHandshakeConfirmSize);
    // The confirmation goes out before the connect is announced, so it precedes whatever is sent
    // in response to that.
    SendHandshake(client, confirm, kHandshakeConfirmSize);
    client->m_state = SOCKET_STATE_CONNECTED;
    if (server->m_debugger)
      server->m_debugger->connected(client);
    else
      PostNetworkConnect(server->m_id, client->m_id, client->m_port, client->m_peerPort, client->m_address, true);
    return true;
  }
  if (server->m_debugger) {
    // Only debugger packets mean anything here; a debugger client has no id for the scripts.
    if (client->m_state == SOCKET_STATE_CONNECTED && length >= 8 && Packet_ReadU32(data) == kDebugPacketMagic &&
        Packet_ReadU32(data + 4) == kDebugPacketHeaderSize)
      server->m_debugger->packet(client, data, length);
    return true;
  }
  // Datagrams have no handshake and pass in any state; a stream client's packets reach the scripts
  // only once it is connected.
  if (!stream || client->m_state == SOCKET_STATE_CONNECTED) DeliverPacket(client, length, data);
  return true;
}
