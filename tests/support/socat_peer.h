// A peer program on 127.0.0.1 at a port it chose itself, for tests of the socket layer: it
// reports "listening on ADDRESS:PORT" on standard error (socat does with "-d -d"), and is ended
// by its pid when the object goes. Ready() is false when the program is missing or did not
// start within ten seconds.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace TestSupport {

class ListeningPeer {
 public:
  explicit ListeningPeer(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    int report[2];
    if (pipe(report) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(report[1], STDERR_FILENO);
      close(report[0]);
      close(report[1]);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(report[1]);
    m_report = report[0];  // kept open: socat must not lose its standard error while it runs
    std::string text;
    const std::string mark = "listening on ";
    for (int waited = 0; m_pid > 0 && waited < 10000; waited += 20) {
      pollfd entry = {m_report, POLLIN, 0};
      if (poll(&entry, 1, 20) <= 0) continue;
      char chunk[256];
      ssize_t n = read(m_report, chunk, sizeof chunk);
      if (n <= 0) break;
      text.append(chunk, (size_t)n);
      size_t at = text.find(mark);
      size_t end = at == std::string::npos ? at : text.find('\n', at);
      if (end == std::string::npos) continue;
      size_t colon = text.rfind(':', end);
      m_port = std::stoi(text.substr(colon + 1, end - colon - 1));
      break;
    }
  }
  ~ListeningPeer() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_report >= 0) close(m_report);
  }
  ListeningPeer(const ListeningPeer&) = delete;
  ListeningPeer& operator=(const ListeningPeer&) = delete;

  bool Ready() const { return m_port > 0; }
  int Port() const { return m_port; }

 private:
  pid_t m_pid = -1;
  int m_report = -1;
  int m_port = 0;
};

class SocatPeer : public ListeningPeer {
 public:
  // listen is socat's first address with port 0 ("TCP-LISTEN:0,bind=127.0.0.1"), other its second.
  SocatPeer(const std::string& listen, const std::string& other)
      : ListeningPeer({"socat", "-d", "-d", listen, other}) {}
};

}  // namespace TestSupport
