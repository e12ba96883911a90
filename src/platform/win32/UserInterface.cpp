// The user interface on Windows: the system's message boxes, and the progress display as the
// loader's "Initializing..." window (class "Setup", its logo BITMAP1 and a msctls_progress32 bar).
//
// The window is made when the display begins, centred on the maximized desktop, and stays until
// the process ends: ending the display takes nothing down, so the window is on screen while the
// started program becomes idle and owns the error box of a failed run. Nothing here runs a message
// loop; the window paints through UpdateWindow and the bar through its position messages.
#include "platform/UserInterface.h"

#include <cmath>

#include "platform/win32/WindowsApi.h"

namespace vantrell::platform {

namespace {

// The common controls come first, before any window and also in a run that shows none.
[[maybe_unused]] const bool kCommonControls = (::InitCommonControls(), true);

constexpr char kClassName[] = "Setup";
constexpr int kWidth = 400;
constexpr int kHeight = 90;
constexpr int kLogoLeft = 10;
constexpr int kLogoSize = 32;
constexpr int kBarLeft = 52;  // 10 margin + 32 logo + 10 gap
constexpr int kBarRightMargin = 10;
constexpr int kBarHeight = 20;

// To the nearest integer, halves to the even neighbour (the default rounding mode).
int Rounded(double v) { return static_cast<int>(std::nearbyint(v)); }

HBITMAP logo = nullptr;

int ClientHeight(HWND window) {
  RECT r{};
  ::GetClientRect(window, &r);
  return r.bottom - r.top;
}

LRESULT CALLBACK SetupWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = ::BeginPaint(window, &paint);
      const int top = Rounded(ClientHeight(window) / 2.0 - kLogoSize / 2.0);
      const HDC memory = ::CreateCompatibleDC(nullptr);
      if (memory) {
        const HGDIOBJ before = logo ? ::SelectObject(memory, logo) : nullptr;
        ::BitBlt(dc, kLogoLeft, top, kLogoSize, kLogoSize, memory, 0, 0, SRCCOPY);
        if (before) ::SelectObject(memory, before);
        ::DeleteDC(memory);
      }
      ::EndPaint(window, &paint);
      return ::DefWindowProcA(window, message, wParam, lParam);
    }
    default:
      return ::DefWindowProcA(window, message, wParam, lParam);
  }
}

int StartupShowCommand() {
  ::STARTUPINFOA si{};
  si.cb = sizeof si;
  ::GetStartupInfoA(&si);
  return (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWDEFAULT;
}

class WindowsUserInterface : public UserInterface {
 public:
  int MessageBox(const std::string& text, const std::string& caption, uint32_t style) override {
    return ::MessageBoxA(window_, text.c_str(), caption.c_str(), style);
  }

  void ProgressBegin(const std::string& caption) override {
    if (window_) return;
    const HINSTANCE module = ::GetModuleHandleA(nullptr);
    logo = ::LoadBitmapA(module, "BITMAP1");
    WNDCLASSA c{};
    c.style = CS_HREDRAW | CS_VREDRAW;
    c.lpfnWndProc = SetupWindowProc;
    c.lpszClassName = kClassName;
    c.hInstance = module;
    c.hIcon = ::LoadIconA(module, "MAINICON");
    c.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_MENU + 1);
    if (!::RegisterClassA(&c)) return;  // no window then; the run goes on without one
    window_ = ::CreateWindowExA(0, kClassName, caption.c_str(), WS_BORDER,
                                Rounded(::GetSystemMetrics(SM_CXMAXIMIZED) / 2.0 - kWidth / 2.0),
                                Rounded(::GetSystemMetrics(SM_CYMAXIMIZED) / 2.0 - kHeight / 2.0),
                                kWidth, kHeight, nullptr, nullptr, module, nullptr);
    if (!window_) return;
    bar_ = CreateProgressBar(window_, module);
    ::ShowWindow(window_, StartupShowCommand());
    ::UpdateWindow(window_);
  }

  void ProgressUpdate(int64_t done, int64_t total) override {
    if (!bar_) return;
    const double position = total > 0 ? std::nearbyint(done * 100.0 / total) : 0.0;
    ::SendMessageA(bar_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  }

  // The window stays until the process ends.
  void ProgressEnd() override {}

 private:
  static HWND CreateProgressBar(HWND parent, HINSTANCE module) {
    RECT client{};
    ::GetClientRect(parent, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const HWND bar = ::CreateWindowExA(0, PROGRESS_CLASSA, nullptr, WS_CHILD | WS_CLIPSIBLINGS,
                                       kBarLeft, Rounded(height / 2.0 - kBarHeight / 2.0),
                                       width - kBarLeft - kBarRightMargin, kBarHeight, parent,
                                       nullptr, module, nullptr);
    if (!bar) return nullptr;
    ::SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    ::SendMessageA(bar, PBM_SETSTEP, 10, 0);
    ::ShowWindow(bar, StartupShowCommand());
    ::UpdateWindow(bar);
    return bar;
  }

  HWND window_ = nullptr;
  HWND bar_ = nullptr;
};

}  // namespace

UserInterface& CurrentUserInterface() {
  static WindowsUserInterface ui;
  return ui;
}

int MessageBox(const std::string& text, const std::string& caption, uint32_t style) {
  return CurrentUserInterface().MessageBox(text, caption, style);
}

}  // namespace vantrell::platform
