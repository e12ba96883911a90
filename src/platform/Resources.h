// Resources of executable files: version information and named resources (bitmaps, icons, data).
//
// Two kinds of image carry resources:
//  - PE files (32- and 64-bit Windows executables and libraries): the resource directory of the
//    image, with the real VS_VERSIONINFO block (type 16) in it.
//  - our own ELF executables: a section named ".vtrlres", written after linking by the resource
//    tool. It is found through the ELF section table, which the linker places inside the image, so
//    data appended to the file later (an archive, the 56-byte self-extract trailer) never hides it.
//    Its version information is a VS_VERSIONINFO block of the same layout as in a PE file, so one
//    reader serves both.
//
// Layout of the ".vtrlres" section (little-endian, offsets from the start of the section):
//   0   8  magic "VTRLRES" and a zero byte
//   8   4  layout version, 1
//   12  4  number of entries N
//   16  16*N entries: type (u16, the Windows resource type numbers below), name length (u16),
//          name offset (u32), data offset (u32), data size (u32)
//   then the names (ANSI, upper case, no terminator) and the data.
// A bitmap entry holds a whole .bmp file, an icon entry a whole .ico file, the version entry
// (named "1") the VS_VERSIONINFO block, a data entry any bytes.
//
// Everything here is robust against damaged input: a file that is truncated, points outside
// itself, loops or claims lengths larger than what holds them simply has no (or fewer) resources;
// no read leaves its buffer and every loop is bounded. Nothing here raises: the queries answer
// with false, zero or empty results as the Windows calls do, and the file-level queries leave a
// last-error code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Errors.h"

namespace vantrell::platform {

inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// Windows resource type numbers used by our images.
enum class ResourceType : uint16_t {
  Bitmap = 2,
  Icon = 3,
  Data = 10,  // RT_RCDATA
  Version = 16,
};

inline constexpr char kResourceSectionName[] = ".vtrlres";

// Random access to the bytes of an image. Read answers false unless all `length` bytes at
// `offset` exist; `out` then holds them.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  virtual bool Read(uint64_t offset, size_t length, std::string& out) const = 0;
};

// An image held in memory (tests, fuzzing, a resource section read whole).
class BufferSource : public ByteSource {
 public:
  explicit BufferSource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool Read(uint64_t offset, size_t length, std::string& out) const override;

 private:
  std::string_view bytes_;
};

struct ResourceEntry {
  uint16_t type = 0;
  std::string name;     // as stored; a PE resource with a numeric id is named "#<id>"
  uint64_t offset = 0;  // of the data in the image
  uint32_t size = 0;
};

enum class ImageKind { Unknown, Pe, Elf };

// What kind of image the bytes are (by their headers only).
ImageKind DetectImageKind(const ByteSource& image);

// The resources of an image: for a PE file every resource of the directory (first language of
// each), for our ELF files the entries of the resource section. Empty when there are none or the
// structures are damaged. At most kMaxListedResources entries.
inline constexpr size_t kMaxListedResources = 4096;
std::vector<ResourceEntry> ListImageResources(const ByteSource& image);

// Finds the resource of the type and name (ASCII case-insensitive; "#16" or "16" names a numeric
// PE id) and reads its data. False when it is missing or cannot be read.
bool ReadImageResource(const ByteSource& image, uint16_t type, std::string_view name,
                       std::string& data);

// Reads a resource as a file of its kind, the same for both kinds of image: a bitmap is a whole
// .bmp file and an icon a whole .ico file (a PE file keeps a bitmap without its file header and an
// icon as a group directory, type 14, over separate images, type 3; both are put together here),
// data and version information are the bytes as stored. False when it is missing or damaged.
bool ReadTypedResource(const ByteSource& image, ResourceType type, std::string_view name,
                       std::string& data);

// The version information block of an image: the first version resource (PE), or the version
// entry of our section. False when there is none.
bool ReadImageVersionBlock(const ByteSource& image, std::string& block);

// Queries a VS_VERSIONINFO block, with the semantics of the Windows call:
//   "\"                               the fixed file information (VS_FIXEDFILEINFO, 52 bytes)
//   "\VarFileInfo\Translation"        the translation table, raw (pairs of 16-bit values)
//   "\StringFileInfo\040904E4\Key"    the text of a string-table entry, converted from the
//                                     block's UTF-16 to ANSI (code page 1252), up to its zero
// Keys compare ASCII case-insensitively; empty path components are skipped. False when a node on
// the path is missing or the node has no value (the root without fixed information).
bool VerQueryValue(std::string_view block, std::string_view subBlock, std::string& value);

// --- Files (Windows paths of the machine) ----------------------------------------------------

// Files are opened for reading with read and write sharing, read through the layer and closed
// before the call returns.

// Size of the file's version information block; 0 when the file is missing, unreadable or has
// none (last error: the open failure, or ERROR_RESOURCE_TYPE_NOT_FOUND).
uint32_t GetFileVersionInfoSize(const std::string& fileName);

// Reads the file's version information block into `data`, at most `size` bytes (the Windows call
// fills a buffer of that size). False when it cannot be read.
bool GetFileVersionInfo(const std::string& fileName, uint32_t size, std::string& data);

// The named resources of a file; empty when it has none or cannot be read.
std::vector<ResourceEntry> ListFileResources(const std::string& fileName);

// Reads one named resource of a file as ReadTypedResource does. False when it is missing
// (ERROR_RESOURCE_NAME_NOT_FOUND) or the file cannot be read (the open failure, or the error of
// the read that failed).
bool ReadFileResource(const std::string& fileName, ResourceType type, std::string_view name,
                      std::string& data);

// Reads a named resource of the running module (the program's own executable), as a program
// loads its own bitmap or icon. False when it has no such resource (ERROR_RESOURCE_NAME_NOT_FOUND)
// or it cannot be read (the error, as ReadFileResource gives it).
bool LoadModuleResource(ResourceType type, std::string_view name, std::string& data);

// --- Building (resource tool, tests) ---------------------------------------------------------

struct VersionStringTable {
  std::string name;                                         // "040904E4"
  std::vector<std::pair<std::string, std::string>> values;  // ANSI key, ANSI text
};

struct VersionBlockSpec {
  // Four 16-bit parts each, most significant first: 1.2.3.4 is 0x0001000200030004.
  uint64_t fileVersion = 0;
  uint64_t productVersion = 0;
  uint32_t fileFlagsMask = 0x3F;
  uint32_t fileFlags = 0;
  uint32_t fileOS = 0x00040004;  // VOS_NT_WINDOWS32
  uint32_t fileType = 1;         // VFT_APP
  uint32_t fileSubType = 0;
  std::vector<VersionStringTable> stringTables;
  // 32-bit entries of "\VarFileInfo\Translation": language in the low, code page in the high
  // half. No VarFileInfo node is written when empty.
  std::vector<uint32_t> translations;
};

// A VS_VERSIONINFO block in the layout the Windows resource compiler writes.
std::string BuildVersionBlock(const VersionBlockSpec& blockInfo);

// Parses "1.2.3.4" (up to four parts, missing ones 0) into the 64-bit form. False when a part is
// not a number of 0..65535 or there are more than four.
bool ParseVersionNumber(std::string_view text, uint64_t& version);

struct NamedResource {
  uint16_t type = 0;
  std::string name;
  std::string data;
};

// The contents of a ".vtrlres" section holding the resources (names are stored upper case).
std::string BuildResourceSection(const std::vector<NamedResource>& resources);

// --- Rewriting the resources of our executables (making an installation program) ---------------

// Where the resource section of one of our ELF executables lies: the file offset of its entry in
// the section table, whether the image is 64-bit, and the offset and size of the section's data.
struct ElfResourceSection {
  uint64_t entryAt = 0;
  bool wide = false;
  uint64_t offset = 0;
  uint64_t size = 0;
};
// False when the image is not a little-endian ELF file with a ".vtrlres" section in its bounds.
bool LocateElfResourceSection(const ByteSource& image, ElfResourceSection& where);

// The image with the contents of its resource section replaced by `section`: the new contents
// are appended (aligned to 16 bytes) and the section's table entry points at them; the old bytes
// stay behind unused, and the section is not loaded into memory, so nothing else of the image
// changes. Give it an image without appended data (a self-extract trailer must stay last).
// False, leaving `result` alone, when the image has no resource section.
bool ReplaceElfResourceSection(std::string_view image, std::string_view section,
                               std::string& result);

// The resources of an image read back as NamedResource entries (type, name, bytes as stored),
// in the order of the section; empty when it has none.
std::vector<NamedResource> ReadElfResources(std::string_view image);

// ANSI (code page 1252) to UTF-16 code units and back; unmappable characters become '?'.
std::u16string AnsiToUtf16(std::string_view text);
std::string Utf16ToAnsi(std::u16string_view text);

}  // namespace vantrell::platform
