/*
 * Gives tests throwaway folders, plain file helpers and a process environment redirected into such
 * folders. The save-area scope changes state shared by the whole process (HOME, the working
 * directory, the project name), so two scopes may nest but must end in reverse order. Its folders
 * are members, deleted after the destructor body has put that state back.
 */
#include "support/temp_dir.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "linux/process.h"
#include "platform/save_area.h"
#include "value/game_header.h"

namespace TestSupport {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X characters in place, so it needs this
  // writable string.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/runner_test_XXXXXX";
  char* made = mkdtemp(pattern.data());
  m_Path = made ? made : "";
}

TempDir::~TempDir() {
  if (m_Path.empty()) return;
  // The error_code form reports failure without throwing, which matters in a destructor.
  std::error_code error;
  std::filesystem::remove_all(m_Path, error);
}

void WriteTextFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

SaveAreaScope::SaveAreaScope(const char* project, bool setHome) {
  const char* home = getenv("HOME");
  m_HadHome = home != nullptr;
  // Copied into a string because the setenv below may invalidate the pointer getenv returned.
  m_OldHome = home ? home : "";
  if (setHome)
    setenv("HOME", m_Home.Path().c_str(), 1);
  else
    unsetenv("HOME");
  char cwd[4096];
  m_OldCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
  if (chdir(m_Work.Path().c_str()) != 0) perror("chdir");
  m_OldProject = g_GameHeader.projectName;
  // The pointer is stored as given, so the project text must outlive the scope.
  g_GameHeader.projectName = project;
  LoadSave_SetProjectName(project);
  Process_ForgetSavePrePend();
  LoadSave_SetUnrestricted(false);
}

SaveAreaScope::~SaveAreaScope() {
  Process_ForgetSavePrePend();
  LoadSave_SetUnrestricted(false);
  g_GameHeader.projectName = m_OldProject;
  LoadSave_SetProjectName(m_OldProject);
  // Leaves the temporary working folder before the member that owns it deletes it.
  if (chdir(m_OldCwd.c_str()) != 0) perror("chdir");
  if (m_HadHome)
    setenv("HOME", m_OldHome.c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace TestSupport
