// Sounds written by the builder from sox-made files and read by the real loader: the chunks
// reach audio only while the game enables it, names resolve as assets, and a WAV of the
// default group is prepared into a buffer over its sample bytes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/game_launch.h"
#include "audio/audio_fixture.h"
#include "gamebuild.h"
#include "runner/asset.h"
#include "runner/audio_hooks.h"
#include "runner/game_file_support.h"
#include "runner/options.h"
#include "support/temp_dir.h"

namespace {

using game_file_test::LoadedGame;

class SoundChunkTest : public AudioTest {
 protected:
  TestSupport::TempDir dir;
  void SetUp() override {
    AudioTest::SetUp();
    Audio_InstallRunnerHooks();
    Runner_InstallOptionsLink();  // the options chunk switches the audio on or off, as at start-up
    ASSERT_EQ(system(("sox -n -r 22050 -b 16 -c 1 " + dir.Join("beep.wav") + " synth 0.1 sine 440 2>/dev/null").c_str()), 0);
    ASSERT_EQ(system(("sox -n -r 44100 -c 2 " + dir.Join("music.ogg") + " synth 0.2 sine 220 2>/dev/null").c_str()), 0);
  }
  void TearDown() override {
    Runner_SetAudioHooks({});
    Options_InstallLink({});
    AudioTest::TearDown();
  }
  std::vector<uint8_t> Build(const std::string& options) {
    std::string source = ".game name=s format=2\n" + options +
                         ".audiogroup audiogroup_default\n.audiogroup music\n"
                         ".sound snd_beep file=beep.wav volume=0.5\n"
                         ".sound snd_music file=music.ogg kind=100 group=music\n"
                         ".sound snd_packed file=music.ogg kind=102\n.room r\n";
    gamebuild::Output out;
    std::string error;
    EXPECT_TRUE(gamebuild::Build(source, dir.Path(), gamebuild::Damage::None, &out, &error)) << error;
    return out.game;
  }
};

TEST_F(SoundChunkTest, BuiltSoundsLoadResolveByNameAndPrepare) {
  LoadedGame game(Build(".options audio=1\n"));
  ASSERT_TRUE(game.processed) << GameFile_LastError();
  ASSERT_EQ(Audio_SoundCount(), 3);
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"audiogroup_default", "music"}));
  int32_t kind = -1;
  EXPECT_EQ(Asset_FindByName("snd_music", &kind), 1);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(Asset_FindByName("snd_none", &kind), -1);
  EXPECT_EQ(kind, -1);

  Audio_PrepareAllSounds();
  CSound* beep = Audio_GetSound(0);
  EXPECT_STREQ(beep->name, "beep.wav");
  EXPECT_FLOAT_EQ(beep->gain, 0.5f);
  ASSERT_NE(beep->alBuffer, 0u);
  EXPECT_NEAR(Audio_GetSoundLength(0), 0.1f, 0.001f);
  EXPECT_EQ(Audio_GetSound(1)->data, nullptr) << "a sound of another group takes its data from its group file";
  EXPECT_TRUE(Audio_GetSound(1)->streamFromFile);
  CSound* packed = Audio_GetSound(2);
  ASSERT_NE(packed->oggData, nullptr);
  EXPECT_EQ(memcmp(packed->oggData, "OggS", 4), 0);
}

TEST_F(SoundChunkTest, WithoutAudioInTheOptionsTheChunksAreSkipped) {
  LoadedGame game(Build(".options audio=0\n"));
  ASSERT_TRUE(game.processed) << GameFile_LastError();
  EXPECT_EQ(Audio_SoundCount(), 0);
  EXPECT_TRUE(GroupNames().empty());
  EXPECT_EQ(Asset_FindByName("snd_beep", nullptr), -1);
}

}  // namespace
