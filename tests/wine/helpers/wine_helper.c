/* The Windows side of the Wine tests (built with mingw-w64, run under Wine).
 *
 *   vantrell-wine-helper.exe [ARGS...]
 *       the installation executable: writes the file VANTRELL_WINE_RECORD names (whole: it is
 *       written beside and renamed into place, so a reader never sees half of it) with one
 *       "commandline=" line (the raw command line), one "module=" line (its own path), one
 *       "show=" line (the show command it was given, -1 for none) and one "arg=" line per
 *       argument. With VANTRELL_WINE_IDLE set it is a windowed program instead: after the record
 *       it waits a second, creates the file VANTRELL_WINE_IDLE names, and only then waits for input
 *       in a message loop (ended by a time-out), so a starter that waits until it is idle ends
 *       after that file exists, then ends with exit code 0
 *   vantrell-wine-helper.exe --close-box CAPTION SECONDS
 *       waits up to SECONDS for a message box with that caption, prints "text=" (its message),
 *       "owner=" (the class of its owner window, empty without one) and, when the loader's window
 *       "Setup" is up, its geometry: "screen=W H" (the maximized desktop), "window=L T W H",
 *       "client=W H", "bar=L T W H" (in client coordinates, "bar=none" without one), "bar-pos=N",
 *       "strip=" (the client area's pixels left of the bar, row by row, RRGGBB in hex);
 *       then presses the box's OK button. Exit code 0, or 3 when no box came.
 *   vantrell-wine-helper.exe --run COMMANDLINE
 *       starts the program COMMANDLINE names with exactly that command line (no C runtime in
 *       between to quote it), waits for its end and ends with its exit code (4: it did not start)
 */
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int BecomeIdle(const char* marker) {
  Sleep(1000);
  FILE* m = fopen(marker, "wb");
  if (!m) return 2;
  fclose(m);
  HWND window = CreateWindowExA(0, "STATIC", "idle", WS_OVERLAPPED, 0, 0, 50, 50, NULL, NULL,
                                GetModuleHandleA(NULL), NULL);
  SetTimer(window, 1, 3000, NULL);
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) > 0 && msg.message != WM_TIMER) DispatchMessageA(&msg);
  return 0;
}

static int Record(int argc, char** argv) {
  const char* path = getenv("VANTRELL_WINE_RECORD");
  if (!path) return 2;
  char scratch[MAX_PATH * 2];
  snprintf(scratch, sizeof scratch, "%s.tmp", path);
  FILE* f = fopen(scratch, "wb");
  if (!f) return 2;
  char module[MAX_PATH * 2] = "";
  GetModuleFileNameA(NULL, module, sizeof module);
  STARTUPINFOA startup;
  GetStartupInfoA(&startup);
  fprintf(f, "commandline=%s\nmodule=%s\n", GetCommandLineA(), module);
  fprintf(f, "show=%d\n", (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1);
  for (int i = 1; i < argc; ++i) fprintf(f, "arg=%s\n", argv[i]);
  if (fclose(f) != 0) return 2;
  if (!MoveFileExA(scratch, path, MOVEFILE_REPLACE_EXISTING)) return 2;
  const char* idle = getenv("VANTRELL_WINE_IDLE");
  return idle ? BecomeIdle(idle) : 0;
}

struct Search {
  const char* caption;
  HWND found;
};

static BOOL CALLBACK FindBox(HWND window, LPARAM lParam) {
  struct Search* s = (struct Search*)lParam;
  char cls[64] = "", title[512] = "";
  GetClassNameA(window, cls, sizeof cls);
  GetWindowTextA(window, title, sizeof title);
  if (strcmp(cls, "#32770") == 0 && strcmp(title, s->caption) == 0 && IsWindowVisible(window)) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

static void PrintSetupWindow(void) {
  HWND setup = FindWindowA("Setup", NULL);
  if (!setup) return;
  RECT w, c;
  GetWindowRect(setup, &w);
  GetClientRect(setup, &c);
  printf("screen=%d %d\n", GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CYMAXIMIZED));
  printf("window=%ld %ld %ld %ld\n", w.left, w.top, w.right - w.left, w.bottom - w.top);
  printf("client=%ld %ld\n", c.right - c.left, c.bottom - c.top);
  HWND bar = FindWindowExA(setup, NULL, PROGRESS_CLASSA, NULL);
  if (!bar) {
    printf("bar=none\n");
    return;
  }
  RECT b;
  GetWindowRect(bar, &b);
  MapWindowPoints(HWND_DESKTOP, setup, (POINT*)&b, 2);
  printf("bar=%ld %ld %ld %ld\n", b.left, b.top, b.right - b.left, b.bottom - b.top);
  printf("bar-pos=%ld\n", (long)SendMessageA(bar, PBM_GETPOS, 0, 0));
}

/* The pixels left of the bar, where the logo is painted: rows top to bottom, RRGGBB each. */
static void PrintLogoStrip(void) {
  HWND setup = FindWindowA("Setup", NULL);
  if (!setup) return;
  RECT c;
  GetClientRect(setup, &c);
  HDC dc = GetDC(setup);
  printf("strip=");
  for (int y = 0; y < c.bottom; ++y)
    for (int x = 0; x < 52; ++x) {
      COLORREF p = GetPixel(dc, x, y);
      printf("%06lx ", (unsigned long)((GetRValue(p) << 16) | (GetGValue(p) << 8) | GetBValue(p)));
    }
  printf("\n");
  ReleaseDC(setup, dc);
}

static int CloseBox(const char* caption, int seconds) {
  struct Search s = {caption, NULL};
  for (int waited = 0; waited < seconds * 20 && !s.found; ++waited) {
    EnumWindows(FindBox, (LPARAM)&s);
    if (!s.found) Sleep(50);
  }
  if (!s.found) return 3;
  char text[2048] = "", owner[64] = "";
  GetDlgItemTextA(s.found, 0xFFFF, text, sizeof text);
  HWND ownerWindow = GetWindow(s.found, GW_OWNER);
  if (ownerWindow) GetClassNameA(ownerWindow, owner, sizeof owner);
  printf("text=%s\nowner=%s\n", text, owner);
  PrintSetupWindow();
  /* The box stands over the window it belongs to: moved aside, it lets the window repaint. */
  SetWindowPos(s.found, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  Sleep(300);
  PrintLogoStrip();
  fflush(stdout);
  PostMessageA(s.found, WM_COMMAND, IDOK, 0);
  return 0;
}

static int RunCommandLine(const char* commandLine) {
  STARTUPINFOA si;
  PROCESS_INFORMATION pi;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  char line[4096];
  snprintf(line, sizeof line, "%s", commandLine);
  if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return 4;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 4;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return (int)code;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--run") == 0) return RunCommandLine(argv[2]);
  if (argc == 4 && strcmp(argv[1], "--close-box") == 0) return CloseBox(argv[2], atoi(argv[3]));
  return Record(argc, argv);
}
