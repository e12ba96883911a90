#include "framework/Forms.h"

#include <algorithm>
#include <set>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Interrupt.h"
#include "platform/Machine.h"
#include "platform/Process.h"
#include "platform/UserInterface.h"

namespace vantrell {

VANTRELL_REGISTER_CLASS(TForm);
VANTRELL_REGISTER_CLASS(TDataModule);

namespace {

// Forms alive now: a posted activation must not reach a form freed before the message ran.
std::set<const TCustomForm*>& LiveForms() {
  static std::set<const TCustomForm*> forms;
  return forms;
}

// Forms and data modules alive now, in creation order: the roots that references of other forms
// are looked up in.
std::vector<TComponent*>& GlobalRoots() {
  static std::vector<TComponent*> roots;
  return roots;
}

void ForgetGlobalRoot(TComponent* root) {
  auto& roots = GlobalRoots();
  roots.erase(std::remove(roots.begin(), roots.end(), root), roots.end());
}

TScreen& TheScreen() {
  static TScreen screen(nullptr);
  return screen;
}

// Tells the starter that the program waits for input (Process.h). An application whose dialogs
// are asked on the terminal shares that terminal with its starter (the loader): the starter must
// keep it, and stay the terminal's foreground job, until the application has ended, so such an
// application is idle to it only by its end. Had the starter gone on, a shell would take the
// terminal back in the middle of a question, or the starter's end as the session's leader would
// hang the terminal up and end the application with it.
void ReportIdle() {
  static const bool onTerminal = platform::CurrentUserInterface().UsesTerminal();
  if (!onTerminal) platform::SignalInputIdle();
}

TApplication& TheApplication() {
  // The forms the application frees at exit use the screen and the live-form set: make those
  // first, so that they are destroyed after it.
  LiveForms();
  GlobalRoots();
  TheScreen();
  static TApplication application(nullptr);
  return application;
}

}  // namespace

TApplication* Application = &TheApplication();
TScreen* Screen = &TheScreen();

// ---- forms ----------------------------------------------------------------------------------

TCustomForm::TCustomForm(TComponent* owner) : TComponent(owner) {
  LiveForms().insert(this);
  GlobalRoots().push_back(this);
}

TCustomForm::~TCustomForm() {
  LiveForms().erase(this);
  ForgetGlobalRoot(this);
  if (Screen->activeForm_ == this) Screen->activeForm_ = nullptr;
  if (Application->MainForm() == this) Application->SetMainForm(nullptr);
}

void TCustomForm::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

void TCustomForm::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  if (IsLoading()) return;
  if (visible) {
    if (OnShow) OnShow(this);
    Application->PostMessage([this] {
      if (LiveForms().count(this) != 0 && visible_) Activate();
    });
  } else {
    if (active_) {
      active_ = false;
      if (Screen->activeForm_ == this) Screen->activeForm_ = nullptr;
    }
    if (OnHide) OnHide(this);
  }
}

void TCustomForm::Show() { SetVisible(true); }

void TCustomForm::Close() {
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  if (Application->MainForm() == this) Application->Terminate();
  if (action == caHide || action == caMinimize) {
    if (action == caMinimize) windowState_ = wsMinimized;
    Hide();
  } else if (action == caFree) {
    Hide();
    // Freed once the running handler (likely one of this form's) has returned.
    Application->PostMessage([this] {
      if (LiveForms().count(this) != 0) Free();
    });
  }
}

void TCustomForm::Activate() {
  TCustomForm* previous = Screen->activeForm_;
  if (previous != nullptr && previous != this) previous->active_ = false;
  active_ = true;
  Screen->activeForm_ = this;
  if (OnActivate) OnActivate(this);
}

void TCustomForm::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  static const TIdentList windowStates = {"wsNormal", "wsMinimized", "wsMaximized"};
  auto p = Publish(this, list);
  p.String("Caption", &TCustomForm::Caption, &TCustomForm::SetCaption);
  p.Integer("Left", &TCustomForm::Left, &TCustomForm::SetLeft, 0);
  p.Integer("Top", &TCustomForm::Top, &TCustomForm::SetTop, 0);
  p.Integer("Width", &TCustomForm::Width, &TCustomForm::SetWidth, 320);
  p.Integer("Height", &TCustomForm::Height, &TCustomForm::SetHeight, 240);
  p.Enum("WindowState", &TCustomForm::WindowState, &TCustomForm::SetWindowState, windowStates,
         wsNormal);
  p.Boolean("Visible", &TCustomForm::Visible, &TCustomForm::SetVisible, false);
}

// ---- data modules ---------------------------------------------------------------------------

TDataModule::TDataModule(TComponent* owner) : TComponent(owner) { GlobalRoots().push_back(this); }

TDataModule::~TDataModule() { ForgetGlobalRoot(this); }

bool IsFormOrDataModule(const TComponent* component) {
  return component != nullptr &&
         (component->Is<TCustomForm>() || component->Is<TDataModule>());
}

TComponent* FindGlobalComponent(std::string_view name) {
  if (name.empty()) return nullptr;
  for (TComponent* root : GlobalRoots())
    if (SameText(root->Name(), name)) return root;
  return nullptr;
}

TCustomForm* GetParentForm(TComponent* component) {
  for (TComponent* c = component; c != nullptr; c = c->Owner())
    if (auto* form = dynamic_cast<TCustomForm*>(c)) return form;
  return nullptr;
}

void NotifyDesignerModified(TComponent* component) {
  TCustomForm* form = GetParentForm(component);
  if (form != nullptr && form->Designer() != nullptr) form->Designer()->Modified();
}

// ---- application ----------------------------------------------------------------------------

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}

TApplication::~TApplication() {
  OnException = nullptr;
  OnInterrupt = nullptr;
  DestroyComponents();
}

TCustomForm* TApplication::CreateForm(TClass formClass) {
  if (formClass == nullptr || !formClass->InheritsFrom(TCustomForm::StaticClass()))
    throw EInvalidOperation(
        Format("%s is not a form class", {formClass ? formClass->name : std::string("nil")}));
  auto* form = static_cast<TCustomForm*>(formClass->Create(this));
  if (mainForm_ == nullptr) mainForm_ = form;
  return form;
}

void TApplication::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == mainForm_) mainForm_ = nullptr;
}

void TApplication::PostMessage(std::function<void()> message) {
  if (message) queue_.push_back(std::move(message));
}

void TApplication::Dispatch(std::function<void()>& message) {
  try {
    message();
  } catch (...) {
    HandleException(this);
  }
}

bool TApplication::HandleMessage() {
  if (queue_.empty()) return false;
  std::function<void()> message = std::move(queue_.front());
  queue_.pop_front();
  Dispatch(message);
  return true;
}

void TApplication::DeliverInterrupt() {
  if (!platform::TakeInterrupt()) return;
  if (!OnInterrupt) {
    Terminate();
    return;
  }
  try {
    OnInterrupt(this);
  } catch (...) {
    HandleException(this);
  }
}

void TApplication::ProcessMessages() {
  platform::ArmInterrupt();
  DeliverInterrupt();
  // Only what was waiting on entry: a handler that posts again is run by the next call, so a
  // long operation's loop always gets control back.
  for (size_t n = queue_.size(); n > 0 && !queue_.empty(); --n) HandleMessage();
  // Looking for input and finding none is what makes a program idle to its starter on Windows,
  // also in the middle of a long operation.
  if (queue_.empty()) ReportIdle();
}

void TApplication::Run() {
  if (terminated_ || running_) return;
  running_ = true;
  // An error that passes (from the main form's OnShow, or from showing an error) leaves the loop
  // not running, so that a later Run is not taken for a nested one.
  struct NotRunning {
    bool& running;
    ~NotRunning() { running = false; }
  } notRunning{running_};
  platform::ArmInterrupt();
  if (mainForm_ != nullptr) mainForm_->Show();
  while (!terminated_) {
    DeliverInterrupt();
    if (terminated_) break;
    if (!HandleMessage()) {
      // The loop would now wait for input: that is the moment a starter waits for. With the
      // terminal as user interface no input can come, so the loop ends here.
      ReportIdle();
      break;
    }
  }
  terminated_ = true;
}

void TApplication::HandleException(TObject* sender) {
  std::exception_ptr error = std::current_exception();
  if (!error) return;
  auto deliver = [&](const Exception& e) {
    if (!OnException) {
      ShowException(e);
      return;
    }
    try {
      OnException(sender, e);
    } catch (const EAbort&) {
    } catch (const Exception& again) {
      ShowException(again);
    } catch (const std::exception& again) {
      ShowException(Exception(again.what()));
    } catch (...) {
      // Whatever the handler throws, the loop must go on.
      ShowException(Exception("Unknown error"));
    }
  };
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    // The silent error ends an operation without a word.
  } catch (const Exception& e) {
    deliver(e);
  } catch (const std::exception& e) {
    deliver(Exception(e.what()));
  } catch (...) {
    deliver(Exception("Unknown error"));
  }
}

void TApplication::ShowException(const Exception& error) {
  MessageBox(error.Message(), Title(), platform::MB_OK | platform::MB_ICONSTOP);
}

std::string TApplication::ExeName() const { return platform::GetModuleFileName(); }

std::string TApplication::Title() const {
  if (!title_.empty()) return title_;
  return platform::ChangeFileExt(platform::ExtractFileName(ExeName()), "");
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  return platform::MessageBox(text, caption, flags);
}

void TApplication::Reset() {
  DestroyComponents();
  mainForm_ = nullptr;
  queue_.clear();
  terminated_ = false;
  running_ = false;
  title_.clear();
  OnException = nullptr;
  OnInterrupt = nullptr;
  platform::TakeInterrupt();
}

// ---- screen ---------------------------------------------------------------------------------

int32_t TScreen::Width() const { return platform::CurrentMachine().Settings().maximizedWidth; }
int32_t TScreen::Height() const { return platform::CurrentMachine().Settings().maximizedHeight; }

}  // namespace vantrell
