// Streams: the byte-stream base, memory streams and file streams over the machine's files.
//
// Read and Write move up to `count` bytes and answer how many they moved (a short count at the
// end of a stream or on a full disk); ReadBuffer and WriteBuffer insist on the whole count and
// raise EReadError "Stream read error" / EWriteError "Stream write error" otherwise. A read that
// fails (not at the end of the file) also answers a short count, and the stream remembers it in
// ReadFailed; ReadRest (and so every load from a file) then raises EReadError "Cannot read file
// %s. <reason>". Positions and sizes are 64-bit.
#pragma once

#include <cstdint>
#include <string>

#include "framework/Classes.h"
#include "framework/FrameworkErrors.h"
#include "platform/Files.h"

namespace vantrell {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
  VANTRELL_CLASS(TStream, TObject)
 public:
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Moves the position and answers the new one. Raises EStreamError for a position before 0.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  virtual int64_t Size();
  // Cuts or extends the stream; the base raises EStreamError (the stream cannot be resized).
  virtual void SetSize(int64_t size);

  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  void WriteString(const std::string& bytes) {
    WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  // Reads up to `count` bytes (fewer at the end of the stream).
  std::string ReadString(int32_t count);
  // Everything from the position to the end. Raises EReadError when a read failed on the way.
  std::string ReadRest();
  // Whether a read of this stream has failed (rather than met the end).
  virtual bool ReadFailed() const { return false; }
  // Copies `count` bytes from `source` (its whole content from the start when count is 0) and
  // answers the number copied. Raises EReadError when the source runs short and EWriteError when
  // this stream takes fewer bytes than given.
  int64_t CopyFrom(TStream& source, int64_t count);

 protected:
  virtual std::string ReadFailure() const;
};

// A stream over a growable block of memory.
class TMemoryStream : public TStream {
  VANTRELL_CLASS(TMemoryStream, TStream)
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string data) : data_(std::move(data)) {}

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  const char* Memory() const { return data_.data(); }
  const std::string& DataString() const { return data_; }
  void Clear();
  // Replaces the content with the whole of `stream` (from its start) / of the file; position 0.
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& stream) const;
  void SaveToFile(const std::string& fileName) const;

 private:
  std::string data_;
  int64_t position_ = 0;
};

// A memory stream made from, and read back as, a byte string.
class TStringStream : public TMemoryStream {
  VANTRELL_CLASS(TStringStream, TMemoryStream)
 public:
  explicit TStringStream(std::string data = {}) : TMemoryStream(std::move(data)) {}
};

// File stream modes: fmCreate, or one open mode combined with one share mode.
inline constexpr uint16_t fmCreate = 0xFFFF;  // create (or truncate), read and write, deny write
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;  // as fmShareExclusive
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

// A stream over a file of the machine; the file is closed when the stream is destroyed.
class TFileStream : public TStream {
  VANTRELL_CLASS(TFileStream, TStream)
 public:
  // Raises EFCreateError "Cannot create file %s. <reason>" (fmCreate) or EFOpenError "Cannot open
  // file %s. <reason>" with the machine's text for the Windows error; nothing stays open.
  TFileStream(const std::string& fileName, uint16_t mode);
  // A stream over `handle`, a file of the machine already open (as `fileName`).
  TFileStream(const std::string& fileName, platform::UniqueHandle handle)
      : fileName_(fileName), handle_(std::move(handle)) {}
  ~TFileStream() override = default;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  // Raises EStreamError when the file cannot be cut or extended (full disk).
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return fileName_; }
  platform::HANDLE Handle() const { return handle_.Get(); }
  bool ReadFailed() const override { return readFailed_; }

 protected:
  std::string ReadFailure() const override;

 private:
  std::string fileName_;
  bool readFailed_ = false;
  platform::DWORD readError_ = 0;
  platform::UniqueHandle handle_;
};

}  // namespace vantrell
