// Forms, the application object and the screen.
//
// The application object (`Application`, one per process) owns the forms created through
// CreateForm; the first one becomes the main form. Its message loop runs posted messages one at a
// time: Run shows the main form, which posts its activation, and then handles messages until
// Terminate is called or nothing is left to do. With the terminal as user interface nothing can
// arrive from outside, so an empty queue ends the loop as closing the main form would; before the
// loop first waits it reports the program idle to its starter (the launch handshake).
//
// Errors. An error that escapes a message handler (an activation handler, a posted call) is
// caught by the loop and given to HandleException: EAbort is dropped silently, anything else goes
// to OnException when set, otherwise it is shown in a message box. The loop then goes on.
//
// Pending messages. Long operations call ProcessMessages inside their loops. It runs the posted
// messages that are waiting (with the same error handling), and hands a Ctrl-C typed in the
// terminal since the last call to OnInterrupt, so a handler can set an operation's Abort flag;
// without OnInterrupt a Ctrl-C terminates the application (the loop ends when the running
// handler returns). A second Ctrl-C before the first is taken ends the process. Finding the
// queue empty reports the program idle to its starter, as a loop that waits would.
//
// States of the loop: not running -> running (Run) -> terminated (Terminate, or the main form
// closed, or the queue empty). Terminated never goes back; Run on a terminated application
// returns at once.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "framework/Component.h"

namespace vantrell {

class TCustomForm;

using TNotifyEvent = std::function<void(TObject* sender)>;
using TExceptionEvent = std::function<void(TObject* sender, const Exception& error)>;

// Screen cursors.
using TCursor = int32_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crHourGlass = -11;

enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

// What a form designer offers the components of the form it edits.
class TDesigner {
 public:
  virtual ~TDesigner() = default;
  // The form or one of its components was changed outside the designer's own editing.
  virtual void Modified() = 0;
};

class TCustomForm : public TComponent {
  VANTRELL_CLASS(TCustomForm, TComponent)
 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption) { caption_ = caption; }
  int32_t Left() const { return left_; }
  void SetLeft(int32_t v) { left_ = v; }
  int32_t Top() const { return top_; }
  void SetTop(int32_t v) { top_ = v; }
  int32_t Width() const { return width_; }
  void SetWidth(int32_t v) { width_ = v; }
  int32_t Height() const { return height_; }
  void SetHeight(int32_t v) { height_ = v; }
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState state) { windowState_ = state; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor) { cursor_ = cursor; }

  // Makes the form visible and, when it was not, posts its activation to the application.
  void Show();
  void Hide() { SetVisible(false); }
  // Asks OnClose what to do (caHide by default; caFree for a form that frees itself) and does it;
  // closing the main form terminates the application.
  void Close();
  // The form becomes the active form and fires OnActivate (run by the message loop after Show,
  // or called directly).
  virtual void Activate();
  bool Active() const { return active_; }

  // The designer that edits this form, or null (always null outside a designer).
  TDesigner* Designer() const { return designer_; }
  void SetDesigner(TDesigner* designer) { designer_ = designer; }

  TNotifyEvent OnActivate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  std::function<void(TObject* sender, TCloseAction& action)> OnClose;

  // Publishes Caption, Left, Top, Width, Height, WindowState and Visible.
  void DeclareProperties(TPropertyList& list) override;

 private:
  std::string caption_;
  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t width_ = 320;
  int32_t height_ = 240;
  TWindowState windowState_ = wsNormal;
  bool visible_ = false;
  bool active_ = false;
  TCursor cursor_ = crDefault;
  TDesigner* designer_ = nullptr;
};

// The concrete form class (what an application's forms derive from).
class TForm : public TCustomForm {
  VANTRELL_CLASS(TForm, TCustomForm)
 public:
  explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

// A data module: a container of non-visual components, stored and read like a form. A project may
// live on a form or on a data module.
class TDataModule : public TComponent {
  VANTRELL_CLASS(TDataModule, TComponent)
 public:
  explicit TDataModule(TComponent* owner);
  ~TDataModule() override;
};

// Whether the component is a form or a data module: a root that other forms and data modules may
// refer into (stored as `Root.Component`, StoredForms.h).
bool IsFormOrDataModule(const TComponent* component);
// The form or data module alive now that bears this name (without regard to case; the first made
// when several do), or null. An empty name finds nothing.
TComponent* FindGlobalComponent(std::string_view name);

// The form that owns `component` (directly or through its owners), or null.
TCustomForm* GetParentForm(TComponent* component);
// Tells the designer of the component's form, if there is one, that the form was modified; does
// nothing outside a designer.
void NotifyDesignerModified(TComponent* component);

class TApplication : public TComponent {
  VANTRELL_CLASS(TApplication, TComponent)
 public:
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  // Creates a form of the class, owned by the application; the first becomes the main form.
  // Raises EInvalidOperation for a class that is not a form class.
  TCustomForm* CreateForm(TClass formClass);
  template <class T>
  T* CreateForm() {
    return static_cast<T*>(CreateForm(T::StaticClass()));
  }

  TCustomForm* MainForm() const { return mainForm_; }
  void SetMainForm(TCustomForm* form) { mainForm_ = form; }

  // The message loop (see the top of this file).
  void Run();
  // Runs the messages that are waiting and delivers a pending Ctrl-C.
  void ProcessMessages();
  // Runs one waiting message; answers false when there was none.
  bool HandleMessage();
  // Adds a message (a call) to the end of the queue.
  void PostMessage(std::function<void()> message);
  size_t PendingMessages() const { return queue_.size(); }

  // Ends the loop once the running handler returns.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  // Handles the error being thrown (call it from a catch block): see the top of this file.
  void HandleException(TObject* sender);
  // Shows the error's message in a box (caption: Title).
  void ShowException(const Exception& error);

  // The title of message boxes: by default the program's file name without its extension.
  std::string Title() const;
  void SetTitle(const std::string& title) { title_ = title; }
  std::string ExeName() const;

  // The Windows call through the machine's user interface.
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags);

  TExceptionEvent OnException;
  // A Ctrl-C typed in the terminal, delivered by ProcessMessages.
  TNotifyEvent OnInterrupt;

  // Forgets the forms, the queue and the terminated state (for tests and for programs that run
  // more than one loop in one process). Frees the forms the application owns.
  void Reset();

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void Dispatch(std::function<void()>& message);
  void DeliverInterrupt();

  TCustomForm* mainForm_ = nullptr;
  std::deque<std::function<void()>> queue_;
  bool terminated_ = false;
  bool running_ = false;
  std::string title_;
};

// The application object of the process.
extern TApplication* Application;

class TScreen : public TComponent {
  VANTRELL_CLASS(TScreen, TComponent)
 public:
  explicit TScreen(TComponent* owner) : TComponent(owner) {}
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor) { cursor_ = cursor; }
  // The size a maximized window gets on this machine.
  int32_t Width() const;
  int32_t Height() const;
  TCustomForm* ActiveForm() const { return activeForm_; }

 private:
  friend class TCustomForm;
  TCursor cursor_ = crDefault;
  TCustomForm* activeForm_ = nullptr;
};

extern TScreen* Screen;

// Shows `cursor` on the screen for its lifetime and puts the previous cursor back, also when an
// error passes.
class TCursorGuard {
 public:
  explicit TCursorGuard(TCursor cursor) : saved_(Screen->Cursor()) { Screen->SetCursor(cursor); }
  ~TCursorGuard() { Screen->SetCursor(saved_); }
  TCursorGuard(const TCursorGuard&) = delete;
  TCursorGuard& operator=(const TCursorGuard&) = delete;

 private:
  TCursor saved_;
};

}  // namespace vantrell
