/*
 * Tracks which framebuffer is drawn to and mirrors its size into g_GLDevice. The state sits in
 * s_FB, which SetUp fills at first use; an entry of its stack names a framebuffer, its size and
 * its extra colour textures. AttachTarget and FBStack_Pop change the top: extra slots are detached
 * while the old framebuffer is still bound, then the new one is bound and MakeCurrent records it.
 * CreateTexture binds its new framebuffer only for a while and then goes back to s_FB.current.
 */
#include "graphics/gl/gl_framebuffer.h"

#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_functions.h"
#include "graphics/gl/gl_stages.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/gl_backend.h"
#include "graphics/vertex_batch.h"
#include "platform/console.h"

namespace {

// Slot 0 is the framebuffer's own texture and is not stored, so slots[k] stands for colour slot k
// + 1.
constexpr int kExtraSlots = kFBColourSlots - 1;

struct FBEntry {
  int framebuffer = 0;  // 0: the back buffer
  int slots[kExtraSlots] = {};
  int width = 0, height = 0;  // of a render target; the back buffer's is read when it is made current
};

struct FBStack {
  bool ready = false;
  int depth = 0;
  // One more than the maximum depth, because entry 0 lies below the first push.
  FBEntry entries[kFBStackMaxDepth + 1];
  int slotCount = 1;
  int defaultDrawBuffer = GL_BACK;
  int current = 0;
};

FBStack s_FB;

// Must run before a render target is bound: GL_DRAW_BUFFER is read from the framebuffer bound at
// that moment, and the back buffer's setting is wanted.
void SetUp() {
  if (s_FB.ready) return;
  FBStack fresh;
  s_FB = fresh;
  s_FB.ready = true;
  g_GLDevice.targetWidth = GL_GetBackBufferWidth();
  g_GLDevice.targetHeight = GL_GetBackBufferHeight();
  GLint value = 0;
  g_GL.GetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &value);
  // Clamped to 1..kFBColourSlots: a driver limit of 8 gives 4. A no-op GetIntegerv leaves value at
  // 0, which gives 1.
  s_FB.slotCount = value < 1 ? 1 : value > kFBColourSlots ? kFBColourSlots : value;
  value = GL_BACK;
  g_GL.GetIntegerv(GL_DRAW_BUFFER, &value);
  s_FB.defaultDrawBuffer = value;
}

FBEntry& Top() { return s_FB.entries[s_FB.depth]; }

// Makes no GL call; callers bind the framebuffer themselves first.
void MakeCurrent(const FBEntry& entry) {
  s_FB.current = entry.framebuffer;
  const bool backBuffer = entry.framebuffer == 0;
  g_GLDevice.targetWidth = backBuffer ? GL_GetBackBufferWidth() : entry.width;
  g_GLDevice.targetHeight = backBuffer ? GL_GetBackBufferHeight() : entry.height;
}

// Needs the entry's framebuffer to be the bound one, since GL detaches from whatever is bound.
void DetachExtraSlots(FBEntry& entry) {
  if (entry.framebuffer == 0) return;
  for (int k = 0; k < kExtraSlots; ++k)
    if (entry.slots[k]) {
      g_GL.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1 + k, GL_TEXTURE_2D, 0, 0);
      entry.slots[k] = 0;
    }
}

void DeleteName(void (*del)(GLsizei, const GLuint*), int& name) {
  // -1 marks a name that does not exist, so deleting twice does nothing the second time.
  if (name < 0) return;
  GLuint id = (GLuint)name;
  del(1, &id);
  name = -1;
}

// GL's viewport, scissor box and scissor test, put back by the destructor.
class ViewportGuard {
 public:
  ViewportGuard() {
    g_GL.GetIntegerv(GL_VIEWPORT, m_Viewport);
    g_GL.GetIntegerv(GL_SCISSOR_BOX, m_Scissor);
    g_GL.GetIntegerv(GL_SCISSOR_TEST, &m_ScissorOn);
  }
  ~ViewportGuard() {
    g_GL.Viewport(m_Viewport[0], m_Viewport[1], m_Viewport[2], m_Viewport[3]);
    g_GL.Scissor(m_Scissor[0], m_Scissor[1], m_Scissor[2], m_Scissor[3]);
    if (!m_ScissorOn) g_GL.Disable(GL_SCISSOR_TEST);
  }

 private:
  GLint m_Viewport[4] = {};
  GLint m_Scissor[4] = {};
  // Starts at 1 so that a query that writes nothing does not lead to a Disable.
  GLint m_ScissorOn = 1;
};

}  // namespace

void GL_DeleteTargetBuffers(CGLTexture* texture) {
  DeleteName(g_GL.DeleteFramebuffers, texture->framebuffer);
  DeleteName(g_GL.DeleteRenderbuffers, texture->depthBuffer);
  DeleteName(g_GL.DeleteRenderbuffers, texture->stencilBuffer);
}

void CreateTexture(CGLTexture* texture, int w, int h) {
  if (!texture || texture->glTexture < 0) return;
  SetUp();
  g_GL.BindTexture(GL_TEXTURE_2D, (GLuint)texture->glTexture);
  // The bind above went around the stage tracking, so the stage has to be marked as changed.
  MarkCurrentStageDirty();
  g_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  g_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  g_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  g_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  GLuint name = 0;
  g_GL.GenFramebuffers(1, &name);
  texture->framebuffer = (int)name;
  BindFramebuffer(texture->framebuffer);
  g_GL.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, (GLuint)texture->glTexture, 0);
  if (texture->flags & TEXFLAG_DEPTH_STENCIL) {
    GLuint buffer = 0;
    g_GL.GenRenderbuffers(1, &buffer);
    texture->depthBuffer = (int)buffer;
    g_GL.BindRenderbuffer(GL_RENDERBUFFER, buffer);
    g_GL.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    g_GL.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, buffer);
  }
  {
    ViewportGuard guard;
    g_GL.Viewport(0, 0, w, h);
    g_GL.Scissor(0, 0, w, h);
    g_GL.ClearColor(0, 0, 0, 0);
    g_GL.ClearDepth(1.0);
    // Scissoring limits a clear, so it is off for this one. It goes back on right after, and the
    // guard turns it off again only if it was off at the start.
    g_GL.Disable(GL_SCISSOR_TEST);
    g_GL.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    g_GL.Enable(GL_SCISSOR_TEST);
  }
  GLenum status = g_GL.CheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    g_pReleaseConsole->Output("CreateTexture(): Ooops frame buffer Kaput(1) 0x%04x (%d)\n", status, status);
  BindFramebuffer(s_FB.current);
}

bool FBStack_Push() {
  SetUp();
  // At depth 99 a push still succeeds and fills entry 100; at 100 it is refused.
  if (s_FB.depth >= kFBStackMaxDepth) return false;
  ++s_FB.depth;
  Top() = s_FB.entries[s_FB.depth - 1];
  return true;
}

bool FBStack_Pop() {
  FlushBatch();
  SetUp();
  if (s_FB.depth == 0) return false;
  // Done before the bind below, while the framebuffer being left is still bound.
  DetachExtraSlots(Top());
  const FBEntry& below = s_FB.entries[s_FB.depth - 1];
  BindFramebuffer(below.framebuffer);
  MakeCurrent(below);
  --s_FB.depth;
  // Undoes the -1 that AttachTarget sets for a render target; at greater depths yFlip is left as
  // it is.
  if (s_FB.depth == 0) g_GLDevice.yFlip = 1;
  return true;
}

int FBStack_GetDepth() { return s_FB.ready ? s_FB.depth : 0; }

int AttachTarget(int slot, CGLTexture* texture) {
  FlushBatch();
  SetUp();
  // slotCount may be below 4: with a limit of 2, slots 2 and 3 return 0. A null texture returns 0
  // as well.
  if (slot < 0 || slot >= s_FB.slotCount || !texture) return 0;
  if (texture->glTexture < 0) PrefetchTexture(texture);
  if (slot == 0) {
    if (texture->framebuffer >= 0) {
      FBStack_BindTop(texture->framebuffer, texture->width, texture->height);
      g_GLDevice.yFlip = -1;
    }
    return 1;
  }
  FBEntry& top = Top();
  // Also reached when the prefetch gave no GL texture; the result is still 1 although nothing was
  // attached.
  if (top.framebuffer == 0 || texture->glTexture < 0) return 1;
  g_GL.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + slot, GL_TEXTURE_2D, (GLuint)texture->glTexture, 0);
  top.slots[slot - 1] = texture->glTexture;
  FBStack_SetDrawBuffers();
  return 1;
}

void FBStack_BindTop(int framebuffer, int w, int h) {
  SetUp();
  FBEntry& top = Top();
  DetachExtraSlots(top);
  BindFramebuffer(framebuffer);
  top.framebuffer = framebuffer;
  top.width = w;
  top.height = h;
  MakeCurrent(top);
  FBStack_SetDrawBuffers();
}

void FBStack_SetDrawBuffers() {
  SetUp();
  const FBEntry& top = Top();
  if (top.framebuffer == 0) {
    g_GL.DrawBuffer((GLenum)s_FB.defaultDrawBuffer);
    return;
  }
  // The list is packed: with slots {0, 7, 0} it is attachment 0 and attachment 2, count 2.
  GLenum buffers[kFBColourSlots] = {GL_COLOR_ATTACHMENT0};
  int count = 1;
  for (int k = 0; k < kExtraSlots; ++k)
    if (top.slots[k]) buffers[count++] = GL_COLOR_ATTACHMENT0 + 1 + k;
  g_GL.DrawBuffers(count, buffers);
}

bool FBStack_IsTopTarget(const CGLTexture* texture) {
  if (!s_FB.ready || !texture) return false;
  const FBEntry& top = Top();
  if (top.framebuffer != 0 && texture->framebuffer == top.framebuffer) return true;
  // 0 marks an empty slot, so a texture named 0 would match one by mistake.
  if (texture->glTexture <= 0) return false;
  for (int slot : top.slots)
    if (slot == texture->glTexture) return true;
  return false;
}

int FB_GetCurrent() { return s_FB.current; }

// Makes no GL calls. Clearing ready makes the next SetUp read the driver's limits and the back
// buffer's size again.
void FBStack_Reset() {
  FBStack fresh;
  s_FB = fresh;
}

// Does not update s_FB.current, so a caller must follow with MakeCurrent or bind the current
// framebuffer again.
void BindFramebuffer(int name, const char* file, int line) {
  if (name == -1) g_pReleaseConsole->Output("File: %s\n, Line: %d\n\n", file, line);
  g_GL.BindFramebuffer(GL_FRAMEBUFFER, (GLuint)name);
}
