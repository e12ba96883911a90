#include "loader/PresetupExtraction.h"

#include <cctype>

#include "framework/Exception.h"
#include "framework/Format.h"
#include "loader/PresetupReader.h"
#include "platform/DateTime.h"
#include "platform/Interrupt.h"
#include "platform/Paths.h"

namespace vantrell {

namespace p = platform;

namespace {

const char kNoTempDirMessage[] = "LOADER: Could not find the temporary directory on this computer";

std::string CannotOpen(const std::string& path) {
  return "The file " + path + " could not be opened for reading";
}

bool FileExists(const std::string& path) {
  const p::DWORD a = p::GetFileAttributes(path);
  return a != p::INVALID_FILE_ATTRIBUTES && (a & p::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

p::UniqueHandle OpenForReading(const std::string& path) {
  p::UniqueHandle h(p::CreateFile(path, p::GENERIC_READ, p::FILE_SHARE_READ | p::FILE_SHARE_WRITE,
                                  p::OPEN_EXISTING));
  if (!h) throw Exception(CannotOpen(path));
  return h;
}

class HandleSource : public PresetupSource {
 public:
  explicit HandleSource(p::HANDLE h) : h_(h) {}
  bool Seek(int64_t position) override {
    if (position < 0) return false;
    int64_t now = 0;
    if (!p::SetFilePointerEx(h_, position, &now, p::FILE_BEGIN)) return false;
    pos_ = now;
    return true;
  }
  int64_t Position() override { return pos_; }
  int32_t Read(void* buffer, int32_t count) override {
    p::DWORD got = 0;
    if (!p::ReadFile(h_, buffer, static_cast<p::DWORD>(count), &got)) return -1;
    pos_ += got;
    return static_cast<int32_t>(got);
  }

 private:
  p::HANDLE h_;
  int64_t pos_ = 0;
};

class HandleTarget : public MemberTarget {
 public:
  explicit HandleTarget(p::HANDLE h) : h_(h) {}
  int32_t Write(const void* buffer, int32_t count) override {
    p::DWORD done = 0;
    p::WriteFile(h_, buffer, static_cast<p::DWORD>(count), &done);
    return static_cast<int32_t>(done);
  }

 private:
  p::HANDLE h_;
};

// The member's date as the file system keeps it: through the DOS stamp, as file dates always
// went. A date the stamp cannot hold leaves the file's own date; the result is not checked.
void SetMemberDate(p::HANDLE h, double fileDate) {
  const int32_t stamp = p::DateTimeToFileDate(fileDate);
  if (stamp == -1) return;
  p::FILETIME local, utc;
  if (!p::DosDateTimeToFileTime(static_cast<uint16_t>(static_cast<uint32_t>(stamp) >> 16),
                                static_cast<uint16_t>(stamp & 0xFFFF), &local) ||
      !p::LocalFileTimeToFileTime(local, &utc)) {
    return;
  }
  p::SetFileTime(h, nullptr, nullptr, &utc);
}

}  // namespace

void RaiseIfInterrupted() {
  if (p::TakeInterrupt()) throw Exception(kLoaderInterruptedMessage);
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

TSelfExtractInfo ReadSelfExtractTrailer(const std::string& exePath) {
  TSelfExtractInfo info;
  if (!FileExists(exePath)) throw Exception("LOADER: Could not find the executable, " + exePath);
  p::UniqueHandle h = OpenForReading(exePath);
  int64_t size = 0;
  if (!p::SetFilePointerEx(h.Get(), 0, &size, p::FILE_END) || size < kSelfExtractInfoSize ||
      !p::SetFilePointerEx(h.Get(), size - kSelfExtractInfoSize, nullptr, p::FILE_BEGIN)) {
    return info;
  }
  uint8_t bytes[kSelfExtractInfoSize];
  p::DWORD got = 0, total = 0;
  while (total < sizeof bytes && p::ReadFile(h.Get(), bytes + total, sizeof bytes - total, &got) &&
         got > 0) {
    total += got;
  }
  if (total == sizeof bytes) info = TSelfExtractInfo::FromBytes(bytes);
  return info;
}

PresetupArchive OpenPresetupArchive(const TSelfExtractInfo& trailer, const std::string& exePath) {
  PresetupArchive a;
  a.selfExtracting = IsSelfExtracting(trailer);
  if (a.selfExtracting) {
    a.path = exePath;
    if (!FileExists(a.path)) throw Exception("LOADER: Could not open the file, " + a.path);
    a.base = trailer.PresetupStart();
  } else {
    const size_t cut = exePath.find_last_of("\\:");
    const std::string dir = cut == std::string::npos ? std::string() : exePath.substr(0, cut + 1);
    a.path = JoinFolder(dir, "setup.1");
    if (!FileExists(a.path)) {
      std::string shown = dir;
      if (!shown.empty() && shown.back() == '\\') shown.pop_back();
      throw Exception(
          "LOADER: Setup.1 must be in the same directory as the the loader program. Directory is " +
          shown);
    }
    a.base = 0;
  }
  a.file = OpenForReading(a.path);
  return a;
}

TempFolder CreateTempFolder() {
  TempFolder t;
  const std::string tempDir = p::GetTempPath();
  if (tempDir.empty()) throw Exception(kNoTempDirMessage);
  // The system makes the name unique by creating the file; the folder takes over its name.
  if (p::GetTempFileName(tempDir, kLoaderTempPrefix, 0, &t.reservedName) == 0) {
    t.reservedName.clear();
  } else {
    p::DeleteFile(t.reservedName);
  }
  const size_t start = archive_layout::FileNameStart(t.reservedName);
  const size_t dot = t.reservedName.find_last_of('.');
  t.folder =
      dot != std::string::npos && dot >= start ? t.reservedName.substr(0, dot) : t.reservedName;
  if (t.folder.find_first_not_of(" ") == std::string::npos) throw Exception(kNoTempDirMessage);
  if (!p::CreateDirectory(t.folder)) t.folder = tempDir;
  return t;
}

void CheckFreeSpace(const std::string& folder) {
  if (folder.empty()) return;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(folder[0])));
  if (letter < 'A' || letter > 'Z') return;  // a network path: nothing to ask
  uint64_t freeToCaller = 0;
  if (!p::GetDiskFreeSpaceEx(std::string(1, letter) + ":\\", &freeToCaller, nullptr, nullptr)) {
    return;  // not known
  }
  if (freeToCaller < static_cast<uint64_t>(kLoaderFreeSpaceNeeded)) {
    throw Exception(Format(
        "You should have at least %d bytes free on the disk where your temporary directory, %s, "
        "is located. Please clear off some space and then run the install again",
        {kLoaderFreeSpaceNeeded, folder}));
  }
}

std::vector<archive_layout::MemberHeader> ReadPresetupHeaders(PresetupArchive& archive) {
  HandleSource src(archive.file.Get());
  return ReadArchiveHeaders(src, archive.base);
}

std::string ExtractPresetupFiles(PresetupArchive& archive, const std::string& folder,
                                 const std::vector<archive_layout::MemberHeader>& headers,
                                 LoaderProgress& progress) {
  progress.SetBytesWritten(0);
  progress.SetBytesTotal(SumFileSizes(headers));
  HandleSource src(archive.file.Get());
  for (const auto& h : headers) {
    RaiseIfInterrupted();
    const std::string target = JoinFolder(folder, MemberTargetName(h));
    p::UniqueHandle out(
        p::CreateFile(target, p::GENERIC_READ | p::GENERIC_WRITE, 0, p::CREATE_ALWAYS));
    if (!out) throw Exception("LOADER: Could not create the following file, " + target);
    HandleTarget sink(out.Get());
    InflateMember(src, archive.base, h, sink, target,
                  [&](int32_t n) {
                    progress.UpdateProgress(n);
                    RaiseIfInterrupted();
                  });
    SetMemberDate(out.Get(), h.FileDate);
  }
  const std::string exe = JoinFolder(folder, MemberTargetName(headers.front()));
  if (!FileExists(exe)) {
    throw Exception(Format(
        "LOADER: Cannot find the installation executable file in the temporary directory: %s",
        {exe}));
  }
  return exe;
}

}  // namespace vantrell
