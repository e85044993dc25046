// Temporary folders for tests, and a save area made from one: HOME points into a fresh
// folder and the project name is set, for the life of the scope.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();  // removes the folder and everything in it
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return m_Path; }
  std::string Join(const std::string& name) const { return m_Path + "/" + name; }

 private:
  std::string m_Path;
};

void WriteTextFile(const std::string& path, const std::string& content);  // creates folders
std::string ReadTextFile(const std::string& path);                       // "" when missing
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// HOME = a temporary folder, the game's project name = project, the working directory =
// another temporary folder (the bundle is its "assets/"). Everything is put back after.
class SaveAreaScope {
 public:
  explicit SaveAreaScope(const char* project = "TestGame", bool setHome = true);
  ~SaveAreaScope();
  std::string Home() const { return m_Home.Path(); }
  std::string Bundle() const { return m_Work.Join("assets"); }
  std::string Work() const { return m_Work.Path(); }

 private:
  TempDir m_Home;
  TempDir m_Work;
  std::string m_OldHome;
  bool m_HadHome;
  std::string m_OldCwd;
  const char* m_OldProject;
};

}  // namespace TestSupport
