#include "loader/PresetupExtraction.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <functional>
#include <set>

#include "framework/Exception.h"
#include "framework/Format.h"
#include "loader/PresetupReader.h"
#include "platform/DateTime.h"
#include "platform/Interrupt.h"
#include "platform/Paths.h"
#include "system/OrderedJobs.h"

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

namespace {

// Creates the member's target (raising the loader's message when it cannot), inflates the member
// into it from `source` and dates it; `onWritten` is told of every write.
void ExtractMember(PresetupSource& source, int64_t base, const archive_layout::MemberHeader& h,
                   const std::string& target, const std::function<void(int32_t)>& onWritten) {
  p::UniqueHandle out(p::CreateFile(target, p::GENERIC_READ | p::GENERIC_WRITE, 0, p::CREATE_ALWAYS));
  if (!out) throw Exception("LOADER: Could not create the following file, " + target);
  HandleTarget sink(out.Get());
  InflateMember(source, base, h, sink, target, onWritten);
  SetMemberDate(out.Get(), h.FileDate);
}

// True when no two members land on one target: then each can be inflated on a thread of its
// own, while of two members of one name only a run in table order leaves the later one.
bool TargetsOfTheirOwn(const std::vector<archive_layout::MemberHeader>& headers) {
  std::set<std::string> seen;
  for (const auto& h : headers) {
    std::string key = MemberTargetName(h);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!seen.insert(key).second) return false;
  }
  return true;
}

void ExtractOneByOne(PresetupArchive& archive, const std::string& folder,
                     const std::vector<archive_layout::MemberHeader>& headers,
                     LoaderProgress& progress) {
  HandleSource src(archive.file.Get());
  for (const auto& h : headers) {
    RaiseIfInterrupted();
    ExtractMember(src, archive.base, h, JoinFolder(folder, MemberTargetName(h)), [&](int32_t n) {
      progress.UpdateProgress(n);
      RaiseIfInterrupted();
    });
  }
}

// The members inflated on `threads` threads, each reading the archive through a handle of its
// own, leaving what ExtractOneByOne leaves: a member that fails (or the interrupt) ends the
// extraction with its message, the members before it complete, it as far as it got, and the
// files the threads had begun for members behind it removed, as the one-by-one run never made
// them. The progress bar is moved on this thread only, by what the threads wrote meanwhile.
void ExtractOnThreads(PresetupArchive& archive, const std::string& folder,
                      const std::vector<archive_layout::MemberHeader>& headers,
                      LoaderProgress& progress, unsigned threads) {
  std::vector<p::UniqueHandle> sources(threads);
  std::vector<char> made(headers.size(), 0);
  std::atomic<int64_t> written{0};
  int64_t shown = 0;
  auto showProgress = [&] {
    const int64_t now = written.load();
    if (now > shown) progress.UpdateProgress(static_cast<int32_t>(now - shown));
    shown = now;
  };
  std::vector<int64_t> sizes;
  for (const auto& h : headers) sizes.push_back(h.FileSize);
  const std::vector<size_t> order = TOrderedJobs::LargestFirst(sizes);
  const TOrderedJobs::Outcome outcome = TOrderedJobs::Run(
      headers.size(), threads,
      [&](size_t i, unsigned w) {
        if (!sources[w]) sources[w] = OpenForReading(archive.path);
        HandleSource src(sources[w].Get());
        made[i] = 1;
        ExtractMember(src, archive.base, headers[i], JoinFolder(folder, MemberTargetName(headers[i])),
                      [&](int32_t n) {
                        written += n;
                        if (TOrderedJobs::ShouldStop(i)) throw TOrderedJobs::Stopped();
                      });
      },
      [&] {
        showProgress();
        return !p::TakeInterrupt();
      },
      &order);
  sources.clear();
  showProgress();
  for (size_t i = outcome.firstUnfinished + 1; i < headers.size(); ++i)
    if (made[i]) p::DeleteFile(JoinFolder(folder, MemberTargetName(headers[i])));
  if (outcome.error) std::rethrow_exception(outcome.error);
  if (outcome.stopped) throw Exception(kLoaderInterruptedMessage);
}

}  // namespace

std::string ExtractPresetupFiles(PresetupArchive& archive, const std::string& folder,
                                 const std::vector<archive_layout::MemberHeader>& headers,
                                 LoaderProgress& progress, unsigned threads) {
  progress.SetBytesWritten(0);
  progress.SetBytesTotal(SumFileSizes(headers));
  if (threads > 1 && headers.size() > 1 && TargetsOfTheirOwn(headers)) {
    RaiseIfInterrupted();
    ExtractOnThreads(archive, folder, headers, progress,
                     static_cast<unsigned>(std::min<size_t>(threads, headers.size())));
  } else {
    ExtractOneByOne(archive, folder, headers, progress);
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
