// The parts of COM the install library uses: result codes, the per-thread initialisation, class
// identifiers as text, and type libraries (read from their files and registered under
// HKEY_CLASSES_ROOT\TypeLib as Windows lays them out). docs/typelib.md describes the file format
// read and the registry layout written.
//
// As the Windows calls do, everything answers an HRESULT and raises nothing; the framework's
// OleCheck (framework/ComObj.h) turns a failure into the platform's COM error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Errors.h"

namespace vantrell::platform {

using HRESULT = int32_t;
using LCID = uint32_t;

constexpr HRESULT MakeHResult(uint32_t bits) { return static_cast<HRESULT>(bits); }
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// The HRESULT of a Windows error code (0 stays S_OK).
constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
  return code == 0 ? 0 : MakeHResult(0x80070000u | (code & 0xFFFFu));
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
inline constexpr HRESULT TYPE_E_INVDATAREAD = MakeHResult(0x80028018u);
inline constexpr HRESULT TYPE_E_UNSUPFORMAT = MakeHResult(0x80028019u);
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = MakeHResult(0x8002801Cu);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHResult(0x8002802Bu);
inline constexpr HRESULT TYPE_E_IOERROR = MakeHResult(0x80028CA2u);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = MakeHResult(0x80029C4Au);
inline constexpr HRESULT SELFREG_E_TYPELIB = MakeHResult(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0u);

// A short English text for a result code, as the system's message table words it; "OLE error
// 8000FFFF"-style text (the code in hexadecimal) for codes it does not know. The text of a code
// made with HRESULT_FROM_WIN32 is that error's SysErrorMessage.
std::string ComErrorMessage(HRESULT hr);

// ---- Initialisation ----------------------------------------------------------------------------

// Initialises COM for the calling thread: S_OK the first time, S_FALSE when it already was (each
// call still needs its CoUninitialize).
HRESULT CoInitialize(void* reserved = nullptr);
// Ends one CoInitialize of the calling thread; without one it does nothing.
void CoUninitialize();
// How many CoInitialize calls of the calling thread are not yet ended (tests check balance).
int ComInitializeCount();

// ---- Identifiers -------------------------------------------------------------------------------

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  bool operator==(const GUID&) const = default;
};

// "{00020430-0000-0000-C000-000000000046}": upper-case hexadecimal in braces, as the registry keeps
// class and library identifiers.
std::string StringFromGUID(const GUID& guid);
// The reverse, braces required, either letter case; false for anything else.
bool GUIDFromString(std::string_view text, GUID* guid);
// The 16 bytes of a GUID as files keep it (Data1 to Data3 little-endian), and back.
GUID GUIDFromBytes(const uint8_t bytes[16]);
void GUIDToBytes(const GUID& guid, uint8_t bytes[16]);

// ---- Type libraries ----------------------------------------------------------------------------

enum SYSKIND : uint32_t { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

inline constexpr uint16_t LIBFLAG_FRESTRICTED = 0x1;
inline constexpr uint16_t LIBFLAG_FCONTROL = 0x2;
inline constexpr uint16_t LIBFLAG_FHIDDEN = 0x4;
inline constexpr uint16_t LIBFLAG_FHASDISKIMAGE = 0x8;

struct TLIBATTR {
  GUID guid;
  LCID lcid = 0;
  SYSKIND syskind = SYS_WIN32;
  uint16_t wMajorVerNum = 0;
  uint16_t wMinorVerNum = 0;
  uint16_t wLibFlags = 0;  // LIBFLAG_FHASDISKIMAGE set for a library read from a file
};

// A type library read from its file: its attributes and the documentation of the library itself.
// The members of the library (its type descriptions) are not read.
class ITypeLib {
 public:
  // The attributes, valid until ReleaseTLibAttr; E_INVALIDARG for a null pointer.
  HRESULT GetLibAttr(TLIBATTR** attr);
  void ReleaseTLibAttr(TLIBATTR* attr);
  // The documentation of the library (index -1); any output may be null. TYPE_E_ELEMENTNOTFOUND
  // for other indexes, since the members are not read.
  HRESULT GetDocumentation(int32_t index, std::string* name, std::string* docString,
                           DWORD* helpContext, std::string* helpFile) const;

  // What the file holds (filled by ParseTypeLib).
  TLIBATTR attributes;
  std::string name;
  std::string docString;
  DWORD helpContext = 0;
  std::string helpFile;
  std::string helpStringDll;

 private:
  int attrOut_ = 0;
};

// Reads the type library file at the Windows path (the file is opened with read sharing and
// closed again before the call returns). TYPE_E_CANTLOADLIBRARY when it cannot be opened
// (missing, in use for writing), TYPE_E_IOERROR when reading fails, and ParseTypeLib's codes for
// its contents.
HRESULT LoadTypeLib(const std::string& fileName, ITypeLib* typeLib);
// Reads a type library image held in memory: TYPE_E_UNSUPFORMAT for a file that is no type library
// of the format read (docs/typelib.md), TYPE_E_INVDATAREAD for one whose header, segment directory
// or tables are cut short or point outside the file.
HRESULT ParseTypeLib(std::string_view image, ITypeLib* typeLib);

// Registers the library under HKEY_CLASSES_ROOT\TypeLib\{libid}\major.minor (docs/typelib.md):
// the library's description, the locale subkey with the path `fullPath` under the subkey of its
// system kind, FLAGS, and HELPDIR with `helpDir` (when `helpDir` is null, the directory of the
// library's help file). TYPE_E_REGISTRYACCESS when a key or value cannot be written (what was
// written before stays, as on Windows); E_INVALIDARG for an empty path.
HRESULT RegisterTypeLib(const ITypeLib& typeLib, const std::string& fullPath,
                        const std::string* helpDir);
}  // namespace vantrell::platform
