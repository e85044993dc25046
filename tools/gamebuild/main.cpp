// gamebuild SOURCE -o GAME.unx [--debug-file GAME.kxdebug] [--damage KIND] [--kxs DIR]
// gamebuild --expression CODE -o BLOCK
// --kxs writes each vector sprite's payload to DIR/NAME.kxs. --expression assembles the
// instruction lines of CODE into a compiled expression block as the debugger sends it.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "gamebuild.h"

namespace {

// Returns 2 so that main can end with return Usage(); failures to read, build or write return 1
// instead.
int Usage() {
  fprintf(stderr, "usage: gamebuild SOURCE -o GAME.unx [--debug-file GAME.kxdebug] [--damage KIND] [--kxs DIR]\n");
  fprintf(stderr, "       gamebuild --expression CODE -o BLOCK\n");
  return 2;
}

// Replaces whatever the file held. A failed open leaves the stream in its failed state and the
// write then does nothing, so the one test at the end covers both steps.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
  return (bool)f;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, output, debugFile, kxsDir;
  bool expression = false;
  gamebuild::Damage damage = gamebuild::Damage::None;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option that needs a value but comes last matches no branch below, not even the source one
    // because of its dash, and so ends in Usage.
    bool hasValue = i + 1 < argc;
    if (arg == "-o" && hasValue) {
      output = argv[++i];
    } else if (arg == "--debug-file" && hasValue) {
      debugFile = argv[++i];
    } else if (arg == "--expression") {
      expression = true;
    } else if (arg == "--kxs" && hasValue) {
      kxsDir = argv[++i];
    } else if (arg == "--damage" && hasValue) {
      if (!gamebuild::ParseDamage(argv[++i], &damage)) return Usage();
    } else if (source.empty() && arg[0] != '-') {
      // Only the first plain argument is taken; a second one falls through to Usage.
      source = arg;
    } else {
      return Usage();
    }
  }
  if (source.empty() || output.empty()) return Usage();

  std::ifstream in(source, std::ios::binary);
  if (!in) {
    fprintf(stderr, "gamebuild: cannot read %s\n", source.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  // For "games/a.txt" baseDir is "games"; for a bare "a.txt" it is ".".
  size_t slash = source.rfind('/');
  std::string baseDir = slash == std::string::npos ? "." : source.substr(0, slash);

  // This mode returns before the game build, so the damage, debug file and kxs options have no
  // effect in it.
  if (expression) {
    std::vector<uint8_t> block;
    std::string error;
    if (!gamebuild::BuildExpression(text.str(), &block, &error)) {
      fprintf(stderr, "%s:%s\n", source.c_str(), error.substr(4).c_str());
      return 1;
    }
    if (!WriteFile(output, block)) {
      fprintf(stderr, "gamebuild: cannot write %s\n", output.c_str());
      return 1;
    }
    return 0;
  }

  gamebuild::Output out;
  std::string error;
  if (!gamebuild::Build(text.str(), baseDir, damage, &out, &error)) {
    fprintf(stderr, "%s:%s\n", source.c_str(), error.substr(4).c_str());
    return 1;
  }
  if (!WriteFile(output, out.game) || (!debugFile.empty() && !WriteFile(debugFile, out.debug))) {
    fprintf(stderr, "gamebuild: cannot write the output\n");
    return 1;
  }
  size_t outSlash = output.rfind('/');
  // Keeps the slash so that names can be appended directly: "out/g.unx" gives "out/", and a bare
  // "g.unx" gives an empty prefix, the current directory.
  std::string outDir = outSlash == std::string::npos ? "" : output.substr(0, outSlash + 1);
  for (const auto& [name, bytes] : out.vectorPayloads) {
    // The directory must already exist, since opening a file for writing does not create it.
    if (!kxsDir.empty() && !WriteFile(kxsDir + "/" + name + ".kxs", bytes)) {
      fprintf(stderr, "gamebuild: cannot write %s/%s.kxs\n", kxsDir.c_str(), name.c_str());
      return 1;
    }
  }
  for (const auto& [name, bytes] : out.files) {
    if (!WriteFile(outDir + name, bytes)) {
      fprintf(stderr, "gamebuild: cannot write %s\n", (outDir + name).c_str());
      return 1;
    }
  }
  return 0;
}
