// The dialog window on a real X server, answered with real clicks and keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "input/input_query.h"
#include "io/async_request.h"
#include "linux/dialog.h"
#include "linux/window.h"
#include "linux/x11_support.h"
#include "platform/memory.h"
#include "runner/run.h"
#include "support/display.h"

namespace x11_dialog_test {

using namespace X11Test;

namespace {

class X11Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    m_Bundle = new TempBundle;
    testing::internal::CaptureStdout();
    m_Window = new GameWindow(640, 480, 0, "Dialog Host");
    ReleaseHeldInput();
    InputQuery_FreeList();
  }
  void TearDown() override {
    if (!m_Window) return;  // skipped: no display
    if (HasFailure()) ReleaseHeldInput();
    delete m_Window;
    delete m_Bundle;
    m_Log += EndCapture();
    InputQuery_FreeList();
    g_GameRunning = false;
  }
  // Shown, and focused: the dialog takes the focus when it sees its MapNotify, and keys
  // sent before that would go to the window under the pointer.
  static bool WaitShown() {
    return WaitUntil([] { return DialogHasFocus() && WindowIsViewable(DialogIdText()); });
  }
  static std::string ClickCommand(int x, int y) {
    return "xdotool mousemove --window " + DialogIdText() + " " + std::to_string(x) + " " + std::to_string(y) +
           " click 1";
  }
  static void ClickDialog(int x, int y) { Shell(ClickCommand(x, y)); }
  // For a modal dialog, which holds this thread: a process group in the background waits
  // until the dialog shows and clicks at (x, y); should the click go astray, it asks the game
  // window to close after a while, which ends the modal pump. Returns the group's id.
  std::string ClickWhenShown(int x, int y) {
    Window_Sync();  // the server has unmapped the previous dialog: its state is not read stale
    std::string wait = "i=0; until xwininfo -id " + DialogIdText() +
                       " 2>/dev/null | grep -q IsViewable; do i=$((i+1)); [ $i -gt 400 ] && break; sleep 0.025; done";
    std::string script = wait + "; " + ClickCommand(x, y) + "; sleep 15; " + SendDeleteCommand(m_Window->IdText());
    return Shell("setsid sh -c '" + Quoted(script) + "' >/dev/null 2>&1 </dev/null & echo $!");
  }
  static void StopHelper(const std::string& group) {
    if (atoi(group.c_str()) > 0) Shell("kill -- -" + std::to_string(atoi(group.c_str())) + " 2>/dev/null");
  }
  // For use inside single quotes.
  static std::string Quoted(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
  }
  static bool Answered(int id) {
    const InputQueryResult* r = InputQuery_GetLastResult();
    return r && r->id == id;
  }
  std::string m_Log;
  TempBundle* m_Bundle = nullptr;
  GameWindow* m_Window = nullptr;
};

TEST_F(X11Dialog, MessageBoxIsTitledAndAnsweredByOk) {
  DialogShowMessageAsync("Greeting", "Hello from the runner", 5);
  ASSERT_TRUE(WaitShown());
  std::string info = Shell("xwininfo -id " + DialogIdText());
  EXPECT_NE(info.find("Width: 480"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 240"), std::string::npos) << info;
  EXPECT_NE(Shell("xprop -id " + DialogIdText() + " WM_NAME").find("\"Greeting\""), std::string::npos);
  EXPECT_NE(Shell("xprop -id " + DialogIdText() + " WM_TRANSIENT_FOR").find("window id"), std::string::npos);
  ClickDialog(240, 210);  // OK: 100 x 40 at (190, 190)
  ASSERT_TRUE(WaitUntil([] { return Answered(5); }));
  EXPECT_EQ(InputQuery_GetLastResult()->status, 1);
  EXPECT_STREQ(InputQuery_GetLastResult()->text, "OK");
  EXPECT_FALSE(Dialog_IsOpen());
}

TEST_F(X11Dialog, ClosingAQuestionAnswersNo) {
  DialogShowQuestionAsync("Choose", "Continue?", 6);
  ASSERT_TRUE(WaitShown());
  SendDelete(DialogIdText());
  ASSERT_TRUE(WaitUntil([] { return Answered(6); }));
  EXPECT_EQ(InputQuery_GetLastResult()->status, 0);
  EXPECT_STREQ(InputQuery_GetLastResult()->text, "");
  m_Log += EndCapture();
  testing::internal::CaptureStdout();
  EXPECT_NE(m_Log.find("Dialog Window closed\n"), std::string::npos);
}

TEST_F(X11Dialog, AMessageClosedByTheWindowManagerLetsTheNextDialogShow) {
  InputQueryDialogs dialogs;
  dialogs.message = DialogShowMessageAsync;
  dialogs.question = DialogShowQuestionAsync;
  InputQuery_InstallDialogs(dialogs);
  int first = InputQuery_ShowMessageAsync("Note", "first");
  int second = InputQuery_ShowQuestionAsync("Choose", "second?");
  ASSERT_TRUE(WaitShown());
  SendDelete(DialogIdText());
  ASSERT_TRUE(WaitUntil([first] { return Answered(first); }));
  EXPECT_EQ(InputQuery_GetLastResult()->status, 0);
  EXPECT_FALSE(Dialog_IsOpen());
  AsyncRequest_ProcessList();  // the first's event: the next dialog goes on screen
  EXPECT_TRUE(WaitShown());
  EXPECT_NE(Shell("xprop -id " + DialogIdText() + " WM_NAME").find("\"Choose\""), std::string::npos);
  SendDelete(DialogIdText());
  ASSERT_TRUE(WaitUntil([second] { return Answered(second); }));
  AsyncRequest_ProcessList();
  EXPECT_EQ(InputQuery_PendingCount(), 0);
  InputQuery_InstallDialogs(InputQueryDialogs());
  m_Log += EndCapture();
  testing::internal::CaptureStdout();
}

TEST_F(X11Dialog, ReleasingOutsideTheButtonDoesNotAnswer) {
  DialogShowQuestionAsync("Choose", "Continue?", 7);
  ASSERT_TRUE(WaitShown());
  Shell("xdotool mousemove --window " + DialogIdText() + " 120 200 mousedown 1 mousemove --window " + DialogIdText() +
        " 300 20 mouseup 1");
  Settle();
  EXPECT_TRUE(Dialog_IsOpen());
  EXPECT_FALSE(Answered(7));
  ClickDialog(380, 200);  // NO: (w x 0.75 - 50, h - 60)
  ASSERT_TRUE(WaitUntil([] { return Answered(7); }));
  EXPECT_EQ(InputQuery_GetLastResult()->status, 0);
}

TEST_F(X11Dialog, TypingStopsAtTheLimit) {
  std::string start(1019, 'a');
  DialogGetStringAsync("Name", "Your name?", start.c_str(), 8);
  ASSERT_TRUE(WaitShown());
  ClickDialog(200, 95);  // the text box: (20, 84), 440 x 30
  Shell("xdotool type --delay 5 bcdef");
  Shell("xdotool key BackSpace");
  Shell("xdotool type --delay 5 xyz");
  Settle();
  ClickDialog(120, 200);  // OK
  ASSERT_TRUE(WaitUntil([] { return Answered(8); }));
  EXPECT_EQ(InputQuery_GetLastResult()->status, 1);
  std::string text = InputQuery_GetLastResult()->text;
  EXPECT_EQ(text.size(), 1022u);
  EXPECT_EQ(text.substr(1019), "bcx");
}

TEST_F(X11Dialog, LoginJoinsUserAndPassword) {
  DialogLoginAsync("", "", 9);
  ASSERT_TRUE(WaitShown());
  EXPECT_NE(Shell("xprop -id " + DialogIdText() + " WM_NAME").find("\"Login\""), std::string::npos);
  ClickDialog(200, 55);  // the user box: (110, 40)
  Shell("xdotool type --delay 5 bob");
  ClickDialog(200, 95);  // the password box: (110, 80)
  Shell("xdotool type --delay 5 pw1");
  Settle();
  ClickDialog(120, 200);
  ASSERT_TRUE(WaitUntil([] { return Answered(9); }));
  EXPECT_STREQ(InputQuery_GetLastResult()->text, "bob");
  EXPECT_EQ(InputQuery_GetLastResult()->split, 3);
}

TEST_F(X11Dialog, ModalQuestionWaitsForTheClick) {
  g_GameRunning = true;
  std::string helper = ClickWhenShown(120, 200);  // YES
  EXPECT_EQ(DialogShowQuestion("Modal", "Really?"), 1);
  StopHelper(helper);
  EXPECT_FALSE(Dialog_IsOpen());
  EXPECT_TRUE(g_GameRunning);

  char* text = nullptr;
  helper = ClickWhenShown(380, 200);  // Cancel
  EXPECT_FALSE(DialogGetString("Modal", "Name?", "Zed", &text));  // Cancel keeps the buffer
  StopHelper(helper);
  EXPECT_TRUE(g_GameRunning);
  EXPECT_STREQ(text, "Zed");
  MemoryManager::Free(text);
}

TEST_F(X11Dialog, PumpWithoutDialogDrainsOnce) {
  g_GameRunning = true;
  SendDelete(m_Window->IdText());
  Window_Sync();
  PumpEventsModal();
  EXPECT_FALSE(g_GameRunning);
}

}  // namespace

}  // namespace x11_dialog_test
