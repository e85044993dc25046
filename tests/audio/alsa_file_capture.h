// A capture device made of a file: OpenAL Soft's ALSA backend records ALSA's default pcm,
// which an .asoundrc in a temporary HOME makes the file plugin reading a raw file of 16-bit
// samples written here (delivered exactly, unpaced). ALSOFT_DRIVERS is "alsa" while in scope.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/env_scope.h"
#include "support/temp_dir.h"

class AlsaFileCapture {
 public:
  AlsaFileCapture(const std::string& rawPath, const std::vector<int16_t>& samples) {
    {
      std::ofstream out(rawPath, std::ios::binary);
      out.write((const char*)samples.data(), (std::streamsize)samples.size() * 2);
    }
    TestSupport::WriteTextFile(home_.Home() + "/.asoundrc",
                               "pcm.!default {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n infile \"" +
                                   rawPath + "\"\n format \"raw\"\n}\n");
  }

 private:
  TestSupport::SaveAreaScope home_;
  EnvScope drivers_{"ALSOFT_DRIVERS", "alsa"};
};
