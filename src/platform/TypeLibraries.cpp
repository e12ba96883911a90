// Type libraries: reading the header of a library file and registering it. See Com.h for the calls
// and docs/typelib.md for the format and the registry layout.
//
// The reader trusts nothing in the file: every offset is checked against the segment it points
// into and every segment against the file before a byte is read, so a damaged file answers an
// error code and never reads outside the image. Only the library's own header fields are read; the
// type descriptions are skipped.
#include "platform/Com.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Files.h"
#include "platform/RegistryStore.h"

namespace vantrell::platform {

namespace {

constexpr uint32_t kMsftMagic = 0x5446534Du;  // "MSFT"
constexpr size_t kHeaderSize = 0x54;
constexpr uint32_t kHelpDllFlag = 0x100;
constexpr size_t kSegmentCount = 15;
constexpr size_t kSegmentEntrySize = 16;
constexpr uint32_t kSegmentMarker = 0x0F;  // the fourth word of every directory entry
constexpr size_t kGuidEntrySize = 24;      // the GUID, its type reference and the hash chain
constexpr size_t kNameIntroSize = 12;      // type reference, hash chain, length (low byte)

// Header fields by byte offset.
enum HeaderField : size_t {
  kMagic = 0x00,
  kPosGuid = 0x08,
  kLcid = 0x0C,
  kVarFlags = 0x14,
  kVersion = 0x18,
  kFlags = 0x1C,
  kTypeInfoCount = 0x20,
  kHelpString = 0x24,
  kHelpContext = 0x2C,
  kNameOffset = 0x38,
  kHelpFile = 0x3C,
};

// Segments of the directory, in file order.
enum SegmentIndex : size_t {
  kTypeInfoSegment = 0,
  kImportInfoSegment = 1,
  kGuidSegment = 5,
  kNameSegment = 7,
  kStringSegment = 8,
};

struct Segment {
  size_t offset = 0;
  size_t length = 0;
};

class Reader {
 public:
  explicit Reader(std::string_view image) : image_(image) {}

  bool U32(size_t at, uint32_t* value) const {
    if (at > image_.size() || image_.size() - at < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(image_.data() + at);
    *value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return true;
  }
  bool I32(size_t at, int32_t* value) const {
    uint32_t v = 0;
    if (!U32(at, &v)) return false;
    *value = static_cast<int32_t>(v);
    return true;
  }
  bool U16(size_t at, uint16_t* value) const {
    if (at > image_.size() || image_.size() - at < 2) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(image_.data() + at);
    *value = static_cast<uint16_t>(p[0] | p[1] << 8);
    return true;
  }
  // A directory entry, checked to lie inside the file.
  bool ReadSegment(size_t directory, SegmentIndex index, Segment* segment) const {
    int32_t offset = 0, length = 0;
    if (!I32(directory + index * kSegmentEntrySize, &offset) ||
        !I32(directory + index * kSegmentEntrySize + 4, &length))
      return false;
    if (offset < 0 || length < 0) {
      *segment = Segment{};  // an absent table
      return offset == -1 || length == 0;
    }
    if (static_cast<size_t>(offset) > image_.size() ||
        image_.size() - static_cast<size_t>(offset) < static_cast<size_t>(length))
      return false;
    segment->offset = static_cast<size_t>(offset);
    segment->length = static_cast<size_t>(length);
    return true;
  }
  // `length` bytes at `at` inside the segment.
  bool Within(const Segment& segment, size_t at, size_t length) const {
    return at <= segment.length && segment.length - at >= length;
  }
  std::string_view Bytes(const Segment& segment, size_t at, size_t length) const {
    return image_.substr(segment.offset + at, length);
  }

 private:
  std::string_view image_;
};

// A string of the string table: a 16-bit length, then the characters. -1 is no string.
bool ReadTableString(const Reader& reader, const Segment& strings, int32_t offset,
                     std::string* text) {
  text->clear();
  if (offset == -1) return true;
  uint16_t length = 0;
  if (offset < 0 || !reader.Within(strings, static_cast<size_t>(offset), 2) ||
      !reader.U16(strings.offset + static_cast<size_t>(offset), &length))
    return false;
  if (static_cast<int16_t>(length) <= 0) return true;  // a negative length marks an empty string
  if (!reader.Within(strings, static_cast<size_t>(offset) + 2, length)) return false;
  *text = std::string(reader.Bytes(strings, static_cast<size_t>(offset) + 2, length));
  return true;
}

// A name of the name table: a 12-byte introduction whose third word's low byte is the length.
bool ReadTableName(const Reader& reader, const Segment& names, int32_t offset, std::string* text) {
  text->clear();
  if (offset == -1) return true;
  uint32_t lengthWord = 0;
  if (offset < 0 || !reader.Within(names, static_cast<size_t>(offset), kNameIntroSize) ||
      !reader.U32(names.offset + static_cast<size_t>(offset) + 8, &lengthWord))
    return false;
  const size_t length = lengthWord & 0xFF;
  if (!reader.Within(names, static_cast<size_t>(offset) + kNameIntroSize, length)) return false;
  *text = std::string(reader.Bytes(names, static_cast<size_t>(offset) + kNameIntroSize, length));
  return true;
}

// Registry keys closed on every path.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = 0;
};

// Creates `subKey` below `parent` and sets its default value.
bool WriteDefault(HKEY parent, const std::string& subKey, const std::string& text) {
  Key key;
  return RegCreateKeyEx(parent, subKey, KEY_ALL_ACCESS, key.Out()) == ERROR_SUCCESS &&
         RegSetValueEx(key.Get(), "", REG_SZ, text) == ERROR_SUCCESS;
}

const char* SysKindKeyName(SYSKIND kind) {
  switch (kind) {
    case SYS_WIN16: return "win16";
    case SYS_MAC: return "mac";
    case SYS_WIN64: return "win64";
    case SYS_WIN32: break;
  }
  return "win32";
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
  return text;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

HRESULT ITypeLib::GetLibAttr(TLIBATTR** attr) {
  if (!attr) return E_INVALIDARG;
  *attr = &attributes;
  ++attrOut_;
  return S_OK;
}

void ITypeLib::ReleaseTLibAttr(TLIBATTR* attr) {
  if (attr == &attributes && attrOut_ > 0) --attrOut_;
}

HRESULT ITypeLib::GetDocumentation(int32_t index, std::string* nameOut, std::string* docOut,
                                   DWORD* contextOut, std::string* helpFileOut) const {
  if (index != -1) return TYPE_E_ELEMENTNOTFOUND;
  if (nameOut) *nameOut = name;
  if (docOut) *docOut = docString;
  if (contextOut) *contextOut = helpContext;
  if (helpFileOut) *helpFileOut = helpFile;
  return S_OK;
}

HRESULT ParseTypeLib(std::string_view image, ITypeLib* typeLib) {
  if (!typeLib) return E_INVALIDARG;
  const Reader reader(image);
  uint32_t magic = 0;
  if (!reader.U32(kMagic, &magic)) return TYPE_E_UNSUPFORMAT;
  // The compact "SLTG" format of older tools is not read: it answers as any other file would.
  if (magic != kMsftMagic) return TYPE_E_UNSUPFORMAT;
  if (image.size() < kHeaderSize) return TYPE_E_INVDATAREAD;

  int32_t posGuid = 0, helpString = 0, nameOffset = 0, helpFile = 0;
  uint32_t lcid = 0, varFlags = 0, version = 0, flags = 0, typeInfos = 0, helpContext = 0;
  reader.I32(kPosGuid, &posGuid);
  reader.U32(kLcid, &lcid);
  reader.U32(kVarFlags, &varFlags);
  reader.U32(kVersion, &version);
  reader.U32(kFlags, &flags);
  reader.U32(kTypeInfoCount, &typeInfos);
  reader.I32(kHelpString, &helpString);
  reader.U32(kHelpContext, &helpContext);
  reader.I32(kNameOffset, &nameOffset);
  reader.I32(kHelpFile, &helpFile);

  // After the header: the help DLL's string offset when flagged, one offset per type description,
  // then the segment directory.
  const bool hasHelpDll = (varFlags & kHelpDllFlag) != 0;
  const uint64_t directory = kHeaderSize + (hasHelpDll ? 4u : 0u) + uint64_t{typeInfos} * 4;
  if (directory + kSegmentCount * kSegmentEntrySize > image.size()) return TYPE_E_INVDATAREAD;
  const size_t dir = static_cast<size_t>(directory);
  uint32_t marker0 = 0, marker1 = 0;
  reader.U32(dir + kTypeInfoSegment * kSegmentEntrySize + 12, &marker0);
  reader.U32(dir + kImportInfoSegment * kSegmentEntrySize + 12, &marker1);
  if (marker0 != kSegmentMarker || marker1 != kSegmentMarker) return TYPE_E_INVDATAREAD;

  Segment guids, names, strings;
  if (!reader.ReadSegment(dir, kGuidSegment, &guids) ||
      !reader.ReadSegment(dir, kNameSegment, &names) ||
      !reader.ReadSegment(dir, kStringSegment, &strings))
    return TYPE_E_INVDATAREAD;

  ITypeLib result;
  if (posGuid != -1) {
    if (posGuid < 0 || !reader.Within(guids, static_cast<size_t>(posGuid), kGuidEntrySize))
      return TYPE_E_INVDATAREAD;
    uint8_t bytes[16];
    std::memcpy(bytes, reader.Bytes(guids, static_cast<size_t>(posGuid), 16).data(), 16);
    result.attributes.guid = GUIDFromBytes(bytes);
  }
  result.attributes.lcid = lcid;
  result.attributes.syskind = static_cast<SYSKIND>(varFlags & 0x0F);
  if (result.attributes.syskind > SYS_WIN64) return TYPE_E_INVDATAREAD;
  result.attributes.wMajorVerNum = static_cast<uint16_t>(version & 0xFFFF);
  result.attributes.wMinorVerNum = static_cast<uint16_t>(version >> 16);
  result.attributes.wLibFlags = static_cast<uint16_t>((flags & 0xFFFF) | LIBFLAG_FHASDISKIMAGE);
  result.helpContext = helpContext;
  if (!ReadTableName(reader, names, nameOffset, &result.name) ||
      !ReadTableString(reader, strings, helpString, &result.docString) ||
      !ReadTableString(reader, strings, helpFile, &result.helpFile))
    return TYPE_E_INVDATAREAD;
  if (hasHelpDll) {
    int32_t helpDll = 0;
    reader.I32(kHeaderSize, &helpDll);
    if (!ReadTableString(reader, strings, helpDll, &result.helpStringDll)) return TYPE_E_INVDATAREAD;
  }
  *typeLib = result;
  return S_OK;
}

HRESULT LoadTypeLib(const std::string& fileName, ITypeLib* typeLib) {
  if (!typeLib) return E_INVALIDARG;
  std::string image;
  {
    UniqueHandle file(CreateFile(fileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    if (!file) return TYPE_E_CANTLOADLIBRARY;
    for (;;) {
      char buffer[16384];
      DWORD got = 0;
      if (!ReadFile(file.Get(), buffer, sizeof buffer, &got)) return TYPE_E_IOERROR;
      if (got == 0) break;
      image.append(buffer, got);
    }
  }
  return ParseTypeLib(image, typeLib);
}

HRESULT RegisterTypeLib(const ITypeLib& typeLib, const std::string& fullPath,
                        const std::string* helpDir) {
  if (fullPath.empty()) return E_INVALIDARG;
  const TLIBATTR& attr = typeLib.attributes;
  const std::string versionKey = "TypeLib\\" + StringFromGUID(attr.guid) + "\\" +
                                 Hex(attr.wMajorVerNum) + "." + Hex(attr.wMinorVerNum);
  Key version;
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, versionKey, KEY_ALL_ACCESS, version.Out()) !=
      ERROR_SUCCESS)
    return TYPE_E_REGISTRYACCESS;
  const std::string description = typeLib.docString.empty() ? typeLib.name : typeLib.docString;
  const std::string flags =
      std::to_string(attr.wLibFlags & ~static_cast<unsigned>(LIBFLAG_FHASDISKIMAGE));
  const std::string help = helpDir ? *helpDir : DirectoryOf(typeLib.helpFile);
  const bool written =
      RegSetValueEx(version.Get(), "", REG_SZ, description) == ERROR_SUCCESS &&
      WriteDefault(version.Get(), Hex(attr.lcid) + "\\" + SysKindKeyName(attr.syskind), fullPath) &&
      WriteDefault(version.Get(), "FLAGS", flags) && WriteDefault(version.Get(), "HELPDIR", help);
  return written ? S_OK : TYPE_E_REGISTRYACCESS;
}

}  // namespace vantrell::platform
