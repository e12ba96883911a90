// The resource queries on files of the machine: the image is read through the layer's file calls
// piece by piece, so a large setup program with archives appended is never read whole.
#include <algorithm>

#include "platform/Files.h"
#include "platform/Resources.h"

namespace vantrell::platform {

namespace {

class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::string& fileName)
      : file_(
            CreateFile(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING)) {
    if (file_ && !GetFileSizeEx(file_.Get(), &size_)) {
      const DWORD code = GetLastError();
      file_.Reset();
      SetLastError(code);
    }
  }

  bool Open() const { return file_.Valid(); }
  uint64_t Size() const override { return static_cast<uint64_t>(size_); }

  bool Read(uint64_t offset, size_t length, std::string& out) const override {
    // The bound comes first: lengths from a damaged image must not size the buffer.
    if (offset > Size() || length > Size() - offset) return false;
    if (!SetFilePointerEx(file_.Get(), static_cast<int64_t>(offset), nullptr, FILE_BEGIN))
      return Failed(GetLastError());
    std::string buffer(length, '\0');
    size_t done = 0;
    while (done < length) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 20));
      DWORD got = 0;
      if (!ReadFile(file_.Get(), buffer.data() + done, chunk, &got)) return Failed(GetLastError());
      // Short of the size the file had when it was opened: it was cut meanwhile.
      if (got == 0) return Failed(ERROR_HANDLE_EOF);
      done += got;
    }
    out = std::move(buffer);
    return true;
  }

  // The error of the first read the file refused, 0 when none did: a resource that could not be
  // read is not a resource that is missing.
  DWORD ReadError() const { return readError_; }

 private:
  bool Failed(DWORD code) const {
    if (readError_ == 0) readError_ = code != 0 ? code : ERROR_READ_FAULT;
    return false;
  }

  UniqueHandle file_;
  int64_t size_ = 0;
  mutable DWORD readError_ = 0;
};

}  // namespace

uint32_t GetFileVersionInfoSize(const std::string& fileName) {
  FileSource file(fileName);
  if (!file.Open()) return 0;
  std::string block;
  if (!ReadImageVersionBlock(file, block) || block.empty() || block.size() > 0xFFFFFFFFu) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<uint32_t>(block.size());
}

bool GetFileVersionInfo(const std::string& fileName, uint32_t size, std::string& data) {
  FileSource file(fileName);
  if (!file.Open()) return false;
  std::string block;
  if (!ReadImageVersionBlock(file, block)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  if (block.size() > size) block.resize(size);
  data = std::move(block);
  SetLastError(ERROR_SUCCESS);
  return true;
}

std::vector<ResourceEntry> ListFileResources(const std::string& fileName) {
  FileSource file(fileName);
  if (!file.Open()) return {};
  return ListImageResources(file);
}

bool ReadFileResource(const std::string& fileName, ResourceType type, std::string_view name,
                      std::string& data) {
  FileSource file(fileName);
  if (!file.Open()) return false;
  if (!ReadTypedResource(file, type, name, data)) {
    SetLastError(file.ReadError() != 0 ? file.ReadError() : ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool LoadModuleResource(ResourceType type, std::string_view name, std::string& data) {
  return ReadFileResource(GetModuleFileName(), type, name, data);
}

}  // namespace vantrell::platform
