// A script server put in the socket table as network_create_server does, on a port the
// system chose, for the tests that drive servers in-process.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/script_server.h"
#include "net/socket_table.h"

// The server's table id, or -1 when it did not start; its port in *port.
inline int32_t TableServer_Start(int32_t type, bool raw, int* port) {
  const int32_t id = SocketTable_Alloc();
  auto* server = new kxServer(raw);
  g_SocketTable[id].server = server;
  SetServerId(server, id);
  if (StartServer(server, type, 0, 4) != 0) {
    FreeSocket(id);
    return -1;
  }
  sockaddr_in address = {};
  socklen_t size = sizeof address;
  getsockname(server->m_listener->m_descriptor, reinterpret_cast<sockaddr*>(&address), &size);
  *port = ntohs(address.sin_port);
  server->m_listener->m_port = *port;
  return id;
}
