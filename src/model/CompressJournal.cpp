#include "model/CompressJournal.h"

#include <cstring>

#include "platform/FileUtils.h"
#include "platform/Files.h"

namespace vantrell {

namespace {

using platform::UniqueHandle;

TCompressJournal* current = nullptr;

// Keys compare the full form of a path without regard to case, as the machine resolves paths.
std::string KeyOf(const std::string& path) {
  std::string key = platform::ExpandFileName(path);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

UniqueHandle OpenForWriting(const std::string& path) {
  return UniqueHandle(platform::CreateFile(path, platform::GENERIC_WRITE,
                                           platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                           platform::OPEN_EXISTING));
}

bool WriteAt(platform::HANDLE file, int64_t position, const void* data, uint32_t n) {
  platform::DWORD written = 0;
  return platform::SetFilePointerEx(file, position, nullptr, platform::FILE_BEGIN) &&
         platform::WriteFile(file, data, n, &written) && written == n;
}

// A member count larger than any archive of this size could hold: the engine's table reader
// refuses it as damage.
void MarkDamaged(const std::string& path) {
  UniqueHandle file = OpenForWriting(path);
  if (!file) return;
  uint8_t count[4];
  archive_layout::PutInt32(count, INT32_MAX);
  WriteAt(file.Get(), 0, count, sizeof count);
}

}  // namespace

TArchiveSnapshot TArchiveSnapshot::Take(const std::string& path) {
  TArchiveSnapshot s;
  s.path_ = path;
  const platform::DWORD attributes = platform::GetFileAttributes(path);
  if (attributes == platform::INVALID_FILE_ATTRIBUTES) {
    const platform::DWORD error = platform::GetLastError();
    // Only a file that is certainly not there may be treated as absent.
    s.known_ = error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND;
    return s;
  }
  s.existed_ = true;
  UniqueHandle file(platform::CreateFile(path, platform::GENERIC_READ,
                                         platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                         platform::OPEN_EXISTING));
  if (!file || !platform::GetFileSizeEx(file.Get(), &s.size_)) {
    // Unreadable now means the compression cannot append to it either; an undo then only has to
    // keep it from looking complete.
    s.size_ = -1;
    return s;
  }
  platform::DWORD read = 0;
  s.prefixRead_ = platform::ReadFile(file.Get(), s.prefix_.data(), archive_layout::kPrefixSize,
                                     &read) &&
                  read == static_cast<platform::DWORD>(archive_layout::kPrefixSize);
  return s;
}

void TArchiveSnapshot::Restore() const {
  if (!known_) {
    MarkDamaged(path_);
    return;
  }
  if (!existed_) {
    if (platform::DeleteFile(path_) || !platform::FileExists(path_)) return;
    MarkDamaged(path_);
    return;
  }
  UniqueHandle file = OpenForWriting(path_);
  const bool restored =
      file && size_ >= 0 &&
      platform::SetFilePointerEx(file.Get(), size_, nullptr, platform::FILE_BEGIN) &&
      platform::SetEndOfFile(file.Get()) &&
      (!prefixRead_ ||
       WriteAt(file.Get(), 0, prefix_.data(), static_cast<uint32_t>(prefix_.size())));
  file.Reset();
  if (!restored) MarkDamaged(path_);
}

TCompressJournal* TCompressJournal::Current() { return current; }

TCompressJournal::Entry* TCompressJournal::Find(const std::string& path) {
  const auto it = index_.find(KeyOf(path));
  return it == index_.end() ? nullptr : &entries_[it->second];
}

bool TCompressJournal::MoveAside(Entry& entry) {
  const std::string& path = entry.before.Path();
  std::string aside;
  if (platform::GetTempFileName(platform::ExtractFileDir(platform::ExpandFileName(path)), "vtb", 0,
                                &aside) == 0)
    return false;
  if (!platform::MoveFileEx(path, aside, platform::MOVEFILE_REPLACE_EXISTING)) {
    platform::DeleteFile(aside);
    return false;
  }
  entry.aside = aside;
  return true;
}

bool TCompressJournal::BeforeWrite(const std::string& path, bool append) {
  if (Find(path) != nullptr) return true;
  Entry entry{TArchiveSnapshot::Take(path), {}};
  if (!entry.before.Known()) return false;
  if (entry.before.Existed() && !append && !MoveAside(entry)) return false;
  Add(std::move(entry));
  return true;
}

bool TCompressJournal::Remove(const std::string& path) {
  if (path.empty()) return true;  // no file is named
  if (Find(path) != nullptr) {
    // Written earlier by this compression: what it wrote may go; the old state stays recorded.
    return !platform::FileExists(path) || platform::DeleteFile(path);
  }
  Entry entry{TArchiveSnapshot::Take(path), {}};
  if (!entry.before.Known()) return false;
  if (entry.before.Existed() && !MoveAside(entry)) return false;
  Add(std::move(entry));
  return true;
}

void TCompressJournal::Add(Entry entry) {
  index_.emplace(KeyOf(entry.before.Path()), entries_.size());
  entries_.push_back(std::move(entry));
}

void TCompressJournal::Commit() {
  for (const Entry& e : entries_)
    if (!e.aside.empty()) platform::DeleteFile(e.aside);
  entries_.clear();
  index_.clear();
}

void TCompressJournal::Undo() {
  // Latest first: the reverse of the order in which the compression changed things.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->aside.empty()) {
      it->before.Restore();
      continue;
    }
    if (!platform::MoveFileEx(it->aside, it->before.Path(), platform::MOVEFILE_REPLACE_EXISTING)) {
      // The old archive stays aside under its temporary name; what stands in its place must not
      // pass for a complete archive.
      if (!platform::DeleteFile(it->before.Path()) && platform::FileExists(it->before.Path()))
        MarkDamaged(it->before.Path());
    }
  }
  entries_.clear();
  index_.clear();
}

TCompressJournalScope::TCompressJournalScope() {
  if (current == nullptr) {
    current = new TCompressJournal();
    owner_ = true;
  }
  journal_ = current;
}

TCompressJournalScope::~TCompressJournalScope() {
  if (!owner_) return;
  if (!committed_) journal_->Undo();
  delete journal_;
  current = nullptr;
}

void TCompressJournalScope::Commit() {
  if (!owner_ || committed_) return;
  committed_ = true;
  journal_->Commit();
}

}  // namespace vantrell
