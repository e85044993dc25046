// A test over the whole built-in table as the runner registers it: the set-up and tear-down
// that the walks over the registry share.
#pragma once

#include <cstdint>

#include "buffer/buffer_table.h"
#include "ds/ds.h"
#include "graphics/camera.h"
#include "graphics/fake_gl_fixture.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_format.h"
#include "io/file_builtins.h"
#include "lang/js_exception.h"
#include "linux/startup.h"
#include "net/socket_table.h"
#include "runner/motion_grid.h"
#include "sprite/sprite.h"
#include "texture/texture.h"
#include "value/builtin_table.h"
#include "value/constants.h"
#include "value/game_header.h"
#include "value/late_binding.h"
#include "vm/script.h"
#include "vm/vm_test_support.h"

class WholeRegistryTest : public VMTest {
 protected:
  void Put(const char* name, RValue v) {
    SetGlobal(name, v);
    RValue_Release(&v);
  }
  // The table of a game of the new format under the newer header (gen8) or the older, with the
  // test's own built-ins after it.
  void SetUpRegistry(bool gen8, const BuiltinRow* own, int32_t ownCount) {
    VMTest::SetUp();
    FakeGL_ResetAll();
    Texture_Shutdown();
    ResetBatch();
    BuiltinTable_Free();
    g_GameHeader.newFormat = true;
    g_GameHeader.gen8 = gen8;
    Camera_RegisterBuiltins();  // first, as the runner's start does
    RegisterAllBuiltins();
    BuiltinTable_AddRows(own, ownCount);
  }
  // Everything a walk may have made, whichever built-ins it called.
  void TearDownRegistry() {
    Script_Free();
    JS_ResetExceptionState();
    SpriteTable_Clear();
    DS_FreeAll();
    Buffer_FreeAll();
    MPGrid_FreeAll();
    File_CloseAll();
    Network_FreeAll();
    VertexFormat_FreeAll();
    ResetBatch();
    Texture_Shutdown();
    Batch_Free();
    BuiltinTable_Free();
    FunctionId_SetLateBinder(nullptr);
    Constant_FreeAll();
    VMTest::TearDown();
    FakeGL_ResetAll();
  }
};
