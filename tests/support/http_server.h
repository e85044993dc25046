// A loopback HTTP server for tests that fetch URLs: python3's http.server serving the files of
// one folder on 127.0.0.1 at a free port, ended by its pid when the object goes. A file asked
// for with "?nolength" comes without a Content-Length (the closed connection ends it), with
// "?length=N" under a Content-Length of N whatever its size. Also the
// frame pump that runs the request list's transfers until every request has finished.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "io/async_request.h"
#include "io/http.h"

namespace TestSupport {

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(const std::string& folder) {
    const std::string portFile = folder + "/.port";
    static const char kScript[] =
        "import http.server, os, sys\n"
        "class Handler(http.server.SimpleHTTPRequestHandler):\n"
        "    def __init__(self, *a, **k): super().__init__(*a, directory=sys.argv[1], **k)\n"
        "    def log_message(self, *a): pass\n"
        "    def send_header(self, key, value):\n"
        "        query = self.path.partition('?')[2]\n"
        "        if key == 'Content-Length' and query == 'nolength': return\n"
        "        if key == 'Content-Length' and query.startswith('length='): value = query[7:]\n"
        "        super().send_header(key, value)\n"
        "server = http.server.HTTPServer(('127.0.0.1', 0), Handler)\n"
        "open(sys.argv[2] + '.tmp', 'w').write(str(server.server_address[1]))\n"
        "os.rename(sys.argv[2] + '.tmp', sys.argv[2])\n"
        "server.serve_forever()\n";
    m_pid = fork();
    if (m_pid == 0) {
      execlp("python3", "python3", "-c", kScript, folder.c_str(), portFile.c_str(), (char*)nullptr);
      _exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_pid > 0 && m_port <= 0 && std::chrono::steady_clock::now() < end) {
      std::ifstream(portFile) >> m_port;
      if (m_port <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~LoopbackHttpServer() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  bool Ready() const { return m_port > 0; }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name;
  }

 private:
  pid_t m_pid = -1;
  int m_port = 0;
};

// A listening socket on 127.0.0.1 that never accepts: connections complete in the backlog and
// hear nothing.
struct SilentServer {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  SilentServer() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd, 4);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~SilentServer() { close(fd); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

// A port nothing listens on.
inline std::string RefusedUrl() {
  SilentServer closed;
  return closed.Url();  // the socket closes here
}

// Runs the transfers, a frame every 10 ms, until every listed request has finished; false
// after 20 seconds.
inline bool PumpRequestsUntilDone() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    HttpProcess();
    bool done = true;
    {
      HttpMutexHold hold;
      for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r; r = r->m_next) done = done && r->m_state == ASYNC_STATE_DONE;
    }
    if (done) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace TestSupport
