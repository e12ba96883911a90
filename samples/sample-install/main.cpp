// The sample installation program: what the loader starts after unpacking the presetup files.
// A real one would run the install project; this one shows what it was given, so that a new user
// can see the loader at work: its command line, one argument per line, and the files the loader
// unpacked beside it, with their sizes and dates.
#include <cstdio>
#include <string>

#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace p = vantrell::platform;

int main(int argc, char** argv) {
  std::printf("Vantrell sample installation program\n");
  const std::string self = p::GetModuleFileName();
  std::printf("  started as  %s\n", self.c_str());
  // Asking the process layer also makes this a program of ours, so the loader waits for it.
  std::printf("  command     %s\n", p::GetCommandLine().c_str());
  for (int i = 1; i < argc; ++i) std::printf("  argument %d  %s\n", i, argv[i]);
  if (argc < 2) std::printf("  (no arguments)\n");

  const size_t cut = self.find_last_of("\\:");
  const std::string dir = cut == std::string::npos ? std::string() : self.substr(0, cut + 1);
  std::printf("  files in    %s\n", dir.c_str());
  p::WIN32_FIND_DATA data;
  const p::HANDLE find = p::FindFirstFile(dir + "*.*", &data);
  if (find == p::INVALID_HANDLE_VALUE) return 0;
  do {
    if (data.dwFileAttributes & p::FILE_ATTRIBUTE_DIRECTORY) continue;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    const double when = p::DateTimeFromFileTime(data.ftLastWriteTime);
    p::DecodeDate(when, &y, &mo, &d);
    p::DecodeTime(when, &h, &mi, &s, &ms);
    std::printf("    %-24s %10u  %04d-%02d-%02d %02d:%02d:%02d\n", data.cFileName.c_str(),
                data.nFileSizeLow, y, mo, d, h, mi, s);
  } while (p::FindNextFile(find, &data));
  p::FindClose(find);
  return 0;
}
