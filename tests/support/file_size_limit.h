// A scope in which no file can grow past a few bytes: writes beyond it fail (SIGXFSZ ignored),
// so a test can make a save fail half-way without a full disk.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace TestSupport {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes = 4) {
    getrlimit(RLIMIT_FSIZE, &m_before);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &m_signal);
    struct rlimit small = m_before;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_before);
    sigaction(SIGXFSZ, &m_signal, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit m_before {};
  struct sigaction m_signal {};
};

}  // namespace TestSupport
