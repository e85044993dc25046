// The mixer's signal path rendered in-process block by block on a device without a thread,
// against values computed here: gains, panning, distance, cone and doppler, the kernels,
// start delays, looping and queues, the gain ramp, clamping, and no allocation per block.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include "audio/mixer/mixer_fixture.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "support/malloc_counter.h"

namespace {

constexpr float kAmbient = 0.70710678f;  // 1 / sqrt(2): each side's share of an unplaced sound

// What the output conversion makes of a float.
int16_t Expected16(double value) {
  // Scales by 32768, clamps, then truncates toward zero. Full scale 1.0 gives 32768 and is held at
  // 32767; 0.5 * kAmbient gives 11585.2 and becomes 11585. The truncation is why comparisons
  // elsewhere allow a difference of 1 where float and double rounding may fall on either side of
  // an integer.
  double v = value * 32768.0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return (int16_t)v;
}

// A sawtooth from -20000 in steps of 997 that folds at 40000: sample 40 is 19880 and sample 41 is
// -19123. Since 997 shares no factor with 40000, no value repeats within 40000 samples, so a read
// from the wrong position shows up as a wrong value.
std::vector<int16_t> Ramp16(int frames, int channels = 1) {
  std::vector<int16_t> pcm(frames * channels);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = (int16_t)((int)(i * 997 % 40000) - 20000);
  return pcm;
}

// Two ways to look at a source: PlayBuffer starts one for Block to render through the whole path,
// while Gains asks the gain calculation directly, without the ramp or the 16-bit conversion, so
// its results can be checked to about 1e-6.
class MixingTest : public MixerTest {
 protected:
  // A source playing one buffer, relative and at the origin unless moved.
  ALuint PlayBuffer(ALenum format, const void* data, int bytes, int frequency = 48000, bool looping = false) {
    // The length is in bytes, so callers with 16-bit data pass twice the sample count.
    ALuint buffer = NewBuffer(format, data, bytes, frequency);
    ALuint source = NewSource();
    // Relative puts the source at the listener wherever that is, so a test that does not place it
    // hears the plain ambient share.
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSourcei(source, AL_BUFFER, (ALint)buffer);
    alSourcei(source, AL_LOOPING, looping ? 1 : 0);
    alSourcePlay(source);
    return source;
  }
  // Reads the gains for the current settings without mixing a block, so a changed position or
  // angle shows at once instead of gliding in. The source's own gain is passed separately as the
  // last argument.
  MixerGains Gains(ALuint source) {
    MixerGains gains;
    ComputeSourceGains(Record(source), context, &device, &gains, Record(source)->gain);
    return gains;
  }
};

TEST_F(MixingTest, PanningTableCornersAndTheSpeakerMap) {
  EXPECT_EQ(device.speakerMap[0], 0u);
  EXPECT_EQ(device.speakerMap[1], 1u);
  // A quarter turn is 128 rows: ahead (0) and behind (256) share the sound equally, row 128 is
  // hard right and row 384 hard left.
  const struct {
    int row;
    float left, right;
  } corners[] = {{0, kAmbient, kAmbient}, {128, 0.0f, 1.0f}, {256, kAmbient, kAmbient}, {384, 1.0f, 0.0f}};
  for (const auto& c : corners) {
    SCOPED_TRACE(c.row);
    EXPECT_NEAR(device.panningTable[c.row][0], c.left, 1e-6);
    EXPECT_NEAR(device.panningTable[c.row][1], c.right, 1e-6);
    // Columns past the two stereo outputs must stay zero.
    EXPECT_EQ(device.panningTable[c.row][2], 0.0f);
  }
  // Constant power everywhere, and the right side rises as a source turns right.
  for (int row = 0; row < kPanningRows; ++row) {
    float l = device.panningTable[row][0], r = device.panningTable[row][1];
    EXPECT_NEAR(l * l + r * r, 1.0f, 1e-5) << row;
  }
  // Rows 32 and 64 both lie between straight ahead and hard right, so the larger one must give the
  // right side more.
  EXPECT_GT(device.panningTable[64][1], device.panningTable[32][1]);
}

TEST_F(MixingTest, SourceAtTheListenerPlaysAtTheAmbientShare) {
  std::vector<int16_t> pcm = Ramp16(1600);
  ALuint source = PlayBuffer(AL_FORMAT_MONO16, pcm.data(), (int)pcm.size() * 2);
  std::vector<int16_t> out = Block();
  // At equal rates and pitch 1 the step is exactly one source frame per output frame, which is why
  // the position below lands on 800 with no fraction left.
  EXPECT_EQ(Mixer_SourceStep(Record(source), Record(source)->currentBuffer, &device), kFractionOne);
  for (int k = 0; k < 800; ++k) {
    int16_t expected = Expected16(pcm[k] / 32768.0 * kAmbient);
    ASSERT_NEAR(out[2 * k], expected, 1) << k;
    ASSERT_NEAR(out[2 * k + 1], expected, 1) << k;
  }
  EXPECT_EQ(Record(source)->offset, 800u);
  EXPECT_EQ(Record(source)->fraction, 0u);
  EXPECT_FLOAT_EQ(SourceFloat(source, AL_GAIN), 1.0f);
}

TEST_F(MixingTest, PlacedSourcesPanAndFallOffAfterOneRampBlock) {
  // With rolloff 1 at distance 10 the inverse model gives 1 / (1 + 1 * (10 - 1)) = 0.1, all of it
  // on the right. At x = 0 neither panning nor rolloff changes the ambient share.
  const struct {
    float x, rolloff, left, right;
  } cases[] = {{10, 0, 0, 1}, {-10, 0, 1, 0}, {10, 1, 0, 0.1f}, {0, 1, kAmbient, kAmbient}};
  // A constant signal makes each output sample a direct reading of the gain in that frame. Three
  // blocks use 2400 of the 48000 frames, so the source cannot run out during a case.
  std::vector<int16_t> dc(48000, 16384);  // 0.5
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " rolloff " << c.rolloff);
    ALuint source = PlayBuffer(AL_FORMAT_MONO16, dc.data(), (int)dc.size() * 2);
    alSourcef(source, AL_ROLLOFF_FACTOR, c.rolloff);
    Block();  // at the origin: the ambient share
    alSource3f(source, AL_POSITION, c.x, 0, 0);
    std::vector<int16_t> ramp = Block();
    // After the ramp block the stored gains are already the targets, so the next block starts from
    // them and has nothing left to glide.
    EXPECT_NEAR(Record(source)->lastGains[0], c.left, 1e-5);
    EXPECT_NEAR(Record(source)->lastGains[1], c.right, 1e-5);
    // The glide: linear from the old gains, one step per frame, over exactly the block.
    for (int k : {0, 200, 400, 799}) {
      // For a target of 1, frame 400 is halfway: 0.7071 + 0.2929 * 0.5 = 0.8536. Frame 799 is
      // still one step short of the target. The tolerance of 2 leaves room for rounding in the
      // stepped gain.
      double left = kAmbient + (c.left - kAmbient) * k / 800.0;
      double right = kAmbient + (c.right - kAmbient) * k / 800.0;
      EXPECT_NEAR(ramp[2 * k], Expected16(0.5 * left), 2) << k;
      EXPECT_NEAR(ramp[2 * k + 1], Expected16(0.5 * right), 2) << k;
    }
    std::vector<int16_t> settled = Block();
    for (int k : {0, 799}) {
      // With the ramp over, the gain is constant and the sample must match exactly, for instance
      // 0.5 * 0.1 * 32768 = 1638.4, cut to 1638.
      EXPECT_EQ(settled[2 * k], Expected16(0.5 * c.left)) << k;
      EXPECT_EQ(settled[2 * k + 1], Expected16(0.5 * c.right)) << k;
    }
    // Outputs are summed, so a source left playing would leak into the next case.
    alSourceStop(source);
  }
}

TEST_F(MixingTest, ListenerOrientationTurnsTheScene) {
  std::vector<int16_t> dc(1600, 16384);
  ALuint source = PlayBuffer(AL_FORMAT_MONO16, dc.data(), (int)dc.size() * 2);
  // PlayBuffer made the source relative, which would leave the listener's position and orientation
  // out of the result.
  alSourcei(source, AL_SOURCE_RELATIVE, 0);
  alSourcef(source, AL_ROLLOFF_FACTOR, 0);
  // Less the listener's position this is 10 units along +z. The shared x of 5 must cancel, and the
  // zero rolloff keeps the distance from lowering the gain.
  alSource3f(source, AL_POSITION, 5, 0, 10);
  alListener3f(AL_POSITION, 5, 0, 0);
  // The first three values are the facing direction, the last three the up vector. Right is facing
  // cross up: (1,0,0) x (0,1,0) = (0,0,1), so the source at +z is hard right.
  const float facingX[6] = {1, 0, 0, 0, 1, 0};  // right is then +z
  alListenerfv(AL_ORIENTATION, facingX);
  MixerGains gains = Gains(source);
  EXPECT_NEAR(gains.gains[0], 0.0f, 1e-6);
  EXPECT_NEAR(gains.gains[1], 1.0f, 1e-6);
  const float facingZ[6] = {0, 0, 1, 0, 1, 0};  // now it is straight ahead
  alListenerfv(AL_ORIENTATION, facingZ);
  gains = Gains(source);
  EXPECT_NEAR(gains.gains[0], kAmbient, 1e-6);
  EXPECT_NEAR(gains.gains[1], kAmbient, 1e-6);
}

TEST_F(MixingTest, DistanceModels) {
  std::vector<int16_t> dc(16, 16384);
  ALuint source = PlayBuffer(AL_FORMAT_MONO16, dc.data(), (int)dc.size() * 2);
  alSourcei(source, AL_NONSPATIAL, 1);  // every channel gets the attenuated gain itself
  alSourcef(source, AL_REFERENCE_DISTANCE, 2);
  alSourcef(source, AL_MAX_DISTANCE, 20);
  alSourcef(source, AL_ROLLOFF_FACTOR, 1.5f);
  alSourcef(source, AL_GAIN, 0.5f);
  // Reference 2, maximum 20, rolloff 1.5 and source gain 0.5 apply throughout. Inverse at 10 gives
  // 0.5 * 2 / 14 = 0.0714. The clamped variants first hold the distance within 2..20, so 40 counts
  // as 20 and 1 counts as 2. Exponent at 8 gives 0.5 * (8 / 2)^-1.5 = 0.0625. AL_NONE and an
  // unknown model leave the gain alone.
  const struct {
    ALenum model;
    float distance;
    double gain;
  } cases[] = {
      {AL_INVERSE_DISTANCE, 10, 0.5 * 2 / (2 + 1.5 * 8)},
      {AL_INVERSE_DISTANCE, 40, 0.5 * 2 / (2 + 1.5 * 38)},
      {AL_INVERSE_DISTANCE_CLAMPED, 40, 0.5 * 2 / (2 + 1.5 * 18)},
      {AL_INVERSE_DISTANCE_CLAMPED, 1, 0.5},
      {AL_LINEAR_DISTANCE, 10, 0.5 * (1 - 1.5 * 8 / 18)},
      {AL_LINEAR_DISTANCE, 1, 0.5 * (1 + 1.5 * 1 / 18)},  // nearer than the reference: louder
      {AL_LINEAR_DISTANCE_CLAMPED, 1, 0.5},
      {AL_LINEAR_DISTANCE_CLAMPED, 40, 0.5 * (1 - 1.5)},  // no lower bound but min gain
      {AL_EXPONENT_DISTANCE, 8, 0.5 * std::pow(4.0, -1.5)},
      {AL_EXPONENT_DISTANCE_CLAMPED, 40, 0.5 * std::pow(10.0, -1.5)},
      {AL_NONE, 40, 0.5},
      {0x1234, 40, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.model << std::dec << " at " << c.distance);
    alSourcei(source, AL_DISTANCE_MODEL, c.model);
    alSource3f(source, AL_POSITION, 0, c.distance, 0);
    MixerGains gains = Gains(source);
    // The clamped linear case at 40 computes to -0.25; the default minimum gain of 0 lifts it to
    // silence.
    double expected = std::max(c.gain, 0.0);
    EXPECT_NEAR(gains.gains[0], expected, 1e-6);
    EXPECT_NEAR(gains.gains[1], expected, 1e-6);
    EXPECT_EQ(gains.gains[2], 0.0f);
    EXPECT_EQ(gains.pitchFactor, 1.0f);
  }
  // Louder than the reference is still bounded by the maximum gain, and the minimum holds.
  alSourcei(source, AL_DISTANCE_MODEL, AL_LINEAR_DISTANCE);
  // At distance 1 the linear model now gives 1 + 1.5 / 18 = 1.083, cut to 0.9. At 20 it gives 1 -
  // 1.5 = -0.5, raised to 0.2.
  alSourcef(source, AL_GAIN, 1.0f);
  alSourcef(source, AL_MAX_GAIN, 0.9f);
  alSource3f(source, AL_POSITION, 0, 1, 0);
  EXPECT_FLOAT_EQ(Gains(source).gains[0], 0.9f);
  alSourcef(source, AL_MIN_GAIN, 0.2f);
  alSource3f(source, AL_POSITION, 0, 20, 0);
  EXPECT_FLOAT_EQ(Gains(source).gains[0], 0.2f);
  alListenerf(AL_GAIN, 0.5f);
  // Listener gain is applied after the limits: 0.2 * 0.5 = 0.1, below the source's minimum.
  // Applied before them, the result would have stayed at 0.2.
  EXPECT_FLOAT_EQ(Gains(source).gains[0], 0.1f);
}

TEST_F(MixingTest, ConeBetweenItsAngles) {
  std::vector<int16_t> dc(16, 16384);
  ALuint source = PlayBuffer(AL_FORMAT_MONO16, dc.data(), (int)dc.size() * 2);
  alSourcei(source, AL_NONSPATIAL, 1);
  alSourcef(source, AL_ROLLOFF_FACTOR, 0);
  alSource3f(source, AL_POSITION, 0, 0, -2);  // ahead; the listener lies along +z from it
  alSourcef(source, AL_CONE_INNER_ANGLE, 30);
  alSourcef(source, AL_CONE_OUTER_ANGLE, 90);
  alSourcef(source, AL_CONE_OUTER_GAIN, 0.2f);
  // The angle between the direction and the line to the listener is compared with the cone angles
  // as given, not with half of them. At 45 degrees the gain is a quarter of the way from 1 to 0.2:
  // 1 - 0.8 * 15 / 60 = 0.8.
  const struct {
    float dx, dz;
    double gain;
  } cases[] = {
      {0, 0, 0.2},                                 // no direction counts as 90 degrees...
      {0, 1, 1.0},                                 // facing the listener: inside the inner angle
      {1, 1, 1 + (0.2 - 1) * (45.0 - 30) / 60},    // 45 degrees: between the angles
      {1, 0, 0.2},                                 // 90 degrees: on the outer angle
      {0, -1, 0.2},                                // facing away
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dz);
    alSource3f(source, AL_DIRECTION, c.dx, 0, c.dz);
    EXPECT_NEAR(Gains(source).gains[0], c.gain, 1e-5);
  }
  // ...which the default full cone never attenuates, whatever the direction.
  alSourcef(source, AL_CONE_INNER_ANGLE, 360);
  alSourcef(source, AL_CONE_OUTER_ANGLE, 360);
  alSource3f(source, AL_DIRECTION, 0, 0, -1);
  EXPECT_FLOAT_EQ(Gains(source).gains[0], 1.0f);
  // Equal angles with the angle on them: the outer gain.
  alSourcef(source, AL_CONE_INNER_ANGLE, 0);
  alSourcef(source, AL_CONE_OUTER_ANGLE, 0);
  alSource3f(source, AL_DIRECTION, 0, 0, 1);
  // The outer angle has to be tested first here: interpolating between equal angles would divide
  // by a width of zero.
  EXPECT_FLOAT_EQ(Gains(source).gains[0], 0.2f);
}

TEST_F(MixingTest, DopplerPitchOfMovingSourceAndListener) {
  std::vector<int16_t> pcm(48000, 1000);
  ALuint source = PlayBuffer(AL_FORMAT_MONO16, pcm.data(), (int)pcm.size() * 2);
  alSourcei(source, AL_SOURCE_RELATIVE, 0);
  alSource3f(source, AL_POSITION, 0, 0, -10);
  alSource3f(source, AL_VELOCITY, 0, 0, 10);  // towards the listener
  const double c = 343.3;
  // Approaching at 10 raises the pitch to 343.3 / 333.3 = 1.0300. The listener retreating at 5
  // then lowers it to 338.3 / 333.3 = 1.0150, and a doppler factor of 0.5 halves both speeds in
  // the formula.
  EXPECT_NEAR(Gains(source).pitchFactor, c / (c - 10), 1e-5);
  alListener3f(AL_VELOCITY, 0, 0, 5);  // the listener moves away from it
  EXPECT_NEAR(Gains(source).pitchFactor, (c - 5) / (c - 10), 1e-5);
  alSourcef(source, AL_DOPPLER_FACTOR, 0.5f);
  EXPECT_NEAR(Gains(source).pitchFactor, (c - 5 * 0.5) / (c - 10 * 0.5), 1e-5);
  alSource3f(source, AL_VELOCITY, 0, 0, 1000);  // faster than sound: kept just below it
  alListener3f(AL_VELOCITY, 0, 0, 0);
  // The source speed is held 1 below the speed of sound over the doppler factor: 686.6 - 1 =
  // 685.6. That keeps the divisor at 343.3 - 342.8 = 0.5 instead of zero or negative, for a factor
  // of about 686.6. Subtracting such close numbers magnifies rounding, hence the wider tolerance.
  double limit = c / 0.5;
  EXPECT_NEAR(Gains(source).pitchFactor, c / (c - (limit - 1) * 0.5), 1e-3);
  alSourcef(source, AL_DOPPLER_FACTOR, 0.0f);
  // A doppler factor of 0 and, below, a nonspatial source each switch the shift off, although the
  // source still has its velocity.
  EXPECT_EQ(Gains(source).pitchFactor, 1.0f);
  alSourcef(source, AL_DOPPLER_FACTOR, 1.0f);
  alSourcei(source, AL_NONSPATIAL, 1);
  EXPECT_EQ(Gains(source).pitchFactor, 1.0f);

  // The mixer plays it at the shifted rate.
  alSourcei(source, AL_NONSPATIAL, 0);
  alSource3f(source, AL_VELOCITY, 0, 0, 10);
  Block();
  float factor = (float)(c / (c - 10));
  EXPECT_NEAR(Record(source)->pitchFactor, factor, 1e-5);
  // Positions carry 14 fraction bits. The step is 1.0300 * 16384 = 16875.57, cut to 16875, so 800
  // frames end at offset 823, fraction 15968. A step wrong by one would miss by 800, so the
  // tolerance of 1 still demands the exact step.
  uint32_t step = (uint32_t)(48000.0f * factor / 48000.0f * 16384.0f);
  EXPECT_NEAR(Record(source)->offset * 16384.0 + Record(source)->fraction, 800.0 * step, 1.0);
}

TEST_F(MixingTest, StepOfAResampledSource) {
  std::vector<int16_t> pcm(22050, 100);
  ALuint source = PlayBuffer(AL_FORMAT_MONO16, pcm.data(), (int)pcm.size() * 2, 22050);
  alSourcef(source, AL_PITCH, 2.0f);
  Block();
  // 22050 * 2 / 48000 * 16384 = 15052.8, cut to 15052. After 800 frames the position is 12041600,
  // which splits into offset 734 and fraction 15744.
  EXPECT_EQ(Mixer_SourceStep(Record(source), Record(source)->currentBuffer, &device), 15052u);
  EXPECT_EQ(Record(source)->offset, 800u * 15052 >> 14);
  EXPECT_EQ(Record(source)->fraction, 800u * 15052 & kFractionMask);
}

TEST_F(MixingTest, StartInsideTheBlockFollowsTheTickStamp) {
  std::vector<int16_t> dc(4800, 16384);
  // 5000 microseconds at 48000 Hz is 240 frames. A block of 800 frames lasts just under 16667
  // microseconds, so a start at or past its end plays from frame 0, as does a stamp at or before
  // the last mix.
  const struct {
    int64_t after;  // start stamp minus the last-mix stamp, microseconds
    int startFrame;
  } cases[] = {{5000, 240}, {-1000, 0}, {16667, 0}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    Block();  // gives the last-mix stamp its value
    const int64_t lastMix = Mixer_GetLastMixStamp();
    ASSERT_GT(lastMix, 0);
    // The tick has to begin before PlayBuffer starts the source, because the start takes its time
    // from the current tick.
    Mixer_BeginTick(lastMix + c.after);
    ALuint source = PlayBuffer(AL_FORMAT_MONO16, dc.data(), (int)dc.size() * 2);
    std::vector<int16_t> out = Block();
    // Silence up to the start frame, then the full ambient share at once: a newly started source
    // does not fade in.
    for (int k = 0; k < 800; ++k) ASSERT_EQ(out[2 * k], k < c.startFrame ? 0 : Expected16(0.5 * kAmbient)) << k;
    // A late start leaves the number of frames actually played, 800 - 240 = 560, and the offset
    // moves by that amount too. A start at frame 0 leaves partialFrames at 0.
    EXPECT_EQ(Record(source)->partialFrames, c.startFrame ? 800 - c.startFrame : 0);
    EXPECT_EQ(Record(source)->offset, (uint32_t)(800 - c.startFrame));
    alSourceStop(source);
  }
}

TEST_F(MixingTest, LoopingBufferWrapsAndAQueueRunsOut) {
  std::vector<int16_t> pcm = Ramp16(100);
  ALuint looping = PlayBuffer(AL_FORMAT_MONO16, pcm.data(), 200, 48000, true);
  std::vector<int16_t> out = Block();
  // The 100-frame loop fits the block exactly eight times, so the position ends back at 0 and the
  // source keeps playing.
  for (int k = 0; k < 800; ++k) ASSERT_NEAR(out[2 * k], Expected16(pcm[k % 100] / 32768.0 * kAmbient), 1) << k;
  EXPECT_EQ(Record(looping)->offset, 0u);
  EXPECT_EQ(SourceInt(looping, AL_SOURCE_STATE), AL_PLAYING);
  // A new gain reads back once a block has applied it.
  alSourcef(looping, AL_GAIN, 0.5f);
  // The query returns the gain last mixed, not the value just set, so it still reads 1 here.
  EXPECT_EQ(SourceFloat(looping, AL_GAIN), 1.0f);
  Block();
  EXPECT_EQ(SourceFloat(looping, AL_GAIN), 0.5f);
  alSourceStop(looping);

  std::vector<int16_t> first(400, 8192), second(400, -8192);  // 0.25 and -0.25
  // Two buffers of 400 frames fill the block exactly. The checks on frames 399 and 400 catch a gap
  // or a repeated frame at the join.
  ALuint buffers[2] = {NewBuffer(AL_FORMAT_MONO16, first.data(), 800), NewBuffer(AL_FORMAT_MONO16, second.data(), 800)};
  ALuint queued = NewSource();
  alSourcei(queued, AL_SOURCE_RELATIVE, 1);
  alSourceQueueBuffers(queued, 2, buffers);
  alSourcePlay(queued);
  out = Block();
  EXPECT_EQ(out[2 * 399], Expected16(0.25 * kAmbient));
  EXPECT_EQ(out[2 * 400], Expected16(-0.25 * kAmbient));
  EXPECT_EQ(out[2 * 799 + 1], Expected16(-0.25 * kAmbient));
  // The queue empties on the last frame of the block, and the advance must already count both
  // buffers as processed, stop the source and rewind it, without waiting for another block.
  EXPECT_EQ(SourceInt(queued, AL_BUFFERS_PROCESSED), 2);
  EXPECT_EQ(SourceInt(queued, AL_BUFFER), 0);
  EXPECT_EQ(SourceInt(queued, AL_SOURCE_STATE), AL_STOPPED);
  EXPECT_EQ(Record(queued)->offset, 0u);

  // A buffer set directly ends the source where it ends, and keeps it as current.
  ALuint once = PlayBuffer(AL_FORMAT_MONO16, first.data(), 800);
  out = Block();
  // The buffer ends at frame 400 and the rest of the block is silence. AL_BUFFER is expected to
  // read 1 with the buffer kept as current, against 0 above for the exhausted queue.
  EXPECT_EQ(out[2 * 400], 0);
  EXPECT_EQ(SourceInt(once, AL_SOURCE_STATE), AL_STOPPED);
  EXPECT_EQ(SourceInt(once, AL_BUFFER), 1);
  EXPECT_EQ(Record(once)->offset, 0u);
}

TEST_F(MixingTest, StereoRoutingAndTheOutputClamp) {
  // Nonspatial playback passes the samples at gain 1, so 1.5 reaches the conversion as 49152 and
  // must saturate instead of wrapping to the opposite sign. The first and last frames of the block
  // are both checked.
  const float loud[4] = {1.5f, -1.5f, 1.5f, -1.5f};
  ALuint clamped = PlayBuffer(AL_FORMAT_STEREO_FLOAT32, loud, sizeof loud, 48000, true);
  alSourcei(clamped, AL_NONSPATIAL, 1);
  std::vector<int16_t> out = Block();
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);
  EXPECT_EQ(out[1598], 32767);
  EXPECT_EQ(out[1599], -32768);
  alSourceStop(clamped);

  // Each side of a stereo source feeds its own output channel only.
  const float sides[4] = {0.5f, -0.25f, 0.5f, -0.25f};
  ALuint stereo = PlayBuffer(AL_FORMAT_STEREO_FLOAT32, sides, sizeof sides, 48000, true);
  out = Block();
  EXPECT_EQ(out[10], Expected16(0.5 * kAmbient));
  EXPECT_EQ(out[11], Expected16(-0.25 * kAmbient));
  alSourcef(stereo, AL_ROLLOFF_FACTOR, 0);
  alSource3f(stereo, AL_POSITION, 10, 0, 0);
  // This block glides from the ambient share to hard right; the one after it is settled. The left
  // side then falls silent and the right side plays its own -0.25 at full gain, with nothing of
  // the left mixed in.
  Block();
  out = Block();
  EXPECT_EQ(out[10], 0);
  EXPECT_EQ(out[11], Expected16(-0.25));
}

TEST_F(MixingTest, FormatWithoutKernelIsLoggedEachBlockAndSilent) {
  const double samples[4] = {0.5, 0.5, 0.5, 0.5};
  ALuint source = PlayBuffer(AL_FORMAT_STEREO_DOUBLE_EXT, samples, sizeof samples);
  // Installed after the source is set up, so the text holds what the two blocks log, one line
  // each.
  ReleaseCapture capture;
  std::vector<int16_t> out = Block();
  Block();
  EXPECT_EQ(capture.text,
            "no mixing function for 2 source channels 8 source bytes\n"
            "no mixing function for 2 source channels 8 source bytes\n");
  // Block fills its buffer with 0x5555 first, so zeros prove the mixer wrote the whole block
  // although it had nothing to play.
  EXPECT_EQ(out, std::vector<int16_t>(1600, 0));
  EXPECT_EQ(SourceInt(source, AL_SOURCE_STATE), AL_PLAYING);  // never moves: its pitch factor is 0
  EXPECT_EQ(Record(source)->offset, 0u);
}

// Bytes of n frames of a format, from values in -1..1.
std::vector<uint8_t> Encode(ALenum format, const std::vector<float>& values) {
  std::vector<uint8_t> bytes;
  for (float v : values) {
    switch (FormatBytesPerSample(format)) {
      // 8-bit samples are unsigned with silence at 128: 0.9 becomes 128 + 114 = 242. Scaling by
      // 127 keeps -1..1 within 1..255.
      case 1: bytes.push_back((uint8_t)(128 + (int)(v * 127))); break;
      case 2: {
        int16_t s = (int16_t)(v * 32767);
        bytes.insert(bytes.end(), (uint8_t*)&s, (uint8_t*)&s + 2);
        break;
      }
      default: bytes.insert(bytes.end(), (uint8_t*)&v, (uint8_t*)&v + 4); break;
    }
  }
  return bytes;
}

// The index counts samples, not bytes. This is not the exact inverse of Encode, which scales by
// 127 and 32767: 0.9 comes back from 8 bits as 114 / 128 = 0.8906. Expected values are computed
// from the decoded bytes, so Encode's rounding does not affect the comparison.
float Decode(ALenum format, const std::vector<uint8_t>& bytes, size_t index) {
  switch (FormatBytesPerSample(format)) {
    case 1: return (bytes[index] - 128) / 128.0f;
    case 2: {
      int16_t s;
      memcpy(&s, &bytes[index * 2], 2);
      return s / 32768.0f;
    }
    default: {
      float f;
      memcpy(&f, &bytes[index * 4], 4);
      return f;
    }
  }
}

TEST_F(MixingTest, KernelsResampleByLinearInterpolation) {
  const struct {
    ALenum format;
    FetchKernel kernel;
  } kinds[] = {{AL_FORMAT_MONO8, FetchMono8},     {AL_FORMAT_MONO16, FetchMono16},
               {AL_FORMAT_MONO_FLOAT32, FetchMonoFloat}, {AL_FORMAT_STEREO8, FetchStereo8},
               {AL_FORMAT_STEREO16, FetchStereo16},      {AL_FORMAT_STEREO_FLOAT32, FetchStereoFloat}};
  // 100 output frames from 37 source frames make a one-shot source run out and a looping one wrap
  // at both rates.
  constexpr int kFrames = 37, kOut = 100;
  for (const auto& kind : kinds) {
    const int channels = FormatChannels(kind.format);
    EXPECT_EQ(Mixer_FindKernel(channels, FormatBytesPerSample(kind.format)), kind.kernel);
    std::vector<float> values(kFrames * channels);
    for (size_t i = 0; i < values.size(); ++i) values[i] = std::sin(i * 0.7f) * 0.9f;
    std::vector<uint8_t> bytes = Encode(kind.format, values);
    // A resampled rate, and frame for frame.
    const struct {
      int frequency;
      float pitch;
      uint32_t fraction;
    } rates[] = {{44100, 1.37f, 1000}, {48000, 1.0f, 0}};
    for (const auto& rate : rates)
      for (bool looping : {false, true}) {
        SCOPED_TRACE(testing::Message() << std::hex << kind.format << std::dec << " at " << rate.frequency
                                        << (looping ? " looping" : ""));
        ALuint source = PlayBuffer(kind.format, bytes.data(), (int)bytes.size(), rate.frequency, looping);
        MixerSource* record = Record(source);
        // Writing the record directly fixes the pitch and the starting position, so one kernel
        // call can be checked without the mixer around it.
        record->pitch = rate.pitch;
        record->pitchFactor = 1.0f;
        record->offset = 5;
        record->fraction = rate.fraction;
        // Computed in float and truncated. At 44100 Hz and pitch 1.37 it is 1.2586875 * 16384 =
        // 20622.3, cut to 20622.
        const uint32_t step = (uint32_t)((float)rate.frequency * rate.pitch / 48000.0f * 16384.0f);
        // The fill of -9 lies outside the signal's range, so a frame the kernel claims but does
        // not write fails the comparison.
        std::vector<float> scratch(kOut * channels, -9.0f);
        int produced = kind.kernel(scratch.data(), kOut, record->currentBuffer, record, &device);

        uint64_t position = 5 * 16384 + rate.fraction;
        int expectedFrames = kOut;
        for (int k = 0; k < kOut; ++k, position += step) {
          uint64_t frame = position >> 14;
          // A one-shot source ends at the first output frame that would start past the data:
          // starting at frame 5, that is frame 26 at the resampled rate and frame 32 at one to
          // one. The kernel must report this shorter count.
          if (frame >= kFrames && !looping) {
            expectedFrames = k;
            break;
          }
          frame %= kFrames;
          // The last frame has no successor in the data: a loop blends it towards frame 0, a
          // one-shot source holds it by blending it with itself.
          uint64_t next = frame + 1 < kFrames ? frame + 1 : looping && k > 0 ? 0 : frame;
          float t = (position & 16383) / 16384.0f;
          for (int c = 0; c < channels; ++c) {
            float expected = Decode(kind.format, bytes, next * channels + c) * t +
                             Decode(kind.format, bytes, frame * channels + c) * (1 - t);
            ASSERT_NEAR(scratch[k * channels + c], expected, 1e-6) << k;
          }
        }
        EXPECT_EQ(produced, expectedFrames);
        EXPECT_EQ(record->offset, 5u);  // the kernel never writes the position back
        alSourceStop(source);
      }
  }
}

TEST_F(MixingTest, GainRampGlidesOverOneBlockAndDropsQuietChannels) {
  std::vector<float> out(10 * 2, 0.0f);
  const std::vector<float> ones(8, 1.0f);
  // The left target of 0.001 is below what the mixer keeps, while the right gain does not change,
  // so one call shows both a glide into silence and a steady channel.
  const float last[kMixerMaxChannels] = {0.5f, 0.5f};
  const float target[kMixerMaxChannels] = {0.001f, 0.5f};
  // The last three arguments are 4 ramp frames, a start at output frame 2 and 8 frames to mix.
  // Frames 0 and 1 stay untouched. The left side steps down by 0.12475 from 0.5 to 0.12575 over
  // frames 2 to 5, then adds nothing at all, not even 0.001.
  MixWithGainRamp(1, ones.data(), 2, out.data(), last, target, 4, 2, 8);
  const float step = (0.001f - 0.5f) / 4;
  const float left[10] = {0, 0, 0.5f, 0.5f + step, 0.5f + 2 * step, 0.5f + 3 * step, 0, 0, 0, 0};
  for (int k = 0; k < 10; ++k) {
    EXPECT_NEAR(out[2 * k], left[k], 1e-6) << k;
    EXPECT_EQ(out[2 * k + 1], k < 2 ? 0.0f : 0.5f) << k;
  }
  // Without a ramp the gains start where they are; stereo keeps its sides apart.
  std::vector<float> stereoOut(4 * 2, 0.0f);
  const float stereo[8] = {1, 2, 1, 2, 1, 2, 1, 2};
  // The left input of 1 meets the dropped gain and leaves 0; the right input of 2 at gain 0.5
  // gives 1. Any crossing between the sides would change one of the two.
  MixWithGainRamp(2, stereo, 2, stereoOut.data(), target, target, 0, 0, 4);
  EXPECT_EQ(stereoOut, (std::vector<float>{0, 1, 0, 1, 0, 1, 0, 1}));
}

TEST_F(MixingTest, PositionsPastTheEndAndMixedQueuesStayInTheirBuffers) {
  std::vector<int16_t> pcm = Ramp16(100);
  ALuint looping = PlayBuffer(AL_FORMAT_MONO16, pcm.data(), 200, 48000, true);
  alSourcef(looping, AL_SAMPLE_OFFSET, 1e9f);  // far past the end: carried around the loop
  ALuint once = PlayBuffer(AL_FORMAT_MONO16, pcm.data(), 200);
  // 4e9 still fits an unsigned 32-bit offset but not a signed one. Without a loop to carry it
  // round, the source adds nothing to the block and stops.
  alSourcef(once, AL_SAMPLE_OFFSET, 4e9f);
  std::vector<int16_t> out = Block();
  // 1000000000 is a multiple of 100, so the loop starts at frame 0, and the first sample is pcm[0]
  // = -20000 at the ambient share.
  uint32_t start = 1000000000u % 100;
  EXPECT_NEAR(out[0], Expected16(pcm[start] / 32768.0 * kAmbient), 1);
  EXPECT_EQ(SourceInt(looping, AL_SOURCE_STATE), AL_PLAYING);
  EXPECT_EQ(SourceInt(once, AL_SOURCE_STATE), AL_STOPPED);

  // A stereo float buffer queued after a mono 16-bit one is not read by the mono kernel.
  const float wide[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  ALuint buffers[2] = {NewBuffer(AL_FORMAT_MONO16, pcm.data(), 200), NewBuffer(AL_FORMAT_STEREO_FLOAT32, wide, sizeof wide)};
  ALuint mixed = NewSource();
  alSourcei(mixed, AL_SOURCE_RELATIVE, 1);
  alSourceQueueBuffers(mixed, 2, buffers);
  alSourcePlay(mixed);
  // Stopped before the block so that the silence expected at frame 100 is not covered by the loop.
  alSourceStop(looping);
  out = Block();
  // Output stops where the mono buffer ends. The stereo one is still counted as processed, so the
  // queue drains and the source stops instead of waiting on it.
  EXPECT_EQ(out[2 * 100], 0);
  EXPECT_EQ(SourceInt(mixed, AL_SOURCE_STATE), AL_STOPPED);
  EXPECT_EQ(SourceInt(mixed, AL_BUFFERS_PROCESSED), 2);
}

TEST_F(MixingTest, NoAllocationPerBlockOnceWarm) {
  std::vector<int16_t> mono = Ramp16(4000), stereo = Ramp16(4000, 2);
  std::vector<float> floats(8000, 0.25f);
  // Three formats at three rates, all looping, so no source ends and the work stays alike from
  // block to block.
  ALuint sources[3] = {PlayBuffer(AL_FORMAT_MONO16, mono.data(), 8000, 44100, true),
                       PlayBuffer(AL_FORMAT_STEREO16, stereo.data(), 16000, 48000, true),
                       PlayBuffer(AL_FORMAT_STEREO_FLOAT32, floats.data(), 32000, 22050, true)};
  alSource3f(sources[0], AL_POSITION, 3, 0, -4);
  std::vector<int16_t> out(2 * 1600);
  MemoryManager::Stats cold = MemoryManager::GetStats();
  MixSources(&device, out.data(), 800);
  AdvanceSources(&device, 800);
  MemoryManager::Stats warm = MemoryManager::GetStats();
  // Not strictly greater: earlier mixing in the same process may already have grown the buffers.
  EXPECT_GE(warm.systemBytes, cold.systemBytes);

#if RUNNER_COUNTS_MALLOCS
  ASSERT_TRUE(MallocCounter_Install());
#endif
  MallocCounter_Start();
  for (int block = 0; block < 50; ++block) {
    // Pitch runs from 0.5 to 1.97 and the position changes every block, so resampling and gain
    // ramps are exercised and the setters themselves fall under the count. The output vector was
    // allocated before counting began.
    alSourcef(sources[block % 3], AL_PITCH, 0.5f + block * 0.03f);
    alSource3f(sources[0], AL_POSITION, (float)(block % 7) - 3, 0, 1);
    MixSources(&device, out.data(), 800);
    AdvanceSources(&device, 800);
  }
  EXPECT_EQ(MallocCounter_Stop(), 0);
  MemoryManager::Stats after = MemoryManager::GetStats();
  // Checked besides the malloc count: the memory manager's totals would show it taking more memory
  // from the system.
  EXPECT_EQ(after.systemBlocks, warm.systemBlocks);
  EXPECT_EQ(after.systemBytes, warm.systemBytes);

  // A block longer than any before grows the buffers once, and only once. The buffers only
  // grow and other devices' blocks may have grown them already: each run takes a longer one.
  static int s_longer = 4096;
  // The static outlives the test, so a repeated run in the same process asks for 16384 frames
  // after the first run's 8192, and there is something to grow each time.
  s_longer *= 2;
  std::vector<int16_t> longer(2 * (size_t)s_longer);
  MixSources(&device, longer.data(), s_longer);
  MemoryManager::Stats grown = MemoryManager::GetStats();
  EXPECT_GT(grown.systemBytes, after.systemBytes);
  MixSources(&device, longer.data(), s_longer);
  // Neither the same length again nor a shorter block may change the total: the buffers are kept
  // at their largest size.
  MixSources(&device, out.data(), 800);
  EXPECT_EQ(MemoryManager::GetStats().systemBytes, grown.systemBytes);
}

// Game, loader and streaming threads call in while the device's thread mixes: every call and
// each pass hold the context's lock. Meant for the thread sanitizer build (RUNNER_TSAN); the
// other builds check that nothing breaks.
TEST_F(MixingTest, CallsFromThreeThreadsWhileAThreadMixes) {
  std::vector<int16_t> pcm = Ramp16(2000);
  std::atomic<bool> stop{false};
  std::thread mixer([&] {
    std::vector<int16_t> out(1600);
    while (!stop.load()) {
      // Mixing and advancing are separate passes, so calls from the other threads can land between
      // them as well as before or after.
      MixSources(&device, out.data(), 800);
      AdvanceSources(&device, 800);
    }
  });
  auto voices = [&](int seed) {
    for (int i = 0; i < 200; ++i) {
      ALuint source = 0, buffer = 0;
      alGenSources(1, &source);
      alGenBuffers(1, &buffer);
      // Lengths run from 400 to at most 1798 bytes, within the 4000 bytes of pcm, and are even so
      // that each holds whole 16-bit frames.
      alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), 400 + 2 * ((seed + i) % 700), 48000);
      alSourcei(source, AL_BUFFER, (ALint)buffer);
      alSource3f(source, AL_POSITION, (float)(i % 5), 0, (float)seed);
      alSourcef(source, AL_GAIN, 0.5f);
      Mixer_BeginTick(GetTimeMicros());
      alSourcePlay(source);
      ALint state = 0;
      alGetSourcei(source, AL_SOURCE_STATE, &state);
      float gain = 0;
      alGetSourcef(source, AL_GAIN, &gain);
      // Every third round deletes the buffer while its source may be in the middle of a mix. The
      // other rounds take the usual order, with the source stopped, detached and deleted before
      // the buffer.
      if (i % 3 == 0) alDeleteBuffers(1, &buffer);  // still playing: detached first
      alSourceStop(source);
      alSourcei(source, AL_BUFFER, 0);
      alDeleteSources(1, &source);
      if (i % 3 != 0) alDeleteBuffers(1, &buffer);
      alGetError();
    }
  };
  auto streaming = [&] {
    ALuint source = 0, buffers[2] = {};
    alGenSources(1, &source);
    alGenBuffers(2, buffers);
    for (ALuint b : buffers) alBufferData(b, AL_FORMAT_MONO16, pcm.data(), 1000, 48000);
    for (int i = 0; i < 200; ++i) {
      alSourceQueueBuffers(source, 2, buffers);
      alSourcePlay(source);
      ALint processed = 0;
      alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
      // Stopping marks the whole queue as processed, however little of it the mixer had reached,
      // so both buffers can be unqueued and queued again in the next round.
      alSourceStop(source);
      ALuint out[2];
      alSourceUnqueueBuffers(source, 2, out);
    }
    ALint queued = -1;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 0);
  };
  std::thread a(voices, 1), b(voices, 2), c(streaming);
  // Listener, play mask and distance model change on the test's own thread, adding context-wide
  // writes to the per-source ones.
  for (int i = 0; i < 200; ++i) {
    alListener3f(AL_POSITION, (float)i, 0, 0);
    alSetPlayMask(1);
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  }
  a.join();
  b.join();
  c.join();
  // The callers are joined first so that mixing goes on for as long as they run. The lambdas use
  // this function's locals by reference, so each thread must end before it returns.
  stop = true;
  mixer.join();
  // Walked without the lock, which needs all the threads to be finished. An update lost between
  // threads would leave the stored count different from the real length of the list.
  for (MixerSource* s = context->sourcesHead; s; s = s->next) {
    int32_t length = 0;
    for (MixerBuffer* q = s->queueHead; q; q = q->queueNext) ++length;
    EXPECT_EQ(length, s->buffersQueued);
  }
}

}  // namespace
