// Render targets and the framebuffer stack. A render target texture owns a framebuffer
// object with the texture as its first colour attachment and, when asked, a packed 24-bit
// depth / 8-bit stencil renderbuffer. The stack holds the current target:
// - entry 0 is the back buffer (framebuffer 0), at its size (GL_GetBackBufferWidth) each
//   time it becomes the top; depth runs 0..100;
// - an entry is {framebuffer, GL textures of extra colour slots 1..3 (0 = empty), size};
//   extra slots exist only while a render target is on top;
// - the top entry's framebuffer is GL's bound one, and its size the device's target size.
// Set up at first use; main thread only.
#pragma once


struct CGLTexture;

constexpr int kFBStackMaxDepth = 100;
constexpr int kFBColourSlots = 4;

// Makes the texture's framebuffer (and depth/stencil buffer), clears it, and leaves GL's
// viewport, scissor and bound framebuffer as they were. Nothing without a GL texture.
void CreateTexture(CGLTexture* texture, int w, int h);
// Deletes the texture's framebuffer and renderbuffers (names become -1).
void GL_DeleteTargetBuffers(CGLTexture* texture);

// False when full; the new top is a copy of the one below.
bool FBStack_Push();
// False at depth 0; binds the target below.
bool FBStack_Pop();
int FBStack_GetDepth();
// Slot 0 makes the texture the top's target; slots 1..3 add colour outputs to a render
// target on top (nothing over the back buffer). 0 for a slot out of range, else 1.
int AttachTarget(int slot, CGLTexture* texture);
void FBStack_BindTop(int framebuffer, int w, int h);
void FBStack_SetDrawBuffers();
// Whether the texture is the top's target or one of its extra colour outputs.
bool FBStack_IsTopTarget(const CGLTexture* texture);
// The framebuffer the stack has bound.
int FB_GetCurrent();
// A new context: the stack is set up again at its next use.
void FBStack_Reset();

// Binds the framebuffer; binding -1 is a fault of the caller, logged with its position.
void BindFramebuffer(int name, const char* file = __builtin_FILE(), int line = __builtin_LINE());
