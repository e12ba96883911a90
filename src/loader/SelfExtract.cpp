/*
 * Appends archives and a closing 56-byte record to a loader copy, and reads that record back from
 * the end of a file. In WriteSelfExtractingExe the file position of one open handle ties the steps
 * together: each write begins where the previous one stopped, and the positions around each copy
 * become the recorded range. The record has to go last, because the reader looks for it at file
 * size minus 56.
 */
#include "loader/SelfExtract.h"

#include <memory>

#include "i18n/cmp_TTranslator.h"
#include "platform/Files.h"

namespace vantrell {

namespace p = platform;

namespace {

const char kReadInfoMessage[] =
    "Could not read the extraction info from the archive file %s when trying to find the correct "
    "offset into the self extracting file";
const char kLoadOntoMessage[] =
    "Cannot create the self-extracting exe because %s could not be loaded onto %s";
const char kAddInfoMessage[] = "Cannot add the self-extract info header to %s";

// OPEN_EXISTING makes a missing file yield an empty handle instead of creating one, so callers
// test the handle.
p::UniqueHandle OpenShared(const std::string& path, p::DWORD access) {
  return p::UniqueHandle(
      p::CreateFile(path, access, p::FILE_SHARE_READ | p::FILE_SHARE_WRITE, p::OPEN_EXISTING));
}

bool WriteAll(p::HANDLE h, const void* data, p::DWORD n) {
  p::DWORD done = 0;
  // A call that succeeds but writes fewer bytes still counts as failure.
  return p::WriteFile(h, data, n, &done) && done == n;
}

// Copies the whole of `from` to the end of `to`; false when fewer bytes arrived than `from` holds.
bool AppendFile(p::HANDLE to, const std::string& from) {
  p::UniqueHandle in = OpenShared(from, p::GENERIC_READ);
  int64_t size = 0;
  if (!in || !p::GetFileSizeEx(in.Get(), &size)) return false;
  constexpr p::DWORD kBlock = 65536;
  auto buffer = std::make_unique<uint8_t[]>(kBlock);
  int64_t copied = 0;
  for (;;) {
    p::DWORD got = 0;
    if (!p::ReadFile(in.Get(), buffer.get(), kBlock, &got)) return false;
    if (got == 0) break;
    if (!WriteAll(to, buffer.get(), got)) return false;
    copied += got;
  }
  // The source is opened with write sharing and may grow after its size was taken, so more bytes
  // than `size` are accepted.
  return copied >= size;
}

int32_t Position(p::HANDLE h) {
  int64_t pos = 0;
  // Moving by zero bytes from the current position only reports it.
  p::SetFilePointerEx(h, 0, &pos, p::FILE_CURRENT);
  return static_cast<int32_t>(pos);
}

bool Exists(const std::string& path) {
  const p::DWORD a = p::GetFileAttributes(path);
  // A directory of that name counts as absent.
  return a != p::INVALID_FILE_ATTRIBUTES && (a & p::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

TSelfExtractInfo ReadSelfExtractInfo(const std::string& fileName) {
  p::UniqueHandle h = OpenShared(fileName, p::GENERIC_READ);
  if (!h) throw IEInstall(kReadInfoMessage, {fileName});
  int64_t size = 0;
  // The size is tested before the subtraction, which would otherwise give a negative offset. A
  // 1000-byte file is read from 944.
  if (!p::SetFilePointerEx(h.Get(), 0, &size, p::FILE_END) || size < kSelfExtractInfoSize ||
      !p::SetFilePointerEx(h.Get(), size - kSelfExtractInfoSize, nullptr, p::FILE_BEGIN)) {
    throw IEInstall(kReadInfoMessage, {fileName});
  }
  uint8_t bytes[kSelfExtractInfoSize];
  p::DWORD total = 0, got = 0;
  // A read may return less than asked, so it repeats until the record is full; zero bytes means
  // end of file and stops the loop.
  while (total < sizeof bytes && p::ReadFile(h.Get(), bytes + total, sizeof bytes - total, &got) &&
         got > 0) {
    total += got;
  }
  if (total != sizeof bytes) throw IEInstall(kReadInfoMessage, {fileName});
  return TSelfExtractInfo::FromBytes(bytes);
}

void WriteSelfExtractingExe(const std::string& setupExePath, const std::string& presetupPath,
                            const std::string& mainPath) {
  TSelfExtractInfo info = TSelfExtractInfo::WithMarker(kSelfExtractingMarker);
  p::UniqueHandle exe = OpenShared(setupExePath, p::GENERIC_READ | p::GENERIC_WRITE);
  if (!exe || !p::SetFilePointerEx(exe.Get(), 0, nullptr, p::FILE_END)) {
    throw IEInstall(kLoadOntoMessage, {presetupPath, setupExePath});
  }
  // With a 1000-byte loader, a 500-byte presetup archive and a 300-byte main archive, the ranges
  // are 1000 to 1499 and 1500 to 1799, and the record starts at 1800.
  info.SetPresetupStart(Position(exe.Get()));
  if (!AppendFile(exe.Get(), presetupPath)) {
    throw IEInstall(kLoadOntoMessage, {presetupPath, setupExePath});
  }
  info.SetPresetupLast(Position(exe.Get()) - 1);
  // A missing main archive is no error; its two offsets keep the zeros WithMarker left.
  if (Exists(mainPath)) {
    info.SetMainStart(Position(exe.Get()));
    if (!AppendFile(exe.Get(), mainPath)) {
      throw IEInstall(kLoadOntoMessage, {mainPath, setupExePath});
    }
    info.SetMainLast(Position(exe.Get()) - 1);
  }
  // A setup.exe without its record would quietly run as a separate-files distribution.
  if (!WriteAll(exe.Get(), info.bytes.data(), kSelfExtractInfoSize)) {
    throw IEInstall(kAddInfoMessage, {setupExePath});
  }
}

void AppendNotSelfExtractInfo(const std::string& setupExePath) {
  const TSelfExtractInfo info = TSelfExtractInfo::WithMarker(kNotSelfExtractMarker);
  p::UniqueHandle exe = OpenShared(setupExePath, p::GENERIC_READ | p::GENERIC_WRITE);
  // The seek must come before the write, or the record would overwrite the start of the
  // executable.
  if (!exe || !p::SetFilePointerEx(exe.Get(), 0, nullptr, p::FILE_END) ||
      !WriteAll(exe.Get(), info.bytes.data(), kSelfExtractInfoSize)) {
    throw IEInstall(kAddInfoMessage, {setupExePath});
  }
}

}  // namespace vantrell
