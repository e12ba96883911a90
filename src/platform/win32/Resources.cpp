// The running module's own resources on Windows, read through the system's resource calls.
#include "platform/Resources.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/WindowsApi.h"

namespace vantrell::platform {

namespace {

bool ModuleResourceBytes(uint16_t type, std::string_view name, std::string& data) {
  const std::string text(name);
  const HMODULE module = ::GetModuleHandleA(nullptr);
  const HRSRC found = ::FindResourceA(module, text.c_str(), MAKEINTRESOURCEA(type));
  if (!found) return false;
  const HGLOBAL loaded = ::LoadResource(module, found);
  const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
  if (!bytes) return false;
  data.assign(static_cast<const char*>(bytes), ::SizeofResource(module, found));
  return true;
}

// A bitmap resource is the file without its 14-byte file header; the header is put back, with
// the pixels' offset after the info header and the colour table.
std::string BitmapFile(const std::string& dib) {
  BITMAPINFOHEADER info{};
  std::memcpy(&info, dib.data(), std::min(dib.size(), sizeof info));
  uint32_t colours = info.biClrUsed;
  if (colours == 0 && info.biBitCount <= 8) colours = 1u << info.biBitCount;
  const uint32_t pixels =
      14 + info.biSize + colours * 4 + (info.biCompression == BI_BITFIELDS ? 12 : 0);
  std::string file(14, '\0');
  file[0] = 'B';
  file[1] = 'M';
  const uint32_t size = static_cast<uint32_t>(14 + dib.size());
  std::memcpy(&file[2], &size, 4);
  std::memcpy(&file[10], &pixels, 4);
  return file + dib;
}

}  // namespace

bool LoadModuleResource(ResourceType type, std::string_view name, std::string& data) {
  std::string bytes;
  switch (type) {
    case ResourceType::Bitmap:
      if (!ModuleResourceBytes(2, name, bytes) || bytes.size() < sizeof(BITMAPINFOHEADER))
        return false;
      data = BitmapFile(bytes);
      return true;
    case ResourceType::Data:
    case ResourceType::Version:
      if (!ModuleResourceBytes(static_cast<uint16_t>(type), name, bytes)) return false;
      data = std::move(bytes);
      return true;
    case ResourceType::Icon:
      break;
  }
  // An icon is a group over separate images in a PE file; no caller of this back end reads one.
  ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return false;
}

}  // namespace vantrell::platform
