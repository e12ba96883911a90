/*
 * Moves bytes between callers and two kinds of storage, a growing memory buffer and a file handle,
 * through one stream interface. The general helpers are built on the virtual Read, Write and Seek,
 * so they work alike on both kinds. Read and Write may transfer less than asked and return the
 * count, while ReadBuffer and WriteBuffer turn a shortfall into an exception. Every transfer
 * starts at the current position and advances it, so loading code rewinds its source first.
 */
#include "framework/Streams.h"

#include <algorithm>
#include <cstring>

namespace vantrell {

// Finds the size by seeking to the end, then goes back, so the caller's position survives. A
// stream that can't seek to its end needs its own override.
int64_t TStream::Size() {
  const int64_t here = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(here, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {
  throw EStreamError(Format("A %s cannot change its size", {ClassName()}));
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  // A zero count returns before the virtual call, so an empty transfer succeeds even at the end of
  // the stream.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// Asking for more than is left gives a shorter string, not an error: with 3 bytes remaining,
// ReadString(10) returns 3 characters. A negative count allocates nothing.
std::string TStream::ReadString(int32_t count) {
  std::string out(static_cast<size_t>(std::max(count, 0)), '\0');
  out.resize(static_cast<size_t>(Read(out.data(), count)));
  return out;
}

std::string TStream::ReadRest() {
  std::string out;
  char buffer[8192];
  for (;;) {
    const int32_t n = Read(buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  // The loop ends alike at the end of the data and on a failed read. Only this check tells them
  // apart and keeps a partial result from being returned.
  if (ReadFailed()) throw EReadError(ReadFailure());
  return out;
}

std::string TStream::ReadFailure() const { return "Stream read error"; }

std::string TFileStream::ReadFailure() const {
  return Format("Cannot read file %s. %s", {fileName_, platform::SysErrorMessage(readError_)});
}

// A count of zero means the whole source from its beginning, whatever its position; any other
// count starts where the source stands. Copying 20000 bytes takes chunks of 8192, 8192 and 3616.
// If the source runs out, ReadBuffer raises, and chunks already written stay in this stream.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  char buffer[8192];
  int64_t left = count;
  while (left > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(left, sizeof buffer));
    source.ReadBuffer(buffer, n);
    WriteBuffer(buffer, n);
    left -= n;
  }
  return count;
}

// ---- TMemoryStream --------------------------------------------------------------------------

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || position_ >= Size()) return 0;
  const auto n = static_cast<int32_t>(std::min<int64_t>(count, Size() - position_));
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const auto end = static_cast<size_t>(position_) + static_cast<size_t>(count);
  // Grows only when the write passes the end; otherwise it overwrites in place. With 4 bytes
  // stored and position 6, writing 3 gives size 9, with bytes 4 and 5 zero.
  if (end > data_.size()) data_.resize(end, '\0');
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == soCurrent) base = position_;
  if (origin == soEnd) base = Size();
  // Checked before position_ is assigned, so a rejected seek leaves the position as it was.
  if (base + offset < 0) throw EStreamError("Seek before the start of the stream");
  // Seeking past the end is allowed; a later write fills the gap with zero bytes.
  position_ = base + offset;
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("A stream cannot have a negative size");
  data_.resize(static_cast<size_t>(size), '\0');
  // Shrinking pulls the position back to the new end: at position 8, SetSize(5) leaves it at 5.
  // Growing leaves it alone.
  position_ = std::min(position_, size);
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  // Read into a local first, so that a failing source raises before the old contents are replaced.
  std::string data = stream.ReadRest();
  data_ = std::move(data);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& stream) const {
  stream.WriteBuffer(data_.data(), static_cast<int32_t>(data_.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

// ---- TFileStream ----------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : fileName_(fileName) {
  using namespace platform;
  // Compared as a whole value before the masks below take the mode apart. Creating empties an
  // existing file, and the handle can also read.
  if (mode == fmCreate) {
    handle_.Reset(
        CreateFile(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS));
    if (!handle_)
      throw EFCreateError(
          Format("Cannot create file %s. %s", {fileName, SysErrorMessage(GetLastError())}));
    return;
  }
  DWORD access = GENERIC_READ;
  if ((mode & 3) == fmOpenWrite) access = GENERIC_WRITE;
  if ((mode & 3) == fmOpenReadWrite) access = GENERIC_READ | GENERIC_WRITE;
  DWORD share = 0;
  // The mode names what others are denied, while the system call takes what they are allowed, so
  // denying writes becomes sharing reads. A mode without a listed share value gives exclusive
  // access.
  switch (mode & 0xF0) {
    case fmShareDenyWrite:
      share = FILE_SHARE_READ;
      break;
    case fmShareDenyRead:
      share = FILE_SHARE_WRITE;
      break;
    case fmShareDenyNone:
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    default:
      share = 0;
  }
  handle_.Reset(CreateFile(fileName, access, share, OPEN_EXISTING));
  if (!handle_)
    throw EFOpenError(
        Format("Cannot open file %s. %s", {fileName, SysErrorMessage(GetLastError())}));
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  platform::DWORD read = 0;
  // A failed read answers what it got, as a short read; callers that read to the end ask
  // ReadFailed so that a part of the file is never taken for all of it.
  if (!platform::ReadFile(handle_.Get(), buffer, static_cast<platform::DWORD>(count), &read)) {
    // Saved at once because later system calls can replace the thread's last error; ReadFailure
    // builds its message from this copy. A later successful read doesn't clear the flag.
    readError_ = platform::GetLastError();
    readFailed_ = true;
  }
  return static_cast<int32_t>(read);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  platform::DWORD written = 0;
  // A full disk writes what fits: the count says how much, WriteBuffer turns it into an error.
  platform::WriteFile(handle_.Get(), buffer, static_cast<platform::DWORD>(count), &written);
  return static_cast<int32_t>(written);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t position = 0;
  const platform::DWORD method = origin == soBeginning ? platform::FILE_BEGIN
                                 : origin == soCurrent ? platform::FILE_CURRENT
                                                       : platform::FILE_END;
  if (!platform::SetFilePointerEx(handle_.Get(), offset, &position, method))
    throw EStreamError(Format("Cannot seek in file %s. %s",
                              {fileName_, platform::SysErrorMessage(platform::GetLastError())}));
  return position;
}

int64_t TFileStream::Size() {
  int64_t size = 0;
  if (!platform::GetFileSizeEx(handle_.Get(), &size))
    throw EStreamError(Format("Cannot get the size of file %s. %s",
                              {fileName_, platform::SysErrorMessage(platform::GetLastError())}));
  return size;
}

void TFileStream::SetSize(int64_t size) {
  const int64_t here = Position();
  // SetEndOfFile cuts or extends the file at its current pointer, so the pointer must move to the
  // new size first.
  Seek(size, soBeginning);
  if (!platform::SetEndOfFile(handle_.Get()))
    throw EStreamError(Format("Cannot change the size of file %s. %s",
                              {fileName_, platform::SysErrorMessage(platform::GetLastError())}));
  // Returns to the earlier position, or to the new end if that position was cut off: from 100,
  // SetSize(40) ends at 40.
  Seek(std::min(here, size), soBeginning);
}

}  // namespace vantrell
