/*
 * Drives the global Application through its message loop, error handling, interrupts and dialogs,
 * with a recorder standing in for the user. Tests post closures or set form events, call Run or
 * ProcessMessages, then look at what was logged and which boxes were shown. Application, the
 * interrupt state and the user interface outlive a single test, so the fixture resets them before
 * and after each one. The last tests cover the cursor guard, designer notification and which form
 * properties are stored.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/Dialogs.h"
#include "framework/Forms.h"
#include "framework/StoredForms.h"
#include "platform/Interrupt.h"
#include "platform/UserInterface.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

using platform::IDCANCEL;
using platform::IDNO;
using platform::IDOK;
using platform::IDYES;

// Records the boxes and answers with a fixed button.
class TBoxRecorder : public platform::UserInterface {
 public:
  struct Box {
    std::string text, caption;
    uint32_t style;
  };
  // The vector belongs to the caller and must outlive the recorder. An answer of 0 stands for no
  // fixed button.
  explicit TBoxRecorder(std::vector<Box>* boxes, int answer) : boxes_(boxes), answer_(answer) {}
  int MessageBox(const std::string& text, const std::string& caption, uint32_t style) override {
    boxes_->push_back({text, caption, style});
    // With answer 0 the reply depends on the style of the box, so one recorder can serve boxes
    // with different sets of buttons.
    return answer_ ? answer_ : platform::DefaultAnswer(style);
  }

 private:
  std::vector<Box>* boxes_;
  int answer_;
};

// Gives each test a scratch machine, a fresh Application titled "Setup" and a recorder that writes
// into boxes.
class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Reset();
    // Boxes without a caption of their own show this title, and several tests compare it.
    Application->SetTitle("Setup");
    Use(0);
  }
  void TearDown() override {
    Application->Reset();
    platform::DisarmInterrupt();
    // The installed recorder points at the boxes member, so it is taken out here, before the
    // fixture's members are destroyed.
    platform::SetUserInterface(nullptr);
  }
  void Use(int answer) {
    // Replaces the recorder but keeps the vector, so boxes recorded under the earlier answer stay
    // until a test clears them.
    platform::SetUserInterface(std::make_unique<TBoxRecorder>(&boxes, answer));
  }

  testing::ScratchMachine machine;
  std::vector<TBoxRecorder::Box> boxes;
};

TEST_F(ApplicationTest, ErrorInActivationHandlerReachesTheHandlerOfUnhandledErrors) {
  auto* form = Application->CreateForm<TForm>();
  // The first form created through Application becomes the main form.
  EXPECT_EQ(Application->MainForm(), form);
  std::vector<std::string> log;
  form->OnActivate = [&](TObject* sender) {
    log.push_back(sender == form ? "activated" : "wrong sender");
    // Thrown after the log entry, so the log shows both that the event ran and that its error
    // travelled on to OnException.
    throw EComponentError("activation failed");
  };
  Application->OnException = [&](TObject*, const Exception& e) {
    log.push_back("handled: " + e.Message());
    // Ends the loop; the form is still open, so nothing else in this test would make Run return.
    Application->Terminate();
  };
  Application->Run();
  EXPECT_EQ(log, (std::vector<std::string>{"activated", "handled: activation failed"}));
  // An error in OnActivate does not undo the activation.
  EXPECT_TRUE(form->Active());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ApplicationTest, UnhandledErrorsAreShownUnlessSilent) {
  // Abort raises a silent exception, so three failing messages give only two boxes. The third
  // message shows that a standard exception is reported as well.
  Application->PostMessage([] { Abort(); });
  Application->PostMessage([] { throw Exception("Disk full"); });
  Application->PostMessage([] { throw std::runtime_error("plain"); });
  // No message calls Terminate and there is no main form, so Run must return by itself after the
  // queued messages.
  Application->Run();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Disk full");
  EXPECT_EQ(boxes[0].caption, "Setup");
  EXPECT_EQ(boxes[0].style, platform::MB_OK | platform::MB_ICONSTOP);
  EXPECT_EQ(boxes[1].text, "plain");
}

TEST_F(ApplicationTest, AnErrorInTheHandlerOfErrorsIsShownAndTheLoopGoesOn) {
  int calls = 0;
  // Each message makes the handler fail in a different way: a framework exception, a standard one,
  // a thrown int, and a silent Abort. The first three give a box each and the fourth gives none,
  // hence 4 calls but 3 boxes.
  Application->OnException = [&](TObject*, const Exception& e) {
    ++calls;
    if (e.Message() == "one") throw Exception("handler failed");
    if (e.Message() == "two") throw std::runtime_error("plain failure");
    if (e.Message() == "three") throw 3;
    Abort();
  };
  for (const char* message : {"one", "two", "three", "four"})
    Application->PostMessage([message] { throw Exception(message); });
  bool last = false;
  // Queued behind the four failures, so it runs only if the loop survived all of them.
  Application->PostMessage([&] { last = true; });
  EXPECT_NO_THROW(Application->Run());
  EXPECT_EQ(calls, 4);
  EXPECT_TRUE(last);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "handler failed");
  EXPECT_EQ(boxes[1].text, "plain failure");
  // A thrown int carries no message, so a fixed text is shown.
  EXPECT_EQ(boxes[2].text, "Unknown error");
}

TEST_F(ApplicationTest, AnErrorFromShowingTheMainFormLeavesTheLoopNotRunning) {
  auto* form = Application->CreateForm<TForm>();
  form->OnShow = [](TObject*) { throw Exception("cannot show"); };
  // An error while the main form is being shown leaves Run itself; it does not go through the
  // handling that messages get.
  EXPECT_THROW(Application->Run(), Exception);
  // Without this the second Run would fail in the same handler.
  form->OnShow = nullptr;
  form->Hide();
  bool ran = false;
  Application->PostMessage([&] { ran = true; });
  Application->Run();  // runs, not refused as a nested loop
  EXPECT_TRUE(ran);
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(ApplicationTest, TerminateEndsTheLoopAfterTheCurrentHandlerReturns) {
  std::vector<std::string> log;
  // Terminate only marks the application: the rest of this handler still runs, but the message
  // queued behind it does not.
  Application->PostMessage([&] {
    Application->Terminate();
    log.push_back("first handler finished");
  });
  Application->PostMessage([&] { log.push_back("second handler ran"); });
  Application->Run();
  EXPECT_EQ(log, std::vector<std::string>{"first handler finished"});
  EXPECT_TRUE(Application->Terminated());
  Application->Run();  // a terminated application stays so
  // The second message is still not run by a new call to Run, so the log keeps its one entry.
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(ApplicationTest, ClosingTheMainFormEndsTheLoop) {
  auto* form = Application->CreateForm<TForm>();
  auto* second = Application->CreateForm<TForm>();
  bool secondActivated = false;
  second->OnActivate = [&](TObject*) { secondActivated = true; };
  form->OnActivate = [&](TObject*) {
    // Closing the main form terminates the application, and the activation that Show posts next is
    // left undelivered.
    form->Close();
    second->Show();  // posted after the close: never runs
  };
  Application->Run();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(secondActivated);
}

TEST_F(ApplicationTest, ProcessMessagesRunsWaitingMessagesAndDeliversCtrlC) {
  bool abortFlag = false;
  int runs = 0;
  // The closure refers to itself by reference, so the variable must stay alive while a posted copy
  // can still run.
  std::function<void()> again = [&] {
    ++runs;
    Application->PostMessage(again);  // posts itself: the next call runs it, not this one
  };
  Application->PostMessage(again);
  Application->OnInterrupt = [&](TObject*) { abortFlag = true; };
  // Handles the messages that were waiting when the call began. A loop that ran until the queue
  // was empty would never return here.
  Application->ProcessMessages();
  EXPECT_EQ(runs, 1);
  // No interrupt has been raised yet, so OnInterrupt must not have been called.
  EXPECT_FALSE(abortFlag);
  platform::RaiseInterrupt();
  Application->ProcessMessages();
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(abortFlag);
  // A handler in OnInterrupt takes the place of the default reaction, which is to terminate.
  EXPECT_FALSE(Application->Terminated());
  // The real signal takes the same road once the application has armed it.
  std::raise(SIGINT);
  // Cleared after the signal was raised, so the flag can become true again only through the
  // ProcessMessages call below. The signal is noted when it arrives and OnInterrupt is called
  // later, from the loop.
  abortFlag = false;
  Application->ProcessMessages();
  EXPECT_TRUE(abortFlag);
  // Without a handler, Ctrl-C terminates.
  Application->OnInterrupt = nullptr;
  platform::RaiseInterrupt();
  Application->ProcessMessages();
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(ApplicationTest, PostedActivationOfAFreedFormIsDropped) {
  auto* form = Application->CreateForm<TForm>();
  bool activated = false;
  form->OnActivate = [&](TObject*) { activated = true; };
  form->Show();
  // Show has queued an activation for this form. Freeing the form must drop it, or ProcessMessages
  // would call into a destroyed object.
  form->Free();
  EXPECT_EQ(Application->MainForm(), nullptr);
  Application->ProcessMessages();
  EXPECT_FALSE(activated);
}

TEST_F(ApplicationTest, DialogsMapButtonsToTheMachinesBoxes) {
  using namespace platform;
  struct Case {
    TMsgDlgType type;
    TMsgDlgButtons buttons;
    const char* caption;
    uint32_t style;
  };
  // Each row gives the requested buttons and the box style they must map to. A box with just No
  // and Cancel does not exist, so that row gets Yes/No/Cancel with the second button, No, as
  // default. An empty set falls back to OK, and mtCustom takes the application title as caption
  // and adds no icon.
  const Case cases[] = {
      {mtConfirmation, {mbOK, mbCancel}, "Confirm", MB_OKCANCEL | MB_ICONQUESTION},
      {mtWarning, {mbYes, mbNo}, "Warning", MB_YESNO | MB_ICONWARNING},
      {mtError, {mbYes, mbNo, mbCancel}, "Error", MB_YESNOCANCEL | MB_ICONERROR},
      {mtInformation, {mbOK}, "Information", MB_OK | MB_ICONINFORMATION},
      {mtInformation, {}, "Information", MB_OK | MB_ICONINFORMATION},
      {mtCustom, {mbAbort, mbRetry, mbIgnore}, "Setup", MB_ABORTRETRYIGNORE},
      {mtCustom, {mbRetry, mbCancel}, "Setup", MB_RETRYCANCEL},
      {mtCustom, {mbNo, mbCancel}, "Setup", MB_YESNOCANCEL | MB_DEFBUTTON2},
  };
  for (const Case& c : cases) {
    // The vector is shared by all rows, so it is emptied to let the size check below count one
    // call.
    boxes.clear();
    MessageDlg("Please insert disk 2", c.type, c.buttons);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(boxes[0].style, c.style) << c.caption;
  }
  // From here the button pressed matters: the box's ID must come back as the matching modal
  // result.
  Use(IDCANCEL);
  EXPECT_EQ(MessageDlg("Please insert disk 2", mtConfirmation, {mbOK, mbCancel}), mrCancel);
  Use(IDYES);
  EXPECT_EQ(MessageDlg("Overwrite?", mtConfirmation, {mbYes, mbNo}), mrYes);
  boxes.clear();
  ShowMessage("Done");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Setup");
  EXPECT_EQ(boxes[0].style, MB_OK);
}

TEST_F(ApplicationTest, CursorGuardRestoresTheCursorWhenAnErrorPasses) {
  Screen->SetCursor(crArrow);
  try {
    // The constructor sets the busy cursor and the destructor puts back the earlier one, so
    // unwinding from the throw is enough to restore crArrow.
    TCursorGuard busy(crHourGlass);
    EXPECT_EQ(Screen->Cursor(), crHourGlass);
    throw Exception("x");
  } catch (const Exception&) {
  }
  EXPECT_EQ(Screen->Cursor(), crArrow);
  // Screen is global, so the default cursor is put back for later tests.
  Screen->SetCursor(crDefault);
  EXPECT_EQ(Screen->Width(), 1024);  // the machine's maximized size
  EXPECT_EQ(Screen->Height(), 740);
}

TEST_F(ApplicationTest, DesignerHearsOfModificationsOnlyWhenThereIsOne) {
  struct TCountingDesigner : TDesigner {
    void Modified() override { ++count; }
    int count = 0;
  };
  TForm form(nullptr);
  // Declared after its owner, so it is destroyed first; the other way round the form would try to
  // free an object on the stack.
  TComponent part(&form);
  NotifyDesignerModified(&part);  // no designer: nothing happens
  TCountingDesigner designer;
  form.SetDesigner(&designer);
  // The notification starts at a component and reaches the designer through the form that owns it.
  NotifyDesignerModified(&part);
  EXPECT_EQ(designer.count, 1);
  EXPECT_EQ(GetParentForm(&part), &form);
  TComponent loose(nullptr);
  // A component without a form has no designer to tell, so the count stays at 1.
  NotifyDesignerModified(&loose);
  EXPECT_EQ(designer.count, 1);
}

TEST_F(ApplicationTest, FormGeometryAndStateAreStored) {
  TForm form(nullptr);
  // A newly constructed form must agree with its declared defaults, because a property equal to
  // its default is not written and would otherwise load back differently.
  EXPECT_TRUE(DefaultMismatches(&form).empty());
  form.SetName("MainForm");
  form.SetBounds(-640, -480, 320, 240);
  form.SetWindowState(wsMaximized);
  form.SetCaption("Install");
  TPropertyList props = form.Properties();
  // Stops the test here if the property is missing, since the next lines dereference the result.
  ASSERT_NE(props.Find("WindowState"), nullptr);
  EXPECT_TRUE(props.Find("WindowState")->IsStored());
  EXPECT_FALSE(props.Find("Width")->IsStored());
  EXPECT_TRUE(props.Find("Left")->IsStored());
}

}  // namespace
}  // namespace vantrell
