/*
 * Turns a set of requested buttons and a message type into one word of Windows message-box flags,
 * then shows the box through the global Application. The buttons fix the base style first, and the
 * default-button and icon flags are then OR-ed onto it.
 */
#include "framework/Dialogs.h"

#include "framework/Forms.h"
#include "platform/UserInterface.h"

namespace vantrell {

TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons,
                        int32_t) {
  using namespace platform;
  auto has = [&](TMsgDlgBtn b) { return buttons.Contains(b); };
  uint32_t style = MB_OK;
  // The first matching branch wins, and the box may offer a button outside the set: mbRetry alone
  // gives Retry/Cancel, so mrCancel can come back.
  if (has(mbYes) || has(mbNo)) {
    style = has(mbCancel) ? MB_YESNOCANCEL : MB_YESNO;
  } else if (has(mbAbort) || has(mbIgnore)) {
    style = MB_ABORTRETRYIGNORE;
  } else if (has(mbRetry)) {
    style = MB_RETRYCANCEL;
  } else if (has(mbCancel)) {
    style = MB_OKCANCEL;
  }
  // The Windows sets put their affirmative button first; a set without it defaults to the next.
  if ((style == MB_YESNO || style == MB_YESNOCANCEL) && !has(mbYes) && has(mbNo))
    style |= MB_DEFBUTTON2;
  if (style == MB_OKCANCEL && !has(mbOK)) style |= MB_DEFBUTTON2;
  // With mbRetry and mbIgnore the second button is the default, with mbIgnore alone the third.
  if (style == MB_ABORTRETRYIGNORE && !has(mbAbort))
    style |= has(mbRetry) ? MB_DEFBUTTON2 : MB_DEFBUTTON3;

  std::string caption;
  switch (type) {
    case mtWarning:
      caption = "Warning";
      style |= MB_ICONWARNING;
      break;
    case mtError:
      caption = "Error";
      style |= MB_ICONERROR;
      break;
    case mtInformation:
      caption = "Information";
      style |= MB_ICONINFORMATION;
      break;
    case mtConfirmation:
      caption = "Confirm";
      style |= MB_ICONQUESTION;
      break;
    case mtCustom:
      caption = Application->Title();
      break;
  }
  return Application->MessageBox(message, caption, style);
}

void ShowMessage(const std::string& message) {
  Application->MessageBox(message, Application->Title(), platform::MB_OK);
}

}  // namespace vantrell
