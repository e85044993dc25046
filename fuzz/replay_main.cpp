// Without libFuzzer (a gcc build, CI): runs a fuzz target once over each file named, or over
// each file of a folder named, so that the targets keep building and their seeds keep passing.
// As under libFuzzer, an input whose resident memory passes -rss_limit_mb (2048 by default)
// fails the replay: a runaway input must not take the machine's memory with it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

size_t s_LimitMb = 2048;
std::mutex s_InputLock;  // the report may come from the watch while the next input starts
std::string s_Input;

// A field of /proc/self/status in MB: "VmRSS:" now, "VmHWM:" the most the process has held.
size_t ResidentMb(const char* field) {
  FILE* status = fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  size_t kb = 0;
  while (fgets(line, sizeof line, status))
    if (strncmp(line, field, strlen(field)) == 0) kb = strtoull(line + strlen(field), nullptr, 10);
  fclose(status);
  return kb / 1024;
}

[[noreturn]] void OutOfMemory(size_t usedMb) {
  std::lock_guard<std::mutex> hold(s_InputLock);
  fprintf(stderr, "out-of-memory (used: %zuMb; exceeds: %zuMb) on %s\n", usedMb, s_LimitMb, s_Input.c_str());
  _exit(1);
}

// An input that grows without end never returns to the check after it: this stops it on the way.
void WatchMemory() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    size_t used = ResidentMb("VmRSS:");
    if (used > s_LimitMb) OutOfMemory(used);
  }
}

bool RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  {
    std::lock_guard<std::mutex> hold(s_InputLock);
    s_Input = path.string();
  }
  LLVMFuzzerTestOneInput(data.data(), data.size());
  // The peak, not the present: an input that passed the limit and let go is caught however
  // briefly it held the memory.
  size_t peak = ResidentMb("VmHWM:");
  if (peak > s_LimitMb) OutOfMemory(peak);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kLimitFlag = "-rss_limit_mb=";
  int first = 1;
  if (argc > 1 && strncmp(argv[1], kLimitFlag, strlen(kLimitFlag)) == 0) {
    s_LimitMb = strtoull(argv[1] + strlen(kLimitFlag), nullptr, 10);
    first = 2;
  }
  std::thread(WatchMemory).detach();
  int ran = 0;
  bool ok = true;
  for (int i = first; i < argc; ++i) {
    std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) ok = RunFile(entry.path()) && ok, ++ran;
    } else {
      ok = RunFile(path) && ok;
      ++ran;
    }
  }
  fprintf(stderr, "replayed %d input(s)\n", ran);
  return ok && ran > 0 ? 0 : 1;
}
