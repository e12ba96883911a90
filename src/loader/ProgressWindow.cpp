/*
 * Turns window sizes into pixel positions and byte counts into a percentage. The layout functions
 * depend on their arguments alone, while UpdateProgress accumulates bytes and passes the resulting
 * position to the bar, so the total must be set before the first update.
 */
#include "loader/ProgressWindow.h"

#include <limits>

#include "system/routines_Strings.h"

namespace vantrell {

namespace {

int32_t Rounded(double v) { return static_cast<int32_t>(RoundHalfEven(v)); }

}  // namespace

LoaderRect SetupWindowRect(int32_t maximizedWidth, int32_t maximizedHeight) {
  return LoaderRect{Rounded(maximizedWidth / 2.0 - kSetupWindowWidth / 2.0),
                    Rounded(maximizedHeight / 2.0 - kSetupWindowHeight / 2.0), kSetupWindowWidth,
                    kSetupWindowHeight};
}

LoaderRect ProgressBarRect(int32_t clientWidth, int32_t clientHeight) {
  // A client area 61 high gives 30.5 - 10 = 20.5, which rounds to 20.
  return LoaderRect{kProgressLeft, Rounded(clientHeight / 2.0 - kProgressHeight / 2.0),
                    clientWidth - (kProgressLeft + 10), kProgressHeight};
}

int32_t LogoTop(int32_t clientHeight) { return Rounded(clientHeight / 2.0 - kLogoSize / 2.0); }

int32_t ProgressPosition(int32_t written, int32_t total) {
  const int64_t p = RoundedRatio(written, total, 100.0);
  // Checked before narrowing: 2,000,000,000 written of 1 would not fit.
  if (p < std::numeric_limits<int32_t>::min() || p > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(p);
}

void LoaderProgress::UpdateProgress(int32_t bytes) {
  // Without a bar the count stays put too.
  if (!bar_) return;
  // The counter is a signed 32-bit field; damaged sizes wrap it rather than overflow.
  bytesWritten_ =
      static_cast<int32_t>(static_cast<uint32_t>(bytesWritten_) + static_cast<uint32_t>(bytes));
  bar_(ProgressPosition(bytesWritten_, bytesTotal_));
}

}  // namespace vantrell
