// Loading libraries: exports, counts, the file held in use, and the failures of the loader.
#include "platform/Libraries.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/FileUtils.h"
#include "support/ScratchMachine.h"

namespace vantrell::platform {
namespace {

namespace fs = std::filesystem;
using LibrariesTest = testing::ScratchMachineTest;

TEST_F(LibrariesTest, LoadsFindsExportsAndHoldsTheFile) {
  const std::string dll = "C:\\WINDOWS\\SYSTEM32\\Server.dll";
  fs::copy_file(VANTRELL_TEST_LIBRARY, machine().HostPath(dll));
  // The count taken before the first load is the baseline that the check after the last free must
  // return to.
  const size_t before = OpenHandleCount();
  // The path differs in case from the file just copied, so this load depends on the
  // case-insensitive lookup.
  HMODULE module = LoadLibrary("c:\\windows\\system32\\SERVER.DLL");
  ASSERT_NE(module, NULL_MODULE) << GetLastError();
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "TestLibraryAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_NE(GetProcAddress(module, "DllRegisterServer"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "DllUnregisterServer"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  std::string name;
  ASSERT_TRUE(GetModuleFileName(module, &name));
  // The module reports the path it was first loaded by, with the drive letter raised to a capital,
  // and not the spelling on disk, which is Server.dll.
  EXPECT_EQ(name, "C:\\windows\\system32\\SERVER.DLL");

  // A second load counts; the file stays in use until the last free.
  EXPECT_EQ(LoadLibrary(dll), module);
  // Two loads are outstanding here, so one free must still leave the file locked and the second
  // must release it.
  EXPECT_FALSE(DeleteFile(dll));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(DeleteFile(dll));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(OpenHandleCount(), before);
  EXPECT_TRUE(DeleteFile(dll));
  // The count is already down to zero, so the old module value has to be refused.
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(LibrariesTest, FilesThatAreNoLibraryOfThisMachine) {
  // The explicit length of 8 keeps the zero bytes, since a plain C string would end after the
  // third byte.
  machine().WriteFile("C:\\pe.dll", std::string("MZ\x90\0\3\0\0\0", 8) + std::string(200, '\0'));
  machine().WriteFile("C:\\text.dll", "not a library at all");
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape.
  machine().WriteFile("C:\\elf.dll", std::string("\x7f" "ELF", 4) + std::string(60, '\0'));
  struct Case {
    const char* path;
    DWORD error;
  } cases[] = {
      {"C:\\pe.dll", ERROR_BAD_EXE_FORMAT},    {"C:\\text.dll", ERROR_BAD_EXE_FORMAT},
      {"C:\\elf.dll", ERROR_BAD_EXE_FORMAT},   {"C:\\none.dll", ERROR_MOD_NOT_FOUND},
      {"C:\\nodir\\x.dll", ERROR_MOD_NOT_FOUND}, {"C:\\WINDOWS", ERROR_MOD_NOT_FOUND},
      {"C:\\bad|name.dll", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadLibrary(c.path), NULL_MODULE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // Seven failed loads must leave no handle behind.
  EXPECT_EQ(OpenHandleCount(), 0u);
  EXPECT_TRUE(DeleteFile("C:\\pe.dll")) << "a failed load holds nothing";
}

}  // namespace
}  // namespace vantrell::platform
