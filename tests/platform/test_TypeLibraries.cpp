// Type libraries: the header fields read from a library file, the damaged files refused with their
// codes, and the registration as Windows lays it out under HKEY_CLASSES_ROOT\TypeLib.
#include <gtest/gtest.h>

#include "platform/Com.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/LittleEndian.h"
#include "platform/RegistryStore.h"
#include "support/FaultLoop.h"
#include "support/ScratchMachine.h"
#include "support/TypeLibFixture.h"

namespace vantrell::platform {
namespace {

using TypeLibTest = vantrell::testing::ScratchMachineTest;
using vantrell::testing::BuildTypeLibImage;
using vantrell::testing::TypeLibShape;

// Reads the default value of a key under HKEY_CLASSES_ROOT by querying the empty value name. A
// missing key and a missing value come back as different texts, so a failed EXPECT_EQ shows which
// it was. The key is closed before the query's result is looked at, so tests that count open
// registry keys can call this.
std::string DefaultOf(const std::string& path) {
  HKEY key = 0;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  std::string data;
  LONG error = RegQueryValueEx(key, "", nullptr, &data);
  RegCloseKey(key);
  return error == ERROR_SUCCESS ? data : "<no value>";
}

// Overwrites four bytes in place, low byte first. The image must keep its length, because the
// offsets stored in it and those the cases below compute count from its start.
void Set32(std::string& image, size_t at, uint32_t value) {
  std::string bytes;
  Put32(bytes, value);
  image.replace(at, 4, bytes);
}

TEST(ComBasics, GuidTextAndInitialisationCount) {
  const GUID guid{0x00020430, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  EXPECT_EQ(StringFromGUID(guid), "{00020430-0000-0000-C000-000000000046}");
  GUID back;
  ASSERT_TRUE(GUIDFromString("{00020430-0000-0000-c000-000000000046}", &back));
  EXPECT_EQ(back, guid);
  // Braces missing, one digit short, a letter that is no hex digit, a wrong separator: each text
  // has a single fault.
  for (const char* bad : {"00020430-0000-0000-C000-000000000046", "{00020430-0000-0000-C000-00000000004}",
                          "{00020430-0000-0000-C000-00000000004G}", "{00020430+0000-0000-C000-000000000046}"})
    EXPECT_FALSE(GUIDFromString(bad, &back)) << bad;
  uint8_t bytes[16];
  GUIDToBytes(guid, bytes);
  // The first field, 0x00020430, is stored low byte first, so 0x30 leads and byte 3 is 0x00. The
  // last eight bytes keep their written order, which puts 0xC0 at index 8.
  EXPECT_EQ(bytes[0], 0x30);
  EXPECT_EQ(bytes[3], 0x00);
  EXPECT_EQ(bytes[8], 0xC0);
  EXPECT_EQ(GUIDFromBytes(bytes), guid);

  EXPECT_EQ(CoInitialize(), S_OK);
  // S_FALSE is still a success and still counts, so it needs its own CoUninitialize.
  EXPECT_EQ(CoInitialize(), S_FALSE);
  EXPECT_EQ(ComInitializeCount(), 2);
  CoUninitialize();
  CoUninitialize();
  CoUninitialize();  // one too many does no harm
  EXPECT_EQ(ComInitializeCount(), 0);
  EXPECT_EQ(ComErrorMessage(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), "Access is denied.");
  // The code above wraps a Win32 error and gets the system's text; this one has no text and falls
  // back to its eight hex digits.
  EXPECT_EQ(ComErrorMessage(MakeHResult(0x80012345u)), "OLE error 80012345");
}

TEST_F(TypeLibTest, ReadsTheLibraryHeaderFields) {
  TypeLibShape shape;
  shape.lcid = 0x409;
  shape.major = 2;
  shape.minor = 11;
  shape.flags = LIBFLAG_FCONTROL;
  shape.helpFile = "C:\\Program Files\\Demo\\Help\\demo.hlp";
  shape.helpContext = 77;
  shape.helpStringDll = "demohelp.dll";
  shape.typeInfos = 3;
  machine().WriteFile("C:\\demo.tlb", BuildTypeLibImage(shape));
  ITypeLib lib;
  ASSERT_EQ(LoadTypeLib("C:\\demo.tlb", &lib), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib.GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, shape.guid);
  EXPECT_EQ(attr->lcid, 0x409u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  EXPECT_EQ(attr->wMajorVerNum, 2);
  EXPECT_EQ(attr->wMinorVerNum, 11);
  EXPECT_EQ(attr->wLibFlags, LIBFLAG_FCONTROL | LIBFLAG_FHASDISKIMAGE);
  lib.ReleaseTLibAttr(attr);
  std::string name, doc, helpFile;
  DWORD context = 0;
  // Index -1 asks for the library itself; an index from 0 up means a type description.
  ASSERT_EQ(lib.GetDocumentation(-1, &name, &doc, &context, &helpFile), S_OK);
  EXPECT_EQ(name, "DemoLib");
  EXPECT_EQ(doc, "Demo Type Library");
  EXPECT_EQ(context, 77u);
  EXPECT_EQ(helpFile, shape.helpFile);
  EXPECT_EQ(lib.helpStringDll, "demohelp.dll");
  EXPECT_EQ(lib.GetDocumentation(0, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(OpenHandleCount(), 0u) << "the file is closed again";
}

TEST_F(TypeLibTest, DamagedAndForeignFilesAnswerTheirCodes) {
  const TypeLibShape shape;
  const std::string good = BuildTypeLibImage(shape);
  const size_t directory = vantrell::testing::TypeLibDirectoryOffset(shape);
  // Copies the good image before changing it, so no case sees the damage of another.
  auto damaged = [&](auto change) {
    std::string image = good;
    change(image);
    return image;
  };
  // The first three images lack the right opening bytes; the SLTG one differs from the good image
  // in nothing else. The later ones keep those bytes and break something behind them, which
  // changes the expected code. Directory entries are 16 bytes long, so directory + 8 * 16 + 4 is
  // the second int32 of the ninth entry, and 0x10000 there makes the string table reach beyond the
  // file.
  struct Case {
    const char* what;
    std::string image;
    HRESULT expected;
  } cases[] = {
      {"empty file", "", TYPE_E_UNSUPFORMAT},
      {"an old compact library", "SLTG" + good.substr(4), TYPE_E_UNSUPFORMAT},
      {"a text file", "not a type library at all, just text", TYPE_E_UNSUPFORMAT},
      {"header cut short", good.substr(0, 0x30), TYPE_E_INVDATAREAD},
      {"directory cut short", good.substr(0, directory + 100), TYPE_E_INVDATAREAD},
      {"tables cut short", good.substr(0, good.size() - 8), TYPE_E_INVDATAREAD},
      {"directory not found", damaged([&](std::string& i) { Set32(i, directory + 12, 0); }),
       TYPE_E_INVDATAREAD},
      {"type description count past the file",
       damaged([](std::string& i) { Set32(i, 0x20, 0x40000000u); }), TYPE_E_INVDATAREAD},
      {"GUID outside its table", damaged([](std::string& i) { Set32(i, 0x08, 0x100); }),
       TYPE_E_INVDATAREAD},
      {"name outside its table", damaged([](std::string& i) { Set32(i, 0x38, 0x7FFFFFF0u); }),
       TYPE_E_INVDATAREAD},
      {"string past the end", damaged([](std::string& i) { Set32(i, 0x24, 0x7FFFFFFFu); }),
       TYPE_E_INVDATAREAD},
      {"string table past the file",
       damaged([&](std::string& i) { Set32(i, directory + 8 * 16 + 4, 0x10000); }), TYPE_E_INVDATAREAD},
      {"unknown system kind", damaged([](std::string& i) { Set32(i, 0x14, 0x47); }), TYPE_E_INVDATAREAD},
  };
  for (const Case& c : cases) {
    ITypeLib lib;
    // A marker value: a parser that filled in fields before it found the damage would overwrite
    // it.
    lib.name = "untouched";
    EXPECT_EQ(ParseTypeLib(c.image, &lib), c.expected) << c.what;
    EXPECT_EQ(lib.name, "untouched") << c.what << ": a failed read leaves the object alone";
  }
  ITypeLib lib;
  EXPECT_EQ(LoadTypeLib("C:\\missing.tlb", &lib), TYPE_E_CANTLOADLIBRARY);
  machine().WriteFile("C:\\held.tlb", good);
  // Share mode 0 keeps others from opening the file while writer lives, which is to the end of the
  // test. The content is the good image, so only the refused open can cause the error.
  UniqueHandle writer(CreateFile("C:\\held.tlb", GENERIC_WRITE, 0, OPEN_EXISTING));
  ASSERT_TRUE(writer);
  EXPECT_EQ(LoadTypeLib("C:\\held.tlb", &lib), TYPE_E_CANTLOADLIBRARY);
}

TEST_F(TypeLibTest, RegistersAsWindowsLaysItOut) {
  TypeLibShape shape;
  shape.major = 1;
  shape.minor = 10;
  shape.lcid = 0x409;
  shape.helpFile = "C:\\Help\\demo.hlp";
  ITypeLib lib;
  ASSERT_EQ(ParseTypeLib(BuildTypeLibImage(shape), &lib), S_OK);
  const std::string helpDir = "C:\\Program Files\\Demo\\Help";
  ASSERT_EQ(RegisterTypeLib(lib, "C:\\Program Files\\Demo\\demo.tlb", &helpDir), S_OK);
  // Version numbers are written in hex, so minor 10 becomes "a"; the locale subkey below is hex
  // too, 0x409 as "409".
  const std::string key = "TypeLib\\{12345678-9ABC-DEF0-8011-223344556677}\\1.a";
  EXPECT_EQ(DefaultOf(key), "Demo Type Library");
  EXPECT_EQ(DefaultOf(key + "\\409\\win32"), "C:\\Program Files\\Demo\\demo.tlb");
  EXPECT_EQ(DefaultOf(key + "\\FLAGS"), "0");
  EXPECT_EQ(DefaultOf(key + "\\HELPDIR"), helpDir);

  // Without a help folder the help file's own folder is taken; a library without a description
  // shows its name; another system kind gets its own subkey.
  shape.docString.clear();
  // The version stays 1.10, so the second registration lands on the same key and must replace its
  // default value and HELPDIR.
  shape.syskind = SYS_WIN16;
  shape.lcid = 0;
  ASSERT_EQ(ParseTypeLib(BuildTypeLibImage(shape), &lib), S_OK);
  ASSERT_EQ(RegisterTypeLib(lib, "C:\\old.tlb", nullptr), S_OK);
  EXPECT_EQ(DefaultOf(key), "DemoLib");
  EXPECT_EQ(DefaultOf(key + "\\0\\win16"), "C:\\old.tlb");
  // The folder cut from the help file's path keeps its trailing backslash, while a folder passed
  // in is stored as given.
  EXPECT_EQ(DefaultOf(key + "\\HELPDIR"), "C:\\Help\\");
  EXPECT_EQ(RegisterTypeLib(lib, "", nullptr), E_INVALIDARG);
  EXPECT_EQ(OpenRegistryKeyCount(), 0u);
}

TEST_F(TypeLibTest, ARegistryThatRefusesWritesAnswersRegistryAccess) {
  ITypeLib lib;
  ASSERT_EQ(ParseTypeLib(BuildTypeLibImage(TypeLibShape{}), &lib), S_OK);
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "TypeLib", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegSetKeyReadOnly(HKEY_CLASSES_ROOT, "TypeLib", true), ERROR_SUCCESS);
  EXPECT_EQ(RegisterTypeLib(lib, "C:\\demo.tlb", nullptr), TYPE_E_REGISTRYACCESS);
  // Writable again, so that in the loop below only the injected commit failure can stop a write.
  ASSERT_EQ(RegSetKeyReadOnly(HKEY_CLASSES_ROOT, "TypeLib", false), ERROR_SUCCESS);
  HRESULT result = S_OK;
  int fired = 0;
  ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingCall(
      FaultKind::kRegistryCommit, ERROR_DISK_FULL, 20,
      [&](int) { result = RegisterTypeLib(lib, "C:\\demo.tlb", nullptr); },
      [&](int, bool faultFired) {
        // Whichever commit fails, the caller sees the registry code and not ERROR_DISK_FULL. The
        // last run, in which no fault fires, must register normally.
        EXPECT_EQ(result, faultFired ? TYPE_E_REGISTRYACCESS : S_OK);
        EXPECT_EQ(OpenRegistryKeyCount(), 0u);
      },
      &fired));
}

}  // namespace
}  // namespace vantrell::platform
