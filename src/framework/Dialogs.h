// Message and confirmation dialogs, through the machine's user-interface back end (a box printed
// or asked on the terminal, or recorded for tests).
#pragma once

#include <cstdint>
#include <string>

#include "framework/Sets.h"

namespace vantrell {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore };
using TMsgDlgButtons = TSet<TMsgDlgBtn>;

// Modal results: the button the user chose (the Windows answer numbers).
using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

// Shows the message with the buttons and answers the one chosen. The caption says the type
// ("Warning", "Error", "Information", "Confirm"; the application's title for mtCustom). The
// machine's boxes offer the Windows button sets; other combinations get the nearest one that holds
// their buttons (Yes/No/Cancel, Yes/No, Abort/Retry/Ignore, Retry/Cancel, OK/Cancel, OK). The
// first of Yes, OK, Retry, Abort in the set is the default button; an empty set means OK.
TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons,
                        int32_t helpContext = 0);
// An information box with OK, captioned with the application's title.
void ShowMessage(const std::string& message);

}  // namespace vantrell
