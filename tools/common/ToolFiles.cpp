/*
 * Moves whole files between disk and memory in one call, using platform handles for a path and the
 * standard streams for "-"; the failures it detects leave as ToolError.
 */
#include "common/ToolFiles.h"

#include <cstdio>
#include <iostream>
#include <iterator>

#include "common/ToolCommandLine.h"
#include "platform/Files.h"

namespace vantrell::tools {

namespace p = platform;

namespace {

constexpr char kStandardStream[] = "-";

std::string Reason() { return p::SysErrorMessage(p::GetLastError()); }

}  // namespace

std::string ReadInput(const std::string& path) {
  if (path == kStandardStream) {
    std::string data(std::istreambuf_iterator<char>(std::cin), {});
    if (std::cin.bad()) throw ToolError("cannot read standard input");
    return data;
  }
  p::UniqueHandle file(p::CreateFile(path, p::GENERIC_READ,
                                     p::FILE_SHARE_READ | p::FILE_SHARE_WRITE, p::OPEN_EXISTING));
  if (!file) throw ToolError("cannot open " + path + ": " + Reason());
  std::string data;
  char buffer[65536];
  for (;;) {
    p::DWORD got = 0;
    if (!p::ReadFile(file.Get(), buffer, sizeof buffer, &got))
      throw ToolError("cannot read " + path + ": " + Reason());
    // A successful read of zero bytes marks the end, so an empty file gives an empty string.
    if (got == 0) return data;
    data.append(buffer, got);
  }
}

void WriteOutput(const std::string& path, const std::string& data) {
  if (path == kStandardStream) {
    // fwrite may only fill the buffer; the flush brings out a write error while it can still be
    // reported.
    if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size() || std::fflush(stdout) != 0)
      throw ToolError("cannot write standard output");
    return;
  }
  p::UniqueHandle file(p::CreateFile(path, p::GENERIC_WRITE, 0, p::CREATE_ALWAYS));
  if (!file) throw ToolError("cannot create " + path + ": " + Reason());
  p::DWORD written = 0;
  if (!p::WriteFile(file.Get(), data.data(), static_cast<p::DWORD>(data.size()), &written) ||
      written != data.size()) {
    // Saved first, since closing and deleting can change the last error. The handle shares
    // nothing, so it must be closed before the file can be deleted.
    const p::DWORD code = p::GetLastError();
    file.Reset();
    p::DeleteFile(path);
    // A short write may set no error code; zero is worded as a full disk.
    throw ToolError("cannot write " + path + ": " +
                    (code ? p::SysErrorMessage(code) : std::string("the disk is full")));
  }
}

}  // namespace vantrell::tools
