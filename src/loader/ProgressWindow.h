// The loader's "Initializing..." window: its geometry, and the progress state that extraction
// advances after every write.
//
// The numbers are pixels. "Rounded" is to the nearest integer with halves to the even neighbour,
// so a maximized desktop 631 pixels wide puts the window's left edge at 116 (115.5 -> 116) and one
// 633 wide at 116 as well (116.5 -> 116).
#pragma once

#include <cstdint>
#include <functional>

namespace vantrell {

inline constexpr char kSetupWindowClass[] = "Setup";
inline constexpr char kSetupWindowTitle[] = "Initializing...";
inline constexpr char kLoaderErrorCaption[] =
    "There was an error when trying to load the installation program";
inline constexpr uint32_t kLoaderErrorStyle = 0x10;  // MB_OK | MB_ICONERROR
inline constexpr int32_t kSetupWindowWidth = 400;
inline constexpr int32_t kSetupWindowHeight = 90;
inline constexpr int32_t kLogoSize = 32;
inline constexpr int32_t kLogoLeft = 10;
inline constexpr int32_t kProgressLeft = 52;  // 10 margin + 32 logo + 10 gap
inline constexpr int32_t kProgressHeight = 20;
inline constexpr int32_t kProgressRangeMax = 100;
inline constexpr int32_t kProgressStep = 10;

struct LoaderRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const LoaderRect&) const = default;
};

// The setup window centred on the maximized desktop: 400 x 90 at (max/2 - 200, max/2 - 45).
LoaderRect SetupWindowRect(int32_t maximizedWidth, int32_t maximizedHeight);
// The bar inside a client area: left 52, 20 high, vertically centred, 10 pixels from the right.
LoaderRect ProgressBarRect(int32_t clientWidth, int32_t clientHeight);
// Top edge of the 32 x 32 logo, painted at left 10.
int32_t LogoTop(int32_t clientHeight);
// written / total * 100, rounded; 0 when that cannot be computed (total 0, or a result that is
// not a representable position).
int32_t ProgressPosition(int32_t written, int32_t total);

// The loader's progress counters. The bar is whatever shows the position (the user-interface
// back end's progress window); without one, UpdateProgress does nothing at all.
class LoaderProgress {
 public:
  using Bar = std::function<void(int32_t position)>;

  void SetBar(Bar bar) { bar_ = std::move(bar); }
  bool HasBar() const { return static_cast<bool>(bar_); }

  int32_t BytesWritten() const { return bytesWritten_; }
  int32_t BytesTotal() const { return bytesTotal_; }
  void SetBytesWritten(int32_t v) { bytesWritten_ = v; }
  void SetBytesTotal(int32_t v) { bytesTotal_ = v; }

  // Adds `bytes` to BytesWritten and sets the bar to the new position. Never raises.
  void UpdateProgress(int32_t bytes);

 private:
  Bar bar_;
  int32_t bytesWritten_ = 0;
  int32_t bytesTotal_ = 0;
};

}  // namespace vantrell
