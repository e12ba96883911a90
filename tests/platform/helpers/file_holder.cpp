// A second process of ours for the share-mode tests. It loads the machine (which holds its own
// executable in use), optionally opens a file, prints "ready" (or "error N") and waits until its
// standard input closes.
//
//   vantrell-file-holder                      hold only the executable
//   vantrell-file-holder PATH ACCESS SHARE    also hold PATH: ACCESS r|w|rw, SHARE of r, w, d or -
#include <cstdio>
#include <string>

#include "platform/Files.h"
#include "platform/Machine.h"

using namespace vantrell::platform;

int main(int argc, char** argv) {
  CurrentMachine();
  HANDLE file = INVALID_HANDLE_VALUE;
  if (argc == 4) {
    std::string a = argv[2], s = argv[3];
    DWORD access = (a.find('r') != std::string::npos ? GENERIC_READ : 0) |
                   (a.find('w') != std::string::npos ? GENERIC_WRITE : 0);
    DWORD share = (s.find('r') != std::string::npos ? FILE_SHARE_READ : 0) |
                  (s.find('w') != std::string::npos ? FILE_SHARE_WRITE : 0) |
                  (s.find('d') != std::string::npos ? FILE_SHARE_DELETE : 0);
    file = CreateFile(argv[1], access, share, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
      std::printf("error %u\n", GetLastError());
      std::fflush(stdout);
      return 1;
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char buffer[64];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 0;
}
