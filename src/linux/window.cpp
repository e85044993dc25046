// The X11 window layer. One display connection per pass serves GL and events; the record is
// cleared by DestroyGLWindow, so every call made without a window does nothing. The event
// drain below is the main loop's event table: dialog-window events go to the dialog, the
// rest feed the live input state, the focus flag, the size globals and the close request.
#include "linux/window.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/xf86vmode.h>

#include <dlfcn.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/game_loop.h"
#include "graphics/graphics.h"
#include "graphics/window_map.h"
#include "input/event_copy.h"
#include "linux/dialog.h"
#include "linux/platform_services.h"
#include "services/platform_frame.h"
#include "linux/x11_private.h"
#include "platform/console.h"
#include "platform/ini_file.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "platform/strings.h"
#include "platform/utf8.h"
#include "runner/run.h"
#include "texture/png.h"
#include "value/game_header.h"

// CreateDesktopWindow sets the display first and CreateGLWindow fills in the rest, so there is a
// stretch with a connection but no window. Code that needs just the connection tests display; code
// that touches the window tests HaveWindow().
WindowRecord g_Window;

// The size asked for by the header or a script, used for centring and for size limits.
// HandleConfigure leaves it alone, so after the player resizes the window it can differ from
// g_ClientWidth and g_ClientHeight.
int g_WindowWidth = 0, g_WindowHeight = 0;
int g_DeviceWidth = 0, g_DeviceHeight = 0;
// Follows the size the window really has: the clamped size at creation, then whatever
// ConfigureNotify reports. RecreateScreenBuffer changes g_DeviceWidth and g_DeviceHeight but not
// this pair.
int g_RealDeviceWidth = 0, g_RealDeviceHeight = 0;
// The size waiting for the next display reset, with -1 for no request. Window_SetSize writes it;
// GraphicsResetM applies it and puts -1 back.
int g_NewWindowWidth = -1, g_NewWindowHeight = -1;

namespace {

constexpr uint32_t kFlagFullscreen = 0x01;
constexpr uint32_t kFlagVSync = 0x02;
constexpr uint32_t kFlagResizable = 0x40;
constexpr uint32_t kFlagF11 = 0x80;
constexpr int kDialogWidth = 480, kDialogHeight = 240;

bool s_Fullscreen = false;
// Follows FocusIn and FocusOut. Both pointer-warping functions refuse to act while it is false.
bool s_HasFocus = false;
// Recorded by Window_NotePresent at a present and read by Window_SwapIfPresented, which leaves the
// buffers alone while a room change was waiting.
bool s_NoRoomChangePending = false;
int s_Draining = 0;  // depth of Window_DrainEvents
constexpr int kRepeatPairMillis = 2;
// The first CRTC's size as measured in CreateGLWindow, not the whole X screen, which can span
// several monitors.
int s_DisplayWidth = 0, s_DisplayHeight = 0;
// 96 stands for an axis whose physical size the server does not report.
float s_DpiX = 96.0f, s_DpiY = 96.0f;
// A copy owned here and replaced by Platform_ReadIniOptions. CreateDesktopWindow prefers it to the
// header's display name, so it has to be read before the window is made.
char* s_IniTitle = nullptr;
Pixmap s_BlankPixmap = 0;
Cursor s_BlankCursor = 0;
// The font cursor now in use, or 0 while the default or the blank cursor shows. Window_SetCursor
// frees the old one before it makes the next.
Cursor s_FontCursor = 0;
int s_CursorConstant = 0;
bool s_ShowCursor = true;
CGLTexture* s_ScreenBuffer = nullptr;
// Typed text comes through an input method as UTF-8, so composed and non-Latin characters
// arrive whole; without one, XLookupString's Latin-1 bytes are the text.
XIM s_InputMethod = nullptr;
XIC s_InputContext = nullptr;
constexpr int kTypedBytes = 64;  // one key's text; a longer commit is read again in full

// Font cursor shapes by -constant (index 1, cr_none, is the blank cursor).
const unsigned kCursorShapes[23] = {68, 0, 68, 30, 152, 68, 120, 116, 120, 108, 114, 150,
                                    58, 0,  0,  0,  0,   0,  0,   150, 92,  58,  120};

bool Resizable() { return (g_GameHeader.windowFlags & kFlagResizable) != 0; }
bool HaveWindow() { return g_Window.display && g_Window.window; }

// An X protocol error must not end the game (Xlib's default handler exits).
int LogXError(Display* display, XErrorEvent* error) {
  char text[256];
  XGetErrorText(display, error->error_code, text, sizeof text);
  g_pDebugConsole->Output("X error %d (%s), request %d\n", error->error_code, text, error->request_code);
  return 0;
}

// Equal minimum and maximum sizes ask the window manager not to let the player resize the window.
// Every size change of a fixed window has to renew them, or the old limits would hold the new size
// back.
void FixSize(int w, int h) {
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = PMinSize | PMaxSize;
  hints->min_width = hints->max_width = w;
  hints->min_height = hints->max_height = h;
  XSetWMNormalHints(g_Window.display, g_Window.window, hints);
  XFree(hints);
}

// The first CRTC's rectangle, or the X screen when the server has none.
void FirstCrtc(int* x, int* y, int* w, int* h) {
  // The X screen's rectangle is stored first, so each way out below leaves a usable answer in all
  // four outputs.
  Display* d = g_Window.display;
  *x = *y = 0;
  *w = DisplayWidth(d, g_Window.screen);
  *h = DisplayHeight(d, g_Window.screen);
  XRRScreenResources* resources = XRRGetScreenResources(d, g_Window.window);
  if (!resources) return;
  if (resources->ncrtc > 0) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, resources, resources->crtcs[0]);
    // A CRTC that is switched off reports a zero size; the X screen's rectangle then stands.
    if (crtc && crtc->width > 0 && crtc->height > 0) {
      *x = crtc->x;
      *y = crtc->y;
      *w = (int)crtc->width;
      *h = (int)crtc->height;
    }
    if (crtc) XRRFreeCrtcInfo(crtc);
  }
  XRRFreeScreenResources(resources);
}

// Needs the window, because the RandR query is made through it. CreateGLWindow is its one caller,
// and later readers get the values measured then.
void Display_MeasureSize() {
  int x, y;
  FirstCrtc(&x, &y, &s_DisplayWidth, &s_DisplayHeight);
  g_pReleaseConsole->Output("sw=%d wh=%d\n", s_DisplayWidth, s_DisplayHeight);
}

// A window larger than the CRTC starts at the CRTC's origin rather than off screen.
void CentredPosition(int* x, int* y) {
  // The CRTC's own origin counts. With a CRTC at x 1920 that is 1920 wide and a window 1280 wide,
  // x is 1920 + (1920 - 1280) / 2 = 2240.
  int cx, cy, cw, ch;
  FirstCrtc(&cx, &cy, &cw, &ch);
  *x = cx + (cw > g_WindowWidth ? (cw - g_WindowWidth) / 2 : 0);
  *y = cy + (ch > g_WindowHeight ? (ch - g_WindowHeight) / 2 : 0);
}

// _NET_WM_ICON: width, height, then one ARGB value per pixel, each in a long.
long* BuildIcon(int* count) {
  // The caller frees the returned block. A missing or undecodable file gives null, and the window
  // is then made without an icon.
  int size = 0;
  void* data = LoadSave_ReadBundleFile("icon.png", &size);
  if (!data) return nullptr;
  int w = 0, h = 0;
  uint8_t* rgba = PNG_DecodeRGBA(data, size, &w, &h, 0);
  MemoryManager::Free(data);
  if (!rgba) return nullptr;
  g_pReleaseConsole->Output("Icon: w=%d h=%d\n", w, h);
  *count = w * h + 2;
  // Xlib reads 32-bit property data as an array of long, even where a long has 64 bits, so
  // uint32_t elements would be misread.
  long* icon = (long*)MemoryManager::Alloc(sizeof(long) * (uint64_t)*count, "Linux/VelbrinM", __LINE__, false);
  icon[0] = w;
  icon[1] = h;
  for (int i = 0; i < w * h; ++i) {
    const uint8_t* p = rgba + 4 * i;
    // The decoded bytes are in the order R, G, B, A. A pixel 11 22 33 FF becomes 0xFF112233. The
    // unsigned casts keep the shift of alpha into bit 31 well defined.
    icon[2 + i] = (long)(((unsigned long)p[3] << 24) | ((unsigned long)p[0] << 16) | ((unsigned long)p[1] << 8) | p[2]);
  }
  PNG_FreeDecoded(rgba);
  return icon;
}

// Asks for a double-buffered visual with 24 depth bits, then for a single-buffered one with 16.
// The doubleBuffered flag set here decides later whether glXSwapBuffers is called. The caller
// releases the result with XFree; null means that neither request could be met.
XVisualInfo* ChooseVisual(Display* d, int screen) {
  int doubleAttributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 4, GLX_GREEN_SIZE, 4,
                            GLX_BLUE_SIZE, 4, GLX_DEPTH_SIZE, 24, None};
  int singleAttributes[] = {GLX_RGBA, GLX_RED_SIZE, 4, GLX_GREEN_SIZE, 4, GLX_BLUE_SIZE, 4, GLX_DEPTH_SIZE, 16, None};
  XVisualInfo* visual = glXChooseVisual(d, screen, doubleAttributes);
  if (visual) {
    g_pReleaseConsole->Output("Got Doublebuffered Visual!\n");
    g_Window.doubleBuffered = true;
    return visual;
  }
  g_pReleaseConsole->Output("Only Singlebuffered Visual!\n");
  g_Window.doubleBuffered = false;
  return glXChooseVisual(d, screen, singleAttributes);
}

// A top-level window with the game window's visual, colormap and event mask, so it has to be made
// after those attributes are filled in. It is created but not mapped here. Its position is centred
// over a game window at the root's origin: for 1280 x 720, x is (1280 - 480) / 2 = 400 and y is
// (720 - 240) / 2 = 240.
void CreateDialogWindow(XVisualInfo* visual, const char* title, int width, int height) {
  Display* d = g_Window.display;
  g_Window.dialogWindow = XCreateWindow(d, RootWindow(d, visual->screen), (width - kDialogWidth) / 2,
                                        (height - kDialogHeight) / 2, kDialogWidth, kDialogHeight, 0, visual->depth,
                                        InputOutput, visual->visual, CWBorderPixel | CWColormap | CWEventMask,
                                        &g_Window.attributes);
  XSetStandardProperties(d, g_Window.dialogWindow, title, title, None, nullptr, 0, nullptr);
  XSetWMProtocols(d, g_Window.dialogWindow, &g_Window.wmDeleteWindow, 1);
  XSetTransientForHint(d, g_Window.dialogWindow, g_Window.window);
  Dialog_Create(d, g_Window.dialogWindow, g_Window.wmDeleteWindow);
}

// An 8 x 8 bitmap of zero bits as shape and mask.
void EnsureBlankCursor() {
  // Repeated calls cost nothing once the cursor exists. With an all-zero mask no pixel of the
  // cursor is drawn, so its colours do not matter.
  if (!HaveWindow() || s_BlankCursor) return;
  static const char kZeroBits[8] = {0};
  XColor black = {};
  s_BlankPixmap = XCreateBitmapFromData(g_Window.display, g_Window.window, kZeroBits, 8, 8);
  s_BlankCursor = XCreatePixmapCursor(g_Window.display, s_BlankPixmap, s_BlankPixmap, &black, &black, 0, 0);
}

// The client area's size, and the renderer's with it: the application surface is drawn scaled
// to the window whatever changed its size (a script, the player, full screen).
void SetClientSize(int w, int h) {
  g_ClientWidth = w;
  g_ClientHeight = h;
  GR_SetWindowSize(w, h);
}

void RecreateScreenBuffer(int w, int h) {
  EnsureBlankCursor();
  // In full screen the device size is the display's, while the texture below keeps the requested w
  // x h.
  g_DeviceWidth = s_Fullscreen ? s_DisplayWidth : w;
  g_DeviceHeight = s_Fullscreen ? s_DisplayHeight : h;
  g_pReleaseConsole->Output(
      "This is where it would have set them fullscreen= %d, they are %d,%d    displaywidth/h %d,%d\n", s_Fullscreen,
      g_DeviceWidth, g_DeviceHeight, s_DisplayWidth, s_DisplayHeight);
  SetClientSize(g_DeviceWidth, g_DeviceHeight);
  FreeTexture(s_ScreenBuffer);
  s_ScreenBuffer = CreateBlankTexture(w, h, 1, 2, 6);
  // There is no way on without the buffer: the player gets the message and the process ends with
  // status 255. Window_CreateScreen can therefore return true without a test.
  if (!s_ScreenBuffer) {
    char message[256];
    snprintf(message, sizeof message, "Unable to create a screen that is %d x %d - please ensure settings are correct",
             w, h);
    ShowMessage(message);
    exit(255);
  }
}

// The environment's input method first, then the built-in one; none leaves typed text Latin-1.
void OpenInputMethod() {
  Display* d = g_Window.display;
  for (const char* modifiers : {"", "@im=none"}) {
    if (XSetLocaleModifiers(modifiers) && (s_InputMethod = XOpenIM(d, nullptr, nullptr, nullptr))) break;
  }
  // This style leaves the display of the composition to the input method itself, so nothing here
  // has to draw unfinished text.
  if (s_InputMethod)
    s_InputContext = XCreateIC(s_InputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                               g_Window.window, XNFocusWindow, g_Window.window, nullptr);
  // A method without a context is of no use. Closing it and clearing the pointer lets the rest of
  // the file test s_InputContext alone.
  if (!s_InputContext) {
    if (s_InputMethod) XCloseIM(s_InputMethod);
    s_InputMethod = nullptr;
    g_pReleaseConsole->Output("No input method: typed text is read as Latin-1\n");
    return;
  }
  // The input method may need event kinds that the game does not select; without them XFilterEvent
  // could not do its work. The wider mask is also kept in the attributes, from which the dialog
  // window is created later.
  long wanted = 0;
  if (!XGetICValues(s_InputContext, XNFilterEvents, &wanted, nullptr) && (wanted & ~kWindowEventMask)) {
    g_Window.attributes.event_mask = kWindowEventMask | wanted;
    XSelectInput(d, g_Window.window, g_Window.attributes.event_mask);
  }
}

// The context goes before the method it belongs to, and both go before DestroyGLWindow closes the
// display. Clearing the pointers makes a second call harmless.
void CloseInputMethod() {
  if (s_InputContext) XDestroyIC(s_InputContext);
  if (s_InputMethod) XCloseIM(s_InputMethod);
  s_InputContext = nullptr;
  s_InputMethod = nullptr;
}

// The text one key press types, as code points; none still goes through Input_AddChar as 0.
void AddTypedText(XKeyEvent& key, KeySym keysym) {
  // One byte of the buffer is held back in each lookup for the closing zero.
  std::vector<char> text(kTypedBytes);
  int length = 0;
  if (s_InputContext) {
    Status status = 0;
    KeySym ignored = 0;
    length = Xutf8LookupString(s_InputContext, &key, text.data(), (int)text.size() - 1, &ignored, &status);
    // On overflow the call returns the length needed and delivers no text. A commit of 90 bytes
    // does not fit the 63 offered, so the buffer grows to 91 and the same event is looked up
    // again.
    if (status == XBufferOverflow) {
      text.resize((size_t)length + 1);
      length = Xutf8LookupString(s_InputContext, &key, text.data(), (int)text.size() - 1, &ignored, &status);
    }
    // With any other status the event carries no text, at most a keysym, and the buffer must not
    // be read.
    if (status != XLookupChars && status != XLookupBoth) length = 0;
  } else {
    KeySym ignored = 0;
    length = XLookupString(&key, text.data(), (int)text.size() - 1, &ignored, nullptr);
  }
  // Keeps the closing zero inside the buffer whatever length came back, negative included.
  length = length < 0 ? 0 : (length < (int)text.size() ? length : (int)text.size() - 1);
  text[(size_t)length] = 0;
  if (length == 0) {
    Input_AddChar((uint32_t)keysym, 0);
    return;
  }
  // One press can yield several characters, each reported with the same keysym. An e with acute
  // accent is the bytes C3 A9 from the input method and the single byte E9 from XLookupString;
  // both arrive as code point 233.
  for (const char* p = text.data(); *p;)
    Input_AddChar((uint32_t)keysym, s_InputContext ? (int32_t)UTF8_DecodeNext(&p) : (int32_t)(uint8_t)*p++);
}

// The key's code comes from XLookupString's byte; the text from the input method. A press the
// method keeps (part of a composition) types nothing; the composed text comes back as a press
// of key code 0, which is text only.
void HandleKeyPress(XEvent& event, bool filtered) {
  char character = 0;
  KeySym keysym = 0;
  // Text committed by an input method has no physical key behind it, so no key goes down for it
  // and keysym stays 0.
  if (event.xkey.keycode != 0) {
    XLookupString(&event.xkey, &character, 1, &keysym, nullptr);
    Input_KeyDownChar((uint32_t)keysym, 0, character);
  }
  if (!filtered) AddTypedText(event.xkey, keysym);
  // 0xffc8 is X's keysym for F11. The header's flag has to allow the switch.
  if (keysym == 0xffc8 && (g_GameHeader.windowFlags & kFlagF11)) Window_SetFullscreen(!Window_GetFullscreen());
}

// Without detectable auto-repeat a held key repeats as release/press pairs with one time
// stamp: both halves are dropped.
void HandleKeyRelease(XEvent& event) {
  Display* d = g_Window.display;
  // Cleared even when the release turns out to be half of a repeat, where the matching press is
  // swallowed here and does not reach RepeatedPress.
  g_Window.keyHeld[event.xkey.keycode & 0xFF] = false;
  // XPeekEvent blocks on an empty queue, so it is called after the count shows that an event is
  // there.
  if (!g_Window.detectableRepeat && XEventsQueued(d, QueuedAfterReading) != 0) {
    XEvent next;
    XPeekEvent(d, &next);
    // Key 38 released and pressed again with the time stamp 5000 is a repeat. Taking the press off
    // the queue and returning lets the game see the key as still down.
    if (next.type == KeyPress && next.xkey.time == event.xkey.time && next.xkey.keycode == event.xkey.keycode) {
      XNextEvent(d, &next);
      return;
    }
  }
  char character = 0;
  KeySym keysym = 0;
  XLookupString(&event.xkey, &character, 1, &keysym, nullptr);
  Input_KeyUpChar((uint32_t)keysym, 0, character);
}

// X numbers the middle button 2 and the right one 3; the table swaps them, so right becomes 2 and
// middle 3. Numbers above 5 give 0, which HandleGameEvent ignores.
int MapButton(unsigned xButton) {
  static const int kButtons[6] = {0, 1, 3, 2, 4, 5};
  return xButton >= 1 && xButton <= 5 ? kButtons[xButton] : 0;
}

void HandleExpose(XEvent& event) {
  // X sends one event for each uncovered rectangle and counts down those still to come. Waiting
  // for 0 plays one iteration for the whole group.
  if (event.xexpose.count != 0) return;
  Window root, child;
  int rootX = 0, rootY = 0, x, y;
  unsigned mask;
  // Window coordinates, as every other pointer event gives them.
  if (XQueryPointer(g_Window.display, g_Window.window, &root, &child, &rootX, &rootY, &x, &y, &mask))
    Input_SetMousePosition(x, y);
  // A whole game iteration runs here, inside event dispatch. s_Draining is above zero when the
  // drain led here, which keeps Window_WaitForEvents from reading events underneath it.
  MainLoopIteration();
  if (g_Window.doubleBuffered) glXSwapBuffers(g_Window.display, g_Window.window);
}

void HandleConfigure(XEvent& event) {
  XConfigureEvent& c = event.xconfigure;
  if (c.window != g_Window.window) return;
  // Moving the window also raises ConfigureNotify. An unchanged size stops here, so a drag does
  // not resize the renderer over and over.
  if ((unsigned)c.width == g_Window.width && (unsigned)c.height == g_Window.height) return;
  g_Window.width = (unsigned)c.width;
  g_Window.height = (unsigned)c.height;
  g_DeviceWidth = g_RealDeviceWidth = c.width;
  g_DeviceHeight = g_RealDeviceHeight = c.height;
  SetClientSize(c.width, c.height);
  g_pReleaseConsole->Output("Window Size w=%d h=%d\n", c.width, c.height);
}

void HandleFocusOut() {
  s_HasFocus = false;
  // A key let go while another window has the focus sends this one no release.
  memset(g_Window.keyHeld, 0, sizeof g_Window.keyHeld);
  Input_ReleaseAllKeys();
  // A FocusOut can also come from a keyboard grab while this window still holds the focus. The
  // server is asked, and the pause is registered when the focus is really elsewhere.
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(g_Window.display, &focus, &revert);
  if (focus != g_Window.window) Pause_RegisterForFrame();
}

// With detectable auto-repeat a held key's repeats are presses of a key already held: they
// are dropped, as the pairs are without it.
bool RepeatedPress(const XKeyEvent& key) {
  if (key.keycode == 0) return false;  // an input method's text
  // X key codes lie between 8 and 255, so the mask loses nothing.
  bool& held = g_Window.keyHeld[key.keycode & 0xFF];
  // The old state has to be read before the next line sets it. Without detectable repeat the
  // answer is false, and HandleKeyRelease drops the repeats instead.
  bool repeated = held && g_Window.detectableRepeat;
  held = true;
  return repeated;
}

void HandleGameEvent(XEvent& event, bool filtered) {
  switch (event.type) {
    case KeyPress:
      // A dropped repeat skips the text as well, so a held key types its character once.
      if (!RepeatedPress(event.xkey)) HandleKeyPress(event, filtered);
      break;
    case KeyRelease: HandleKeyRelease(event); break;
    case ButtonPress:
    case ButtonRelease: {
      // The position is set before the button, so the click counts at the place where it happened
      // and not at the last motion event.
      Input_SetMousePosition(event.xbutton.x, event.xbutton.y);
      int button = MapButton(event.xbutton.button);
      if (button && event.type == ButtonPress) Input_MouseDown(button);
      if (button && event.type == ButtonRelease) Input_MouseUp(button);
      break;
    }
    case MotionNotify: Input_SetMousePosition(event.xmotion.x, event.xmotion.y); break;
    case FocusIn:
      s_HasFocus = true;
      // The input method has to hear of focus changes, or it would go on composing for a window
      // that has lost the keyboard.
      if (s_InputContext) XSetICFocus(s_InputContext);
      break;
    case FocusOut:
      if (s_InputContext) XUnsetICFocus(s_InputContext);
      HandleFocusOut();
      break;
    case Expose: HandleExpose(event); break;
    case ConfigureNotify: HandleConfigure(event); break;
    case ClientMessage:
      // The window manager's close button arrives as this message. Clearing the flag asks the main
      // loop to end; the window itself stays until DestroyGLWindow.
      if ((Atom)event.xclient.data.l[0] == g_Window.wmDeleteWindow) {
        g_pReleaseConsole->Output("Window closed\n");
        g_GameRunning = false;
      }
      break;
    default: break;
  }
}

}  // namespace

namespace {

// CreateDesktopWindow runs this before it opens the display. Other modules then reach the X11
// functions through the table, without including this layer.
void InstallServices() {
  WindowServices s;
  s.displayWidth = GetDisplayWidth;
  s.displayHeight = GetDisplayHeight;
  s.displayMouseX = Display_GetMouseX;
  s.displayMouseY = Display_GetMouseY;
  s.setDisplayMouse = Display_SetMousePosition;
  s.windowX = Window_GetX;
  s.windowY = Window_GetY;
  s.clientWidth = GetWindowWidth;
  s.clientHeight = GetWindowHeight;
  s.setPosition = Window_SetPosition;
  s.setSize = Window_SetSize;
  s.centre = WindowCentre;
  s.setFullscreen = Window_SetFullscreen;
  s.fullscreen = Window_GetFullscreen;
  s.setCursor = Window_SetCursor;
  s.cursor = Window_GetCursor;
  s.setMouse = Window_SetMousePosition;
  s.setTitle = Window_SetTitle;
  s.setSwapInterval = Platform_SetVSync;
  s.visible = Window_IsOpen;
  s.handle = Window_GetHandle;
  s.orientation = Platform_GetOrientation;
  s.hasContext = Window_HasContext;
  s.glProcAddress = Window_GetGLProcAddress;
  s.createScreen = Window_CreateScreen;
  s.freeScreen = Window_FreeScreen;
  s.resetScreen = GraphicsResetM;
  s.framePresented = Window_NotePresent;
  Window_InstallServices(s);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The GL driver keeps one-time allocations in its own globals and is unloaded when the
// context goes; LeakSanitizer would then report them as leaks of an unknown module.
// Sanitizer builds pin the driver so its globals stay visible as roots.
static void PinGLDriver() {
  // The list of mapped files shows which driver was loaded, so this has to run after
  // glXMakeCurrent has brought it in.
  FILE* maps = fopen("/proc/self/maps", "r");
  if (!maps) return;
  char line[4096];
  while (fgets(line, sizeof line, maps)) {
    char* path = strchr(line, '/');
    if (!path || (!strstr(path, "_dri.so") && !strstr(path, "libgallium"))) continue;
    path[strcspn(path, "\n")] = 0;
    // RTLD_NOLOAD refers to the library already in memory and loads nothing new; RTLD_NODELETE
    // keeps it mapped when its last user closes it.
    dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  fclose(maps);
}
#else
static void PinGLDriver() {}
#endif

// Opens the connection, settles the sizes and leaves the window to CreateGLWindow. Without a
// display the process ends with status 1; a missing GLX visual is reported by returning false.
bool CreateDesktopWindow(int width, int height) {
  InstallServices();
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    fputs("Cannot open X Display\n", stderr);
    exit(1);
  }
  XSetErrorHandler(LogXError);
  printf("display=%p\n", (void*)d);
  g_Window.display = d;
  // A held key's repeats as presses alone: a release read apart from its repeat press, however
  // late the events are read, can then never make a held key read as pressed again.
  Bool detectable = False;
  // Both answers have to be true: the call succeeded and the server supports it. The flag chooses
  // between RepeatedPress and HandleKeyRelease as the place where repeats are dropped.
  g_Window.detectableRepeat = XkbSetDetectableAutoRepeat(d, True, &detectable) && detectable;
  g_Window.screen = DefaultScreen(d);
  int pixelsX = DisplayWidth(d, 0), pixelsY = DisplayHeight(d, 0);
  int mmX = DisplayWidthMM(d, 0), mmY = DisplayHeightMM(d, 0);
  g_pReleaseConsole->Output("Display Size(Pixels): %d,%d\n", pixelsX, pixelsY);
  // The factor turns millimetres into inches. 1920 pixels over 508 mm are 1920 / 20 = 96 dots per
  // inch. A reported size of 0 would divide by zero, so the default stays.
  if (mmX > 0) s_DpiX = (float)pixelsX / ((float)mmX * 0.03937008f);
  if (mmY > 0) s_DpiY = (float)pixelsY / ((float)mmY * 0.03937008f);

  // A header without a size (or a broken one) still gets a window X accepts.
  int w = width < 1 ? 1 : (width > pixelsX ? pixelsX : width);
  // On a screen 1080 pixels high, a height of 0 becomes 1 and a height of 1440 becomes 1080.
  // Window_SetGameSize below still receives the header's own numbers.
  int h = height < 1 ? 1 : (height > pixelsY ? pixelsY : height);
  g_RealDeviceWidth = g_ClientWidth = g_WindowWidth = w;
  g_RealDeviceHeight = g_ClientHeight = g_WindowHeight = h;
  GR_SetWindowSize(w, h);
  Window_SetGameSize(width, height);
  g_pReleaseConsole->Output("CreateDesktopWindow %d,%d\n", w, h);

  const char* title = s_IniTitle ? s_IniTitle : g_GameHeader.displayName;
  return CreateGLWindow(title, w, h);
}

// Builds everything that hangs on the open display. The visual comes first because the context,
// the colormap and both windows have to match it. False means no display or no usable visual.
bool CreateGLWindow(const char* title, int width, int height) {
  Display* d = g_Window.display;
  if (!d) return false;
  printf("Win #1\n");
  Window_SetCaption(title);
  int screen = DefaultScreen(d);
  g_Window.screen = screen;
  int major = 0, minor = 0;
  if (XF86VidModeQueryVersion(d, &major, &minor))
    g_pReleaseConsole->Output("XF86VidModeExtension-Version %d.%d\n", major, minor);

  XVisualInfo* visual = ChooseVisual(d, screen);
  if (!visual) {
    g_pReleaseConsole->Output("No usable GLX visual\n");
    return false;
  }
  glXQueryVersion(d, &major, &minor);
  g_pReleaseConsole->Output("glX-Version %d.%d\n", major, minor);
  g_Window.context = glXCreateContext(d, visual, nullptr, True);
  Window root = RootWindow(d, visual->screen);
  // A window whose visual differs from its parent's needs its own colormap and border pixel;
  // otherwise the server refuses it with a BadMatch error.
  g_Window.attributes.colormap = XCreateColormap(d, root, visual->visual, AllocNone);
  g_Window.attributes.border_pixel = 0;
  g_Window.attributes.event_mask = kWindowEventMask;

  int iconCount = 0;
  long* icon = BuildIcon(&iconCount);

  g_Window.window = XCreateWindow(d, root, 0, 0, (unsigned)width, (unsigned)height, 0, visual->depth, InputOutput,
                                  visual->visual, CWBorderPixel | CWColormap | CWEventMask, &g_Window.attributes);
  g_Window.wmDeleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  // Without this protocol a window manager closes the window by cutting the connection, and the
  // game would get no ClientMessage to end on.
  XSetWMProtocols(d, g_Window.window, &g_Window.wmDeleteWindow, 1);
  g_pReleaseConsole->Output("Creating window of width %d, height %d\n", width, height);
  XSetStandardProperties(d, g_Window.window, title, title, None, nullptr, 0, nullptr);
  XSync(d, False);
  if (icon)
    XChangeProperty(d, g_Window.window, XInternAtom(d, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    (unsigned char*)icon, iconCount);
  // Opened before the window is mapped, so the events the input method needs are selected before
  // the first key can arrive.
  OpenInputMethod();
  XMapRaised(d, g_Window.window);
  XSync(d, False);

  Display_MeasureSize();
  WindowCentre();
  // XChangeProperty has already copied the data into its request, so the block is no longer
  // needed.
  MemoryManager::Free(icon);

  // The context has to be current before SetSwapInterval below, since the SGI and MESA calls act
  // on the current context.
  glXMakeCurrent(d, g_Window.window, g_Window.context);
  PinGLDriver();
  Window geometryRoot;
  unsigned border = 0;
  // Stores the size the window has now. A first ConfigureNotify that repeats it is then ignored by
  // HandleConfigure.
  XGetGeometry(d, g_Window.window, &geometryRoot, &g_Window.x, &g_Window.y, &g_Window.width, &g_Window.height, &border,
               &g_Window.depth);
  printf("Depth %d\n", g_Window.depth);
  g_pReleaseConsole->Output(glXIsDirect(d, g_Window.context) ? "Congrats, you have Direct Rendering!\n"
                                                              : "Sorry, no Direct Rendering possible!\n");

  uint32_t flags = g_GameHeader.windowFlags;
  // A fixed window gets its limits here. A full-screen one is left out because equal limits would
  // stand in the way; Window_SetFullscreen sets wider ones.
  if (!(flags & kFlagFullscreen) && !(flags & kFlagResizable)) FixSize(width, height);
  if (flags & kFlagFullscreen) {
    g_pReleaseConsole->Output("Setting dimensions to %d by %d\n", s_DisplayWidth, s_DisplayHeight);
    g_DeviceWidth = s_DisplayWidth;
    g_DeviceHeight = s_DisplayHeight;
  }
  SetSwapInterval((flags & kFlagVSync) != 0);
  if (g_Window.doubleBuffered) g_pReleaseConsole->Output("DOUBLE BUFFERED\n");

  CreateDialogWindow(visual, title, width, height);
  XFree(visual);

  // Done last, as the request goes to the window manager and concerns a window that is already
  // mapped.
  if (flags & kFlagFullscreen) {
    Window_SetFullscreen(true);
    g_pReleaseConsole->Output("DeviceWidth/h %d by %d\n", g_DeviceWidth, g_DeviceHeight);
    g_pReleaseConsole->Output("ClientWidth/h %d by %d\n", g_ClientWidth, g_ClientHeight);
    g_pReleaseConsole->Output("RealDeviceWidth/h %d by %d\n", g_RealDeviceWidth, g_RealDeviceHeight);
    g_pReleaseConsole->Output("WindowWidth/h %d by %d\n", g_WindowWidth, g_WindowHeight);
  }
  return true;
}

void* Window_GetGLProcAddress(const char* name) {
  return (void*)glXGetProcAddressARB((const GLubyte*)name);
}

void SetSwapInterval(bool on) {
  Display* d = g_Window.display;
  // Also reached through Platform_SetVSync, which may be called when there is no window.
  if (!HaveWindow()) return;
  g_pReleaseConsole->Output("sync = %d\n", on);
  const char* extensions = glXQueryExtensionsString(d, 0);
  if (!extensions) extensions = "";
  g_pReleaseConsole->Output("**** GLX Extensions ***\n%s\n", extensions);

  g_pReleaseConsole->Output("Checking for GLX_EXT_swap_control\n");
  auto ext = (void (*)(Display*, GLXDrawable, int))glXGetProcAddressARB((const GLubyte*)"glXSwapIntervalEXT");
  // Both tests are needed: glXGetProcAddressARB can return a pointer for a function the driver
  // does not support. The first of the three extensions found does the work and ends the search.
  if (strstr(extensions, "GLX_EXT_swap_control") && ext) {
    g_pReleaseConsole->Output("Vsync: GLX_EXT\n");
    ext(d, g_Window.window, on ? 1 : 0);
    return;
  }
  g_pReleaseConsole->Output("Checking for GLX_SGI_swap_control\n");
  auto sgi = (int (*)(int))glXGetProcAddressARB((const GLubyte*)"glXSwapIntervalSGI");
  if (strstr(extensions, "GLX_SGI_swap_control") && sgi) {
    g_pReleaseConsole->Output("Vsync: GLX_SGI\n");
    // The SGI extension accepts intervals above zero, so there is no call for switching off.
    if (on) sgi(1);
    return;
  }
  g_pReleaseConsole->Output("Checking for GLX_MESA_swap_control\n");
  auto mesa = (int (*)(unsigned))glXGetProcAddressARB((const GLubyte*)"glXSwapIntervalMESA");
  if (strstr(extensions, "GLX_MESA_swap_control") && mesa) {
    g_pReleaseConsole->Output("Vsync: GLX_MESA\n");
    mesa(on ? 1 : 0);
    return;
  }
  g_pReleaseConsole->Output("Sync to vblank: Unable to switch on\n");
}

// Takes things down in the order they depend on each other: context, dialog, input method,
// windows, connection. It copes with a window that was partly built, since each handle is tested
// first.
void DestroyGLWindow() {
  Display* d = g_Window.display;
  if (d && g_Window.context) {
    if (!glXMakeCurrent(d, None, nullptr)) g_pReleaseConsole->Output("Could not release drawing context.\n");
    glXDestroyContext(d, g_Window.context);
  }
  Dialog_Destroy();
  CloseInputMethod();
  if (d) {
    // Passing True also throws away the events still queued, so none is left for windows about to
    // go.
    XSync(d, True);
    if (g_Window.dialogWindow) XDestroyWindow(d, g_Window.dialogWindow);
    if (g_Window.window) XDestroyWindow(d, g_Window.window);
    XCloseDisplay(d);
  }
  // The zero display and window turn later calls into no-ops through their guards, and the next
  // pass starts with no key held.
  memset(&g_Window, 0, sizeof g_Window);
  s_Fullscreen = false;
  s_HasFocus = false;
  // Closing the connection released these on the server, so the ids are forgotten and not freed
  // again.
  s_BlankPixmap = 0;
  s_BlankCursor = s_FontCursor = 0;
  s_CursorConstant = 0;
}

bool Window_IsOpen() { return HaveWindow(); }
bool Window_HasContext() { return g_Window.context != nullptr; }
unsigned long Window_GetHandle() { return g_Window.window; }

namespace {

void DispatchEvent(XEvent& event) {
  X11Dialog* dialog = Dialog_Get();
  if (dialog && event.xany.window == g_Window.dialogWindow) {
    // The dialog's handler gets its own copy, and events of its window reach neither the input
    // method nor the game.
    XEvent copy = event;
    dialog->HandleEvent(&copy);
    return;
  }
  // The input method may rewrite an event it keeps: the handlers read the event as it came.
  XEvent original = event;
  bool filtered = XFilterEvent(&event, None);
  // Key events go on even when the input method keeps them, so the game's key state stays right;
  // HandleKeyPress then leaves out the text. Other kept events end here.
  if (filtered && original.type != KeyPress && original.type != KeyRelease) return;
  HandleGameEvent(original, filtered);
}

}  // namespace

void Window_DrainEvents() {
  Display* d = g_Window.display;
  if (!d) return;
  ++s_Draining;
  // XPending also sends buffered requests and reads what has arrived, so the loop ends when
  // neither the queue nor the socket holds an event.
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    DispatchEvent(event);
  }
  --s_Draining;
  X11Dialog* dialog = Dialog_Get();
  // An open dialog is redrawn once for each drain, whether or not an event came for it.
  if (dialog && dialog->open) dialog->Redraw();
}

// Handles what is queued, then sleeps until the connection has data or the time is up. True means
// that something arrived and is still unread; false covers a timeout, no display, a waiting
// exposure and a call from inside the drain.
bool Window_WaitForEvents(int64_t micros) {
  Display* d = g_Window.display;
  // The iteration an exposure plays inside the drain leaves the events after it to the drain.
  if (!d || s_Draining) return false;
  // An exposure plays a whole iteration: it and what came after it wait for the loop's drain.
  while (XPending(d) > 0) {
    XEvent event;
    // Peeking leaves an exposure in the queue for the drain to find.
    XPeekEvent(d, &event);
    if (event.type == Expose) return false;
    // A release last in the queue may be the first half of a held key's repeat, whose press the
    // server sends with it: the release handler must see that press to drop the pair.
    if (event.type == KeyRelease && !g_Window.detectableRepeat && XEventsQueued(d, QueuedAlready) == 1) {
      pollfd pair = {ConnectionNumber(d), POLLIN, 0};
      // With 500 microseconds left the wait is 0 ms, with 1500 it is 1 ms, and from 2000 up it is
      // the full 2 ms.
      int millis = micros < kRepeatPairMillis * 1000 ? (int)(micros / 1000) : kRepeatPairMillis;  // within the wait
      if (poll(&pair, 1, millis) > 0) XEventsQueued(d, QueuedAfterReading);
    }
    XNextEvent(d, &event);
    DispatchEvent(event);
  }
  pollfd connection = {ConnectionNumber(d), POLLIN, 0};
  // 2500000 microseconds become 2 seconds and 500000 * 1000 = 500000000 nanoseconds.
  timespec timeout = {(time_t)(micros / 1000000), (long)(micros % 1000000) * 1000};
  // The queue has to be empty by now: events Xlib has already read no longer make the socket
  // readable, and the wait would sleep past them. ppoll keeps waits below a millisecond, which
  // poll would round away. A time of 0 or less returns false at once.
  return micros > 0 && ppoll(&connection, 1, &timeout, nullptr) > 0;
}

void Window_SwapIfPresented() {
  if (HaveWindow() && g_Window.doubleBuffered && s_NoRoomChangePending) glXSwapBuffers(g_Window.display, g_Window.window);
}

void Window_Sync() {
  if (g_Window.display) XSync(g_Window.display, False);
}

void Window_SetFullscreen(bool on) {
  if (on == s_Fullscreen) return;
  g_pReleaseConsole->Output("Set Fullscreen %d\n", on);
  // Recorded before the window test, so the state is kept even when there is no window to change.
  s_Fullscreen = on;
  if (!HaveWindow()) return;
  Display* d = g_Window.display;
  Window root = RootWindow(d, g_Window.screen);
  // With equal limits a window manager may refuse to enlarge the window. The range is opened up to
  // the X screen's size before the request, and FixSize closes it again after leaving.
  if (!Resizable() && on) {
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = g_WindowWidth;
    hints->min_height = g_WindowHeight;
    hints->max_width = DisplayWidth(d, g_Window.screen);
    hints->max_height = DisplayHeight(d, g_Window.screen);
    XSetWMNormalHints(d, g_Window.window, hints);
    XFree(hints);
  }
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = g_Window.window;
  event.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  // The window manager's protocol takes 1 to add the state named in the next field and 0 to remove
  // it.
  event.xclient.data.l[0] = on ? 1 : 0;
  event.xclient.data.l[1] = (long)XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  event.xclient.data.l[2] = 0;
  // A mapped window's state belongs to the window manager, which listens for this message on the
  // root window with these two masks. The resulting size comes back later as ConfigureNotify.
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(d, False);
  if (!Resizable() && !on) FixSize(g_WindowWidth, g_WindowHeight);
}

bool Window_GetFullscreen() { return s_Fullscreen; }
bool Window_HasFocus() { return s_HasFocus; }

void WindowCentre() {
  if (!HaveWindow()) return;
  int x, y;
  CentredPosition(&x, &y);
  g_pReleaseConsole->Output("WindowCentre: %d,%d\n", x, y);
  XMoveWindow(g_Window.display, g_Window.window, x, y);
}

// Unlike WindowCentre, this stays out of the way in full screen and hands over the size together
// with the position, so a size just applied by GraphicsResetM takes effect with it.
void Window_Recentre() {
  if (!HaveWindow() || s_Fullscreen) return;
  int x, y;
  CentredPosition(&x, &y);
  Window_SetRectangle(x, y, g_WindowWidth, g_WindowHeight);
}

void Window_SetPosition(int x, int y) {
  if (!HaveWindow() || s_Fullscreen) return;
  XMoveWindow(g_Window.display, g_Window.window, x, y);
}

// Works in two halves: the X window is resized at once, while the game's own size variables and
// the screen buffer wait for GraphicsResetM. Sizes of 0 or less and calls in full screen are
// ignored.
void Window_SetSize(int w, int h) {
  if (s_Fullscreen || w <= 0 || h <= 0) return;
  if (w != g_WindowWidth || h != g_WindowHeight) {
    g_NewWindowWidth = w;
    g_NewWindowHeight = h;
    g_DisplayResetRequest = 1;
  } else {
    // Back to the current size: an earlier request still pending must not win at the reset.
    g_NewWindowWidth = g_NewWindowHeight = -1;
  }
  if (!HaveWindow()) return;
  // The limits change before the size does; the window manager would otherwise hold the window to
  // the old ones.
  if (!Resizable()) FixSize(w, h);
  XWindowChanges changes;
  changes.width = w;
  changes.height = h;
  XConfigureWindow(g_Window.display, g_Window.window, CWWidth | CWHeight, &changes);
}

int Window_GetX() {
  if (!HaveWindow()) return 0;
  int x = 0, y = 0;
  Window child;
  // A window manager usually puts the window inside a frame, which makes its own position relative
  // to that frame. Translating the corner 0,0 to the root gives the place on the screen.
  XTranslateCoordinates(g_Window.display, g_Window.window, RootWindow(g_Window.display, g_Window.screen), 0, 0, &x, &y,
                        &child);
  return x;
}

int Window_GetY() {
  if (!HaveWindow()) return 0;
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(g_Window.display, g_Window.window, RootWindow(g_Window.display, g_Window.screen), 0, 0, &x, &y,
                        &child);
  return y;
}

int GetWindowWidth() { return g_ClientWidth; }
int GetWindowHeight() { return g_ClientHeight; }

void Window_SetMousePosition(int x, int y) {
  // Without the focus the pointer belongs to another program and is left where it is.
  if (!HaveWindow() || !s_HasFocus) return;
  XWarpPointer(g_Window.display, None, g_Window.window, 0, 0, 0, 0, x, y);
  XFlush(g_Window.display);
}

void Display_SetMousePosition(int x, int y) {
  if (!HaveWindow() || !s_HasFocus) return;
  // With the root window as the destination, x and y count from the X screen's corner and not from
  // the game window's.
  XWarpPointer(g_Window.display, None, RootWindow(g_Window.display, g_Window.screen), 0, 0, 0, 0, x, y);
  XFlush(g_Window.display);
}

namespace {
bool QueryRootPointer(int* x, int* y) {
  if (!HaveWindow()) return false;
  Window root, child;
  int wx, wy;
  unsigned mask;
  // The call reports false when the pointer is on another X screen; both callers then answer 0.
  return XQueryPointer(g_Window.display, g_Window.window, &root, &child, x, y, &wx, &wy, &mask);
}
}  // namespace

int Display_GetMouseX() {
  int x = 0, y = 0;
  return QueryRootPointer(&x, &y) ? x : 0;
}

int Display_GetMouseY() {
  int x = 0, y = 0;
  return QueryRootPointer(&x, &y) ? y : 0;
}

int GetDisplayWidth() { return s_DisplayWidth; }
int GetDisplayHeight() { return s_DisplayHeight; }
float GetDisplayDpiX() { return s_DpiX; }
float GetDisplayDpiY() { return s_DpiY; }

int Window_SetCursor(int cursor) {
  // With the cursor option off, every request turns into the blank cursor.
  if (!s_ShowCursor) cursor = -1;
  // A constant outside -22 to 0 changes nothing, and the caller gets the one in force. The range
  // also keeps the index into kCursorShapes within its 23 entries.
  if (!HaveWindow() || cursor < -22 || cursor > 0) return s_CursorConstant;
  if (cursor != s_CursorConstant) {
    Display* d = g_Window.display;
    // The server keeps a freed cursor alive while a window still shows it, so the old one can go
    // before the new one is set.
    if (s_FontCursor) XFreeCursor(d, s_FontCursor);
    s_FontCursor = 0;
    if (cursor == -1) {
      EnsureBlankCursor();
      XDefineCursor(d, g_Window.window, s_BlankCursor);
    } else {
      // The constant's sign is turned to give the index: -20 reads entry 20, which is shape 92.
      s_FontCursor = XCreateFontCursor(d, kCursorShapes[-cursor]);
      XDefineCursor(d, g_Window.window, s_FontCursor);
    }
  }
  s_CursorConstant = cursor;
  return s_CursorConstant;
}

int Window_GetCursor() { return s_CursorConstant; }

void Window_FreeCursors() {
  if (!HaveWindow()) return;
  Display* d = g_Window.display;
  // The window lets go of its cursor before the cursors are freed. The ids are then zeroed, so
  // EnsureBlankCursor makes a new one when it is next needed.
  XUndefineCursor(d, g_Window.window);
  if (s_BlankCursor) XFreeCursor(d, s_BlankCursor);
  if (s_BlankPixmap) XFreePixmap(d, s_BlankPixmap);
  if (s_FontCursor) XFreeCursor(d, s_FontCursor);
  s_BlankCursor = s_FontCursor = 0;
  s_BlankPixmap = 0;
}

// Has no effect on the cursor now showing; the next Window_SetCursor applies it.
void Window_SetShowCursorOption(bool show) { s_ShowCursor = show; }

void GraphicsResetM() {
  g_pReleaseConsole->Output(
      "GraphicsResetM called with g_NewWindowWidth=%d g_NewWindowHeight=%d g_WindowWidth=%d g_WindowHeight=%d "
      "g_ClientWidth=%d g_ClientHeight=%d\n",
      g_NewWindowWidth, g_NewWindowHeight, g_WindowWidth, g_WindowHeight, g_ClientWidth, g_ClientHeight);
  // Applies a size left by Window_SetSize. Without one, the reset just centres the window again.
  if (g_NewWindowWidth != -1 && g_NewWindowHeight != -1) {
    int w = g_NewWindowWidth, h = g_NewWindowHeight;
    Window_SetGameSize(w, h);
    g_ClientWidth = g_WindowWidth = w;
    g_ClientHeight = g_WindowHeight = h;
    // The request is used up here, so the next reset does not apply it a second time.
    g_NewWindowWidth = g_NewWindowHeight = -1;
    RecreateScreenBuffer(w, h);
  }
  // Comes last because it centres by g_WindowWidth and g_WindowHeight, which may just have
  // changed.
  Window_Recentre();
}

bool Window_CreateScreen(int w, int h) {
  RecreateScreenBuffer(w, h);
  return true;
}

void Window_FreeScreen() {
  FreeTexture(s_ScreenBuffer);
  s_ScreenBuffer = nullptr;
  Window_FreeCursors();
}

// A negative g_PendingRoom means that no room change is waiting.
void Window_NotePresent() { s_NoRoomChangePending = g_PendingRoom < 0; }

void Platform_SetVSync(bool on) { SetSwapInterval(on); }

// Each pass reads its own options.ini: a title from an earlier game does not carry over.
void Platform_ReadIniOptions(IniFile* ini) {
  MemoryManager::Free(s_IniTitle);
  s_IniTitle = nullptr;
  // A null ini clears the title as well, and the header's display name is used again.
  const char* displayName = ini ? ini->ReadString("Linux", "DisplayName", nullptr) : nullptr;
  if (!displayName) return;
  s_IniTitle = String_Duplicate(displayName);
  g_pReleaseConsole->Output("INI DisplayName=%s\n", displayName);
}

void Window_SetTitle(const char* title) {
  if (!HaveWindow()) return;
  // Xlib's parameter is not const, hence the cast.
  char* text = (char*)(title ? title : "");
  XTextProperty property;
  if (XStringListToTextProperty(&text, 1, &property)) {
    XSetWMName(g_Window.display, g_Window.window, &property);
    XFree(property.value);
    // Sends the request now; otherwise it could sit in Xlib's buffer until the next event read.
    XFlush(g_Window.display);
  }
}
