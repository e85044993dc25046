// The recording GL table with a device, the white texture and the built-in programs, for
// benchmarks of the drawing code on the CPU; all of it goes again at the end of the scope.
#pragma once

#include "graphics/gl/gl_builtin_programs.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/vertex_batch.h"
#include "support/gl_fake.h"

struct BenchFakeDevice {
  BenchFakeDevice() {
    g_GLDevice.deviceExists = true;
    CreateWhiteTexture();
    CreateBuiltinPrograms();
    FlushBatch();
  }
  ~BenchFakeDevice() {
    Batch_Free();
    Programs_FreeAll();
    ResetBuiltinProgramIds();
    FreeWhiteTexture();
    g_GLDevice.deviceExists = false;
  }
  BenchFakeDevice(const BenchFakeDevice&) = delete;
  BenchFakeDevice& operator=(const BenchFakeDevice&) = delete;

  GLFakeScope fake;
};
