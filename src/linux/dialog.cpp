// The dialog window: at most ten controls (buttons, text boxes, labels) drawn with plain
// Xlib in one fixed-width font, characters taken as 9 pixels wide. One dialog shows at a
// time; opening another replaces the controls. A dialog record whose display is null has
// no font: every show does nothing. Labels and buttons own copies of their texts, so a
// non-modal dialog never points into its caller's memory.
#include "linux/dialog.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/window_map.h"
#include "input/event_copy.h"
#include "input/input_query.h"
#include "linux/command_line.h"
#include "linux/platform_services.h"
#include "linux/process.h"
#include "linux/x11_private.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "runner/run.h"

namespace {

// The colours go to Xlib directly as pixel values; none is allocated from a colormap.
constexpr unsigned long kBackground = 0xE0E0E0, kButtonFace = 0xC0C0C0, kButtonPressed = 0xDD4814;
constexpr unsigned long kBlack = 0x000000, kWhite = 0xFFFFFF, kButtonHover = 0x000040, kBoxFocused = 0x000080;
// Counted in calls of UpdateCaret, not in time, so the blink rate follows how often Redraw runs.
constexpr int kCaretFrames = 15;
// Size of the stack buffer of stars in DrawControl, and so the most stars a masked box shows.
constexpr int kMaxMask = 511;

X11Dialog* s_Dialog = nullptr;
// Text boxes edit these buffers in place. They are static because a non-modal dialog is still
// typing into them after the function that opened it has returned.
char s_TextBuffer[kDialogTextSize];
char s_PasswordBuffer[kDialogPasswordSize];
int s_ModalResult = 0;
int s_AsyncRequestId = -1;
int s_ErrorResult = 1;

void StoreModalResult(int result) { s_ModalResult = result; }
void StoreErrorResult(int result) { s_ErrorResult = result; }

void CopyCut(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text ? text : ""); }

// In headless mode logs the text in place of a dialog and returns true. The callers then carry on
// as if the user had agreed, so a run without a user does not block.
bool Headless(const char* kind, const char* text) {
  if (!g_CmdOptions.headless) return false;
  g_pReleaseConsole->Output("%s: %s\n", kind, text ? text : "");
  return true;
}

// Both edges count as inside: a button at x 30 with width 100 takes 30 to 130.
bool Inside(const DialogControl& c, int x, int y) {
  return x >= c.x && x <= c.x + c.width && y >= c.y && y <= c.y + c.height;
}

// Leaves 4 pixels free on each side. The text entry box is 440 wide, so (440 - 8) / 9 = 48
// characters fit.
int VisibleChars(const DialogControl& box) { return std::max(0, (box.width - 8) / kDialogCharWidth); }

// First character to draw so that the end of the text stays in view: 60 characters in a box for 48
// start at 12.
int ScrollFor(const DialogControl& box, int length) { return std::max(0, length - VisibleChars(box)); }

}  // namespace

X11Dialog* Dialog_Get() { return s_Dialog; }

// Any earlier dialog is destroyed first, so its font, graphics context and label copies are
// released before the pointer is replaced.
void Dialog_Create(Display* display, Window window, Atom wmDeleteWindow) {
  Dialog_Destroy();
  s_Dialog = (X11Dialog*)MemoryManager::Alloc(sizeof(X11Dialog), "Linux/VelbrinM", __LINE__, true);
  s_Dialog->wmDeleteWindow = wmDeleteWindow;
  s_Dialog->InitFont(display, window, 480, 240);
}

void Dialog_Destroy() {
  if (!s_Dialog) return;
  s_Dialog->Release();
  MemoryManager::Free(s_Dialog);
  s_Dialog = nullptr;
}

void X11Dialog::InitFont(Display* d, Window w, int width_, int height_) {
  display = d;
  window = w;
  width = width_;
  height = height_;
  XSizeHints* hints = XAllocSizeHints();
  // Equal minimum and maximum sizes ask the window manager to keep the window from being resized.
  // Place sets them again for the size of each dialog.
  hints->flags = PMinSize | PMaxSize;
  hints->min_width = hints->max_width = width;
  hints->min_height = hints->max_height = height;
  XSetWMNormalHints(d, w, hints);
  XFree(hints);
  font = XLoadQueryFont(d, "9x15");
  if (!font) font = XLoadQueryFont(d, "fixed");
  // Clearing display marks the record as unusable: Begin, HandleEvent and Redraw test it and
  // return before they touch the missing font or graphics context.
  if (!font) {
    g_pReleaseConsole->Output("Failed to load debug font: dialogs disabled\n");
    display = nullptr;
    return;
  }
  XSetWindowBackground(d, w, kBackground);
  gc = XCreateGC(d, w, 0, nullptr);
  XSetFont(d, gc, font->fid);
  XClearWindow(d, w);
  open = false;
  focusedBox = nullptr;
}

void X11Dialog::Release() {
  // The text of a box is the caller's buffer and must not be freed here. The copies held by labels
  // and buttons go even when there is no display.
  for (int i = 0; i < controlCount; ++i)
    if (controls[i].kind != kControlTextBox) MemoryManager::Free(controls[i].text);
  controlCount = 0;
  focusedBox = nullptr;
  if (!display) return;
  if (gc) XFreeGC(display, gc);
  if (font) XFreeFont(display, font);
  gc = nullptr;
  font = nullptr;
}

// First step of each Show method. It drops the old controls and sets the size that the layout,
// Place and DrawLabel work from; false means nothing may be added or opened.
bool X11Dialog::Begin(int w, int h) {
  if (!display) return false;
  if (open) XClearWindow(display, window);  // replaced while showing: no Expose will come
  for (int i = 0; i < controlCount; ++i)
    if (controls[i].kind != kControlTextBox) MemoryManager::Free(controls[i].text);
  memset(controls, 0, sizeof controls);
  controlCount = 0;
  focusedBox = nullptr;
  width = w;
  height = h;
  return true;
}

// Centres the dialog over the game window, or on the screen when that window can't be queried. On
// a 1920 pixel wide screen, a game 640 wide at x 1600 has its centre at 1920; a dialog of 480
// would start at 1680 and is pulled back to 1440.
void X11Dialog::Place() {
  const int screen = DefaultScreen(display);
  const int screenWidth = DisplayWidth(display, screen), screenHeight = DisplayHeight(display, screen);
  int centreX = screenWidth / 2, centreY = screenHeight / 2;
  XWindowAttributes game;
  Window child;
  int gameX = 0, gameY = 0;
  // The attributes give a position relative to the parent, which may be a window manager's frame,
  // so the origin is translated to root coordinates.
  if (g_Window.window && XGetWindowAttributes(display, g_Window.window, &game) &&
      XTranslateCoordinates(display, g_Window.window, RootWindow(display, screen), 0, 0, &gameX, &gameY, &child)) {
    centreX = gameX + game.width / 2;
    centreY = gameY + game.height / 2;
  }
  // On a screen smaller than the dialog its top-left corner stays visible.
  const int x = std::clamp(centreX - width / 2, 0, std::max(0, screenWidth - width));
  const int y = std::clamp(centreY - height / 2, 0, std::max(0, screenHeight - height));
  XSizeHints* hints = XAllocSizeHints();
  // The position flags ask the window manager to keep the place computed here and not choose its
  // own.
  hints->flags = PMinSize | PMaxSize | USPosition | PPosition;
  hints->x = x;
  hints->y = y;
  hints->min_width = hints->max_width = width;
  hints->min_height = hints->max_height = height;
  XSetWMNormalHints(display, window, hints);
  XFree(hints);
  XMoveResizeWindow(display, window, x, y, (unsigned)width, (unsigned)height);
}

// Returns null when the table is full. A null text becomes an empty copy, so drawing can call
// strlen on it; result is what Close hands to the completion when this button is clicked.
DialogControl* X11Dialog::Add(int kind, int x, int y, int w, int h, const char* text, int result) {
  if (controlCount >= kDialogMaxControls) return nullptr;
  DialogControl& c = controls[controlCount++];
  memset(&c, 0, sizeof c);
  c.kind = kind;
  c.x = x;
  c.y = y;
  c.width = w;
  c.height = h;
  c.result = result;
  c.text = String_Duplicate(text ? text : "");
  c.dirty = 1;
  return &c;
}

// y is the baseline of the first line, as XDrawString takes it. For a centred label DrawLabel
// ignores x and works from the window width.
void X11Dialog::AddLabel(int x, int y, const char* text, bool centred) {
  const char* t = text ? text : "";
  DialogControl* c = Add(kControlLabel, x, y, XTextWidth(font, t, (int)strlen(t)), font->ascent, t, 0);
  if (c) c->centred = centred;
}

// Keeps the pointer to buffer and makes no copy. The buffer has to be zero-terminated and to
// outlive the dialog, since key presses write straight into it.
DialogControl* X11Dialog::AddTextBox(int x, int y, int w, int h, char* buffer, bool masked) {
  if (controlCount >= kDialogMaxControls) return nullptr;
  DialogControl& c = controls[controlCount++];
  memset(&c, 0, sizeof c);
  c.kind = kControlTextBox;
  c.x = x;
  c.y = y;
  c.width = w;
  c.height = h;
  c.text = buffer;
  c.masked = masked;
  c.dirty = 1;
  return &c;
}

// Call it last, after the controls are added. With modal set it returns only when PumpEventsModal
// does, so the caller can read the stored result right after; otherwise it returns at once and the
// answer arrives through done.
void X11Dialog::Open(const char* title, DialogCompletion done, bool modal) {
  completion = done;
  XStoreName(display, window, title ? title : "");
  open = true;
  caretShown = false;
  caretCountdown = kCaretFrames;
  Place();
  XMapRaised(display, window);
  XFlush(display);
  if (modal) PumpEventsModal();
}

// The dialog is marked closed before the completion runs, so the completion may open another one
// without that being undone here.
void X11Dialog::Close(int result) {
  open = false;
  XUnmapWindow(display, window);
  XFlush(display);
  if (completion) completion(result);
}

// The old box is repainted at once. Its caret has to be erased before textLength changes, because
// DrawCaret works out the position from textLength. box must not be null.
void X11Dialog::FocusBox(DialogControl* box) {
  if (focusedBox && focusedBox != box) {
    DrawCaret(false);
    focusedBox->highlight = 0;
    DrawControl(focusedBox);
  }
  focusedBox = box;
  box->highlight = 1;
  box->dirty = 1;
  textLength = (int)strlen(box->text);
  box->scroll = ScrollFor(*box, textLength);
}

void X11Dialog::ShowMessage(const char* caption, const char* text, DialogCompletion done, bool modal) {
  if (!Begin(480, 240)) return;
  AddLabel(20, 40, text, false);
  Add(kControlButton, width / 2 - 50, height - 50, 100, 40, "OK", 1);
  Open(caption, done, modal);
}

// At a width of 480 the buttons start at 120 - 50 = 70 and 360 - 50 = 310, each centred on a
// quarter line of the window.
void X11Dialog::ShowQuestion(const char* caption, const char* text, DialogCompletion done, bool modal) {
  if (!Begin(480, 240)) return;
  AddLabel(width / 2, 40, text, true);
  Add(kControlButton, (int)(width * 0.25) - 50, height - 60, 100, 40, "YES", 1);
  Add(kControlButton, (int)(width * 0.75) - 50, height - 60, 100, 40, "NO", 0);
  Open(caption, done, modal);
}

void X11Dialog::ShowTextEntry(const char* caption, const char* prompt, char* buffer, DialogCompletion done,
                              bool modal) {
  if (!Begin(480, 240)) return;
  AddLabel(20, (int)(height * 0.25), prompt, false);
  FocusBox(AddTextBox(20, (int)(height * 0.35), width - 40, 30, buffer, false));
  Add(kControlButton, (int)(width * 0.25) - 50, height - 60, 100, 40, "OK", 1);
  Add(kControlButton, (int)(width * 0.75) - 50, height - 60, 100, 40, "Cancel", 0);
  Open(caption, done, modal);
}

// The labels sit 20 pixels below the top of their boxes because a label's y is its baseline, while
// a box's y is its upper edge.
void X11Dialog::ShowLogin(char* user, char* password, DialogCompletion done) {
  if (!Begin(480, 240)) return;
  AddLabel(20, 60, "Username", false);
  AddLabel(20, 100, "Password", false);
  DialogControl* userBox = AddTextBox(110, 40, width - 130, 30, user, false);
  AddTextBox(110, 80, width - 130, 30, password, true);
  FocusBox(userBox);
  Add(kControlButton, (int)(width * 0.25) - 50, height - 60, 100, 40, "OK", 1);
  Add(kControlButton, (int)(width * 0.75) - 50, height - 60, 100, 40, "Cancel", 0);
  Open("Login", done, false);
}

// Always modal. The results are 1 for Abort and 0 for Ignore, which DialogShowErrorForm evaluates.
void X11Dialog::ShowError(const char* text, DialogCompletion done, bool allowIgnore) {
  if (!Begin(800, 640)) return;
  AddLabel(20, 0, text, false);
  Add(kControlButton, 30, height - 50, 100, 40, "Abort", 1);
  if (allowIgnore) Add(kControlButton, 150, height - 50, 100, 40, "Ignore", 0);
  Open("Code Error...", done, true);
}

// Where controls overlap, the one added first wins. Labels are found too, so callers check the
// kind.
DialogControl* X11Dialog::ControlAt(int x, int y) {
  for (int i = 0; i < controlCount; ++i)
    if (Inside(controls[i], x, y)) return &controls[i];
  return nullptr;
}

void X11Dialog::HandleEvent(XEvent* event) {
  if (!display) return;
  switch (event->type) {
    case KeyPress: {
      if (!focusedBox) break;
      char bytes[10];
      KeySym keysym = 0;
      int count = XLookupString(&event->xkey, bytes, sizeof bytes, &keysym, nullptr);
      // Keeps the count within bytes, as the memcpy below relies on it.
      count = std::clamp(count, 0, (int)sizeof bytes);
      char* text = focusedBox->text;
      int length = (int)strlen(text);
      if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xff80 && keysym <= 0xffb9)) {
        // Input that would pass the limit is dropped whole. The zero goes behind the last
        // character, so a buffer needs room for the limit plus one.
        if (length + count <= kDialogTypingLimit) {
          memcpy(text + length, bytes, (size_t)count);
          length += count;
          text[length] = 0;
        }
      } else if ((keysym == 0xff08 || keysym == 0xffff) && length > 0) {
        text[--length] = 0;
      }
      // DrawCaret and the scroll both depend on this length, so it follows each edit.
      textLength = length;
      focusedBox->scroll = ScrollFor(*focusedBox, length);
      focusedBox->dirty = 1;
      break;
    }
    case ButtonPress: {
      DialogControl* c = ControlAt(event->xbutton.x, event->xbutton.y);
      if (c && c->kind == kControlButton) {
        c->pressed = 1;
        c->dirty = 1;
      } else if (c && c->kind == kControlTextBox) {
        FocusBox(c);
      }
      break;
    }
    case ButtonRelease: {
      DialogControl* c = ControlAt(event->xbutton.x, event->xbutton.y);
      // A button acts on release, and only if it is still pressed. Close comes last because its
      // completion may replace the controls that c points into.
      if (c && c->kind == kControlButton && c->pressed) {
        c->pressed = 0;
        c->dirty = 1;
        Close(c->result);
      }
      break;
    }
    case MotionNotify:
      for (int i = 0; i < controlCount; ++i) {
        DialogControl& c = controls[i];
        if (c.kind != kControlButton) continue;
        bool inside = Inside(c, event->xmotion.x, event->xmotion.y);
        if (c.highlight != inside) {
          c.highlight = inside;
          c.dirty = 1;
        }
        // Leaving a pressed button cancels the click: coming back and releasing there does nothing
        // without a new press.
        if (!inside && c.pressed) {
          c.pressed = 0;
          c.dirty = 1;
        }
      }
      break;
    case FocusIn:
    case FocusOut: {
      hasFocus = event->type == FocusIn;
      // The box loses its frame colour with the window focus but remains focusedBox, so typing
      // resumes in it when the focus returns.
      if (focusedBox && focusedBox->highlight != hasFocus) {
        focusedBox->highlight = hasFocus;
        focusedBox->dirty = 1;
      }
      Redraw();
      break;
    }
    case Expose:
      // X sends exposed areas as a series in which count tells how many follow. Only the last one
      // repaints, and then the whole window.
      if (event->xexpose.count == 0) {
        XClearWindow(display, window);
        DrawAll();
      }
      break;
    // X rejects setting the focus on a window that is not viewable, so this waits until the window
    // is mapped.
    case MapNotify: XSetInputFocus(display, window, RevertToParent, CurrentTime); break;
    case ClientMessage:
      if ((Atom)event->xclient.data.l[0] == wmDeleteWindow) {
        g_pReleaseConsole->Output("Dialog Window closed\n");
        // Closing the window gives the same result as No, Cancel or Ignore.
        Close(0);
      }
      break;
    default: break;
  }
}

// Erasing means drawing the line in the white of the box. With 60 characters, a scroll of 12 and a
// box at x 20, the caret stands at 20 + 48 * 9 + 4 = 456, just inside the right edge at 460.
void X11Dialog::DrawCaret(bool shown) {
  if (!focusedBox) return;
  const DialogControl& box = *focusedBox;
  int x = box.x + (textLength - box.scroll) * kDialogCharWidth + 4;
  XSetForeground(display, gc, shown ? kBlack : kWhite);
  XDrawLine(display, window, gc, x, box.y + 2, x, box.y + 27);
}

void X11Dialog::UpdateCaret() {
  // Without the focus the caret is erased once and stays hidden.
  if (!hasFocus) {
    if (caretShown) DrawCaret(false);
    caretShown = false;
    return;
  }
  if (!focusedBox) return;
  // Starting from 15, the first 14 calls only count down and the 15th flips the caret and starts
  // again.
  if (caretCountdown-- <= 1) {
    caretCountdown = kCaretFrames;
    caretShown = !caretShown;
    DrawCaret(caretShown);
  }
}

// Repaints only what changed since the last call. The modal loop calls it on each pass while the
// dialog is open, which also drives the caret.
void X11Dialog::Redraw() {
  if (!display) return;
  UpdateCaret();
  for (int i = 0; i < controlCount; ++i)
    if (controls[i].dirty) DrawControl(&controls[i]);
  XFlush(display);
}

void X11Dialog::DrawAll() {
  for (int i = 0; i < controlCount; ++i) DrawControl(&controls[i]);
  // Drawn after the controls, since filling the box would paint over it.
  if (caretShown) DrawCaret(true);
  XFlush(display);
}

void X11Dialog::DrawControl(DialogControl* c) {
  c->dirty = 0;
  if (c->kind == kControlLabel) {
    DrawLabel(c);
    return;
  }
  // XDrawString wants a baseline. With a height of 30 and an ascent of 12 it lies 21 pixels below
  // the top, which puts the text about in the middle.
  int baseline = c->y + (c->height + font->ascent) / 2;
  if (c->kind == kControlButton) {
    XSetForeground(display, gc, c->pressed ? kButtonPressed : kButtonFace);
    XFillRectangle(display, window, gc, c->x, c->y, (unsigned)c->width, (unsigned)c->height);
    XSetForeground(display, gc, c->highlight ? kButtonHover : kBlack);
    XDrawRectangle(display, window, gc, c->x, c->y, (unsigned)c->width, (unsigned)c->height);
    int length = (int)strlen(c->text);
    int textWidth = XTextWidth(font, c->text, length);
    XSetForeground(display, gc, kBlack);
    XDrawString(display, window, gc, c->x + (c->width - textWidth) / 2, baseline, c->text, length);
    return;
  }
  XSetForeground(display, gc, kWhite);
  XFillRectangle(display, window, gc, c->x, c->y, (unsigned)c->width, (unsigned)c->height);
  XSetForeground(display, gc, c->highlight ? kBoxFocused : kBlack);
  XDrawRectangle(display, window, gc, c->x, c->y, (unsigned)c->width, (unsigned)c->height);
  int length = (int)strlen(c->text);
  // Clamped so that neither the start nor the count can run past the end of the text.
  int start = std::clamp(c->scroll, 0, length);
  int count = std::min(VisibleChars(*c), length - start);
  XSetForeground(display, gc, kBlack);
  // One star stands for each visible character, so the caret position holds for masked boxes too.
  if (c->masked) {
    char stars[kMaxMask];
    count = std::min(count, kMaxMask);
    memset(stars, '*', (size_t)count);
    XDrawString(display, window, gc, c->x + 4, baseline, stars, count);
  } else {
    XDrawString(display, window, gc, c->x + 4, baseline, c->text + start, count);
  }
}

// A label that does not fit is wrapped: at a line break within the limit (skipped), else
// after the last blank, comma or full stop within it, else exactly at the limit.
void X11Dialog::DrawLabel(DialogControl* c) {
  const char* text = c->text;
  int length = (int)strlen(text);
  // In characters: a message label at x 20 in a 480 wide window gets (480 - 20 - 20) / 9 = 48. At
  // least 1, because with 0 DialogLabel_NextLine could return 0 and the loop below would not
  // advance.
  int limit = std::max(1, (c->centred ? width - 40 : width - 20 - c->x) / kDialogCharWidth);
  XSetForeground(display, gc, kBlack);
  // A single line is centred by its measured width; wrapped lines are centred by their character
  // count times the fixed width.
  if (length <= limit && !strpbrk(text, "\r\n")) {
    int x = c->centred ? std::max(20, width / 2 - XTextWidth(font, text, length) / 2) : c->x;
    XDrawString(display, window, gc, x, c->y, text, length);
    return;
  }
  int y = c->y;
  const char* p = text;
  while (*p) {
    int count = 0;
    int next = DialogLabel_NextLine(p, limit, &count);
    int x = c->centred ? (width - count * kDialogCharWidth) / 2 : c->x;
    XDrawString(display, window, gc, x, y, p, count);
    y += font->ascent + font->descent;
    p += next;
  }
}

// Sets *count to the characters to draw and returns how far to move on, which is one more when a
// line break is skipped. With a limit of 8, "Hello, big world" is split into "Hello, ", "big " and
// "world".
int DialogLabel_NextLine(const char* p, int limit, int* count) {
  int i = 0;
  while (i <= limit && p[i] && p[i] != '\n' && p[i] != '\r') ++i;
  // The index may equal limit here: a line of exactly limit characters followed by a break still
  // fits whole.
  if (i <= limit && (p[i] == '\n' || p[i] == '\r')) {
    *count = i;
    return i + 1;
  }
  if (!p[i] && i <= limit) {
    *count = i;
    return i;
  }
  // Stands if no blank, comma or full stop is found, so a long word is cut at the limit. The
  // separator found stays at the end of its line.
  int cut = limit;
  for (int j = limit - 1; j >= 0; --j)
    if (p[j] == ' ' || p[j] == ',' || p[j] == '.') {
      cut = j + 1;
      break;
    }
  *count = cut;
  return cut;
}

// Runs until the dialog closes or the game window is closed. In the second case no completion is
// called, so callers store a default result before they show the dialog. With no dialog open it
// handles the waiting events, swaps once and returns.
void PumpEventsModal() {
  Display* d = g_Window.display;
  if (!d) return;
  // Whether or not the game runs yet (a load that failed, a splash): a dialog waits for the
  // player; closing the game window ends the wait.
  bool windowClosed = false;
  while (!windowClosed) {
    bool any = false;
    while (XPending(d) > 0) {
      any = true;
      XEvent event;
      XNextEvent(d, &event);
      // Tested first, so that a close request for the dialog window closes the dialog and does not
      // end the game.
      if (s_Dialog && event.xany.window == g_Window.dialogWindow) {
        XEvent copy = event;
        s_Dialog->HandleEvent(&copy);
      } else if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == g_Window.wmDeleteWindow) {
        g_pReleaseConsole->Output("Window closed\n");
        g_GameRunning = false;
        windowClosed = true;
      } else if (event.type == Expose && event.xexpose.count == 0 && event.xany.window == g_Window.window) {
        Window root, child;
        int rootX = 0, rootY = 0, x, y;
        unsigned mask;
        if (XQueryPointer(d, g_Window.window, &root, &child, &rootX, &rootY, &x, &y, &mask))
          Input_SetMousePosition(rootX, rootY);
        if (g_Window.doubleBuffered) glXSwapBuffers(d, g_Window.window);
      }
    }
    bool dialogOpen = s_Dialog && s_Dialog->open;
    if (dialogOpen) s_Dialog->Redraw();
    // Swapped on each pass, so the game window keeps its picture while the game itself is waiting.
    if (g_Window.doubleBuffered && g_Window.window) glXSwapBuffers(d, g_Window.window);
    if (!dialogOpen) break;
    // Nothing to do until the user acts: wait for the X connection, at most one frame.
    if (!any) {
      pollfd wait = {ConnectionNumber(d), POLLIN, 0};
      // The timeout also brings the loop round to Redraw when no event comes, which keeps the
      // caret blinking.
      poll(&wait, 1, 16);
    }
  }
}

void ProcessMessages() {}

bool Dialog_IsOpen() { return s_Dialog && s_Dialog->open; }

namespace {

void DialogShowMessage(const char* text) {
  if (Headless("ShowMessage", text)) return;
  if (!s_Dialog) {
    g_pReleaseConsole->Output("ShowMessage: %s\n", text ? text : "");
    return;
  }
  s_Dialog->ShowMessage(Window_GetCaption(), text, nullptr, true);
}

// Returns true unless Ignore was offered and the dialog ended with 0. The result is preset to 1,
// so an error that could not be shown, or was only logged, counts as Abort.
bool DialogShowErrorForm(const char* text, bool allowIgnore) {
  s_ErrorResult = 1;
  if (!Headless("ShowErrorForm", text) && s_Dialog) s_Dialog->ShowError(text, StoreErrorResult, allowIgnore);
  return !allowIgnore || s_ErrorResult != 0;
}

}  // namespace

void Dialog_InstallHooks() {
  HostHooks hooks;
  hooks.showMessage = DialogShowMessage;
  hooks.showErrorForm = DialogShowErrorForm;
  hooks.afterAbort = Platform_AbortHook;
  Host_InstallHooks(hooks);
}

// *out receives a fresh copy in each case, even after Cancel, when it holds whatever was typed so
// far. Only the return value tells whether the user confirmed; headless confirms the default text.
bool DialogGetString(const char* caption, const char* text, const char* defaultText, char** out) {
  CopyCut(s_TextBuffer, sizeof s_TextBuffer, defaultText);
  if (Headless("GetString", text)) {
    s_ModalResult = 1;
  } else {
    s_ModalResult = 0;
    if (s_Dialog) s_Dialog->ShowTextEntry(caption, text, s_TextBuffer, StoreModalResult, true);
  }
  *out = String_Duplicate(s_TextBuffer);
  return s_ModalResult != 0;
}

// Returns 1 for YES. NO, a closed window and a dialog that could not be shown all give 0, while
// headless mode answers 1.
int DialogShowQuestion(const char* caption, const char* text) {
  if (Headless("ShowQuestion", text)) return 1;
  s_ModalResult = 0;
  if (s_Dialog) s_Dialog->ShowQuestion(caption, text, StoreModalResult, true);
  return s_ModalResult;
}

namespace {

void AsyncMessageDone(int result) { InputQuery_SetResult(s_AsyncRequestId, result == 1 ? 1 : 0, result == 1 ? "OK" : ""); }
void AsyncQuestionDone(int result) { InputQuery_SetResult(s_AsyncRequestId, result == 1 ? 1 : 0, result == 1 ? "1" : ""); }
void AsyncStringDone(int result) {
  InputQuery_SetResult(s_AsyncRequestId, result == 1 ? 1 : 0, result == 1 ? s_TextBuffer : "");
}
void AsyncLoginDone(int result) {
  if (result != 1) {
    InputQuery_SetLoginResult(s_AsyncRequestId, 0, "");
    return;
  }
  // user + "#" + password, the password cut so that the whole stays within the buffer
  char joined[kDialogPasswordSize];
  // One byte is held back for the final zero. If the name fills the rest, the # and the password
  // are left out.
  size_t user = std::min(strlen(s_TextBuffer), sizeof joined - 1);
  memcpy(joined, s_TextBuffer, user);
  size_t used = user;
  if (used < sizeof joined - 1) joined[used++] = '#';
  size_t password = std::min(strlen(s_PasswordBuffer), sizeof joined - 1 - used);
  memcpy(joined + used, s_PasswordBuffer, password);
  joined[used + password] = 0;
  // For "ann" and "pw" this passes 3 and "ann#pw". The length marks where the name ends, even if
  // the name contains a # itself.
  InputQuery_SetLoginResult(s_AsyncRequestId, (int)user, joined);
}

}  // namespace

// The id is stored before anything else because in headless mode the completion runs within this
// call and reports under it.
void DialogShowMessageAsync(const char* caption, const char* text, int id) {
  s_AsyncRequestId = id;
  if (Headless("ShowMessage", text)) return AsyncMessageDone(1);
  if (s_Dialog) s_Dialog->ShowMessage(caption, text, AsyncMessageDone, false);
}

void DialogShowQuestionAsync(const char* caption, const char* text, int id) {
  s_AsyncRequestId = id;
  if (Headless("ShowQuestion", text)) return AsyncQuestionDone(1);
  if (s_Dialog) s_Dialog->ShowQuestion(caption, text, AsyncQuestionDone, false);
}

void DialogGetStringAsync(const char* caption, const char* text, const char* defaultText, int id) {
  s_AsyncRequestId = id;
  CopyCut(s_TextBuffer, sizeof s_TextBuffer, defaultText);
  if (Headless("GetString", text)) return AsyncStringDone(1);
  if (s_Dialog) s_Dialog->ShowTextEntry(caption, text, s_TextBuffer, AsyncStringDone, false);
}

void DialogLoginAsync(const char* user, const char* password, int id) {
  s_AsyncRequestId = id;
  // Cut to kDialogPasswordSize, the size of the buffer in which AsyncLoginDone joins name and
  // password.
  CopyCut(s_TextBuffer, kDialogPasswordSize, user);
  CopyCut(s_PasswordBuffer, sizeof s_PasswordBuffer, password);
  // Only the user name is logged, not the password.
  if (Headless("Login", user)) return AsyncLoginDone(1);
  if (s_Dialog) s_Dialog->ShowLogin(s_TextBuffer, s_PasswordBuffer, AsyncLoginDone);
}
