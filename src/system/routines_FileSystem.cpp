// The program launcher and the file attribute routines.
#include "system/routines_FileSystem.h"

#include "framework/Properties.h"
#include "i18n/cmp_TTranslator.h"
#include "i18n/exceptions_Vantrell.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace vantrell {

VANTRELL_REGISTER_CLASS(TProgramLauncher);

namespace {

namespace pf = vantrell::platform;

constexpr uint32_t kFileAttributeOffline = 0x1000;

// One row ties a set flag to its Windows bit. Writing uses each row; reading uses only those with
// `readBack`, so a directory or offline bit found on disk never enters a set.
struct AttributeMapping {
  TFileAttribute flag;
  uint32_t attribute;
  bool readBack;
};

// The order of reading back is the routine's: archive, temporary, read-only, normal, system,
// hidden; the set does not care, the table keeps it anyway.
constexpr AttributeMapping kAttributeMap[] = {
    {atArchive, pf::FILE_ATTRIBUTE_ARCHIVE, true},
    {atTemporary, pf::FILE_ATTRIBUTE_TEMPORARY, true},
    {atReadOnly, pf::FILE_ATTRIBUTE_READONLY, true},
    {atNormal, pf::FILE_ATTRIBUTE_NORMAL, true},
    {atSystem, pf::FILE_ATTRIBUTE_SYSTEM, true},
    {atHidden, pf::FILE_ATTRIBUTE_HIDDEN, true},
    {atDirectory, pf::FILE_ATTRIBUTE_DIRECTORY, false},
    {atOffline, kFileAttributeOffline, false},
};

// Listed in the order of TplShowMode, whose ordinals index the names.
const TIdentList& ShowModeIdents() {
  static const TIdentList idents{"smNormal", "smMaximized", "smMinimized", "smHide"};
  return idents;
}

}  // namespace

// The two numberings differ, so a cast will not do: smMaximized is 1 but its command is 3, and
// smHide is 3 but its command is 0. A value outside the enum falls through the switch and shows
// the window normally.
uint16_t ShowCommandOf(TplShowMode mode) {
  switch (mode) {
    case smNormal: return pf::SW_SHOWNORMAL;
    case smMaximized: return pf::SW_SHOWMAXIMIZED;
    case smMinimized: return pf::SW_SHOWMINIMIZED;
    case smHide: return pf::SW_HIDE;
  }
  return pf::SW_SHOWNORMAL;
}

// 0x1FF keeps bits 0 to 8, one for each of the nine flags. These are ordinals, not Windows bits:
// read-only plus hidden is 0x48 here (bits 6 and 3), but 0x03 from WindowsAttributesOf.
uint16_t FileAttributeSetToBits(TFileAttributeSet flags) {
  return static_cast<uint16_t>(flags.Bits() & 0x1FF);
}

TFileAttributeSet FileAttributeSetFromBits(uint16_t bits) {
  return TFileAttributeSet::FromBits(bits & 0x1FF);
}

uint32_t WindowsAttributesOf(TFileAttributeSet flags) {
  uint32_t value = 0;
  for (const AttributeMapping& m : kAttributeMap)
    if (flags.Contains(m.flag)) value |= m.attribute;
  return value;
}

// ---- TProgramLauncher ---------------------------------------------------------------------------

TProgramLauncher::TProgramLauncher(TComponent* owner) : TComponent(owner) {}

// The defaults given here repeat the field initialisers in the class, so change both together.
void TProgramLauncher::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  auto p = Publish(this, list);
  p.String("Action", &TProgramLauncher::Action, &TProgramLauncher::SetAction, "Open");
  p.String("FileName", &TProgramLauncher::FileName, &TProgramLauncher::SetFileName);
  p.String("Parameters", &TProgramLauncher::Parameters, &TProgramLauncher::SetParameters);
  p.Enum("ShowMode", &TProgramLauncher::ShowMode, &TProgramLauncher::SetShowMode, ShowModeIdents(),
         smNormal);
  p.String("StartDir", &TProgramLauncher::StartDir, &TProgramLauncher::SetStartDir);
  p.Integer("Timeout", &TProgramLauncher::Timeout, &TProgramLauncher::SetTimeout, -1);
  p.Boolean("Wait", &TProgramLauncher::Wait, &TProgramLauncher::SetWait, true);
}

void TProgramLauncher::Execute() {
  pf::STARTUPINFO startup;
  startup.cb = sizeof startup;
  // Without STARTF_USESHOWWINDOW Windows ignores wShowWindow, and the show mode would have no
  // effect.
  startup.dwFlags = pf::STARTF_USESHOWWINDOW | pf::STARTF_FORCEONFEEDBACK;
  startup.wShowWindow = ShowCommandOf(showMode_);
  // The quotes keep a path with spaces together as the first token. With empty parameters only a
  // trailing blank remains.
  std::string commandLine = "\"" + fileName_ + "\" " + parameters_;
  pf::PROCESS_INFORMATION process;
  // The null environment and directory make the new process inherit the caller's. RaiseLaunchError
  // does not return, so the handles below are valid.
  if (!pf::CreateProcess(fileName_.c_str(), commandLine.c_str(), nullptr, nullptr, false,
                         pf::NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process))
    RaiseLaunchError(0);
  // There is no time limit, and the result is not examined: a program that ends before becoming
  // idle still counts as started.
  pf::WaitForInputIdle(process.hProcess, pf::INFINITE);
  // Closing both handles only gives up this process's references; the started program runs on.
  pf::CloseHandle(process.hThread);
  pf::CloseHandle(process.hProcess);
}

// The texts are string literals, so the returned pointer stays valid and must not be freed.
const char* LaunchErrorMessage(int32_t code) {
  switch (code) {
    case 0:
    case 8: return "Out of memory";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 5: return "Sharing violation";
    case 6: return "Library/Segment error";
    case 10: return "Incorrect version of windows";
    case 11: return "Invalid file";
    case 12:
    case 13: return "Invalid DOS version";
    case 14:
    case 31: return "File type has no association";
    case 15: return "Cannot load a Real-mode application";
    case 16: return "Invalid attempt to launch second instance";
    case 19: return "Cannot load a compressed executable file";
    case 20: return "Invalid dynamic link library";
    case 21: return "Application requires Win32";
    default: return "Unknown error";
  }
}

void RaiseLaunchError(int32_t code) { throw EProgramLauncherFailed(LaunchErrorMessage(code), code); }

// ---- Attributes ---------------------------------------------------------------------------------

void ApplyFileAttributes(const std::string& path, TFileAttributeSet flags) {
  // The error code is fetched as part of the throw, before another system call can replace it.
  if (!pf::SetFileAttributes(path, WindowsAttributesOf(flags)))
    throw IEfcSetAttributes("Cannot set file attributes. Error : %s",
                            {pf::SysErrorMessage(pf::GetLastError())});
}

// `flags` is an in-out argument: both early returns leave the caller's set alone, and the handle
// closes itself on every way out.
void ReadFileAttributes(const std::string& path, TFileAttributeSet& flags, const void*) {
  pf::UniqueHandle file(pf::CreateFile(path, pf::GENERIC_READ, 0, pf::OPEN_EXISTING));
  if (!file) return;
  std::string opened;
  // Asking for the path behind the handle ties the attributes to the file actually opened; the
  // given path serves when that lookup fails.
  if (!pf::GetHandlePath(file.Get(), &opened)) opened = path;
  pf::DWORD attributes = pf::GetFileAttributes(opened);
  if (attributes == pf::INVALID_FILE_ATTRIBUTES) return;
  // Cleared only now that the attributes are known. A value of 0x21 then yields atArchive and
  // atReadOnly.
  flags = TFileAttributeSet{};
  for (const AttributeMapping& m : kAttributeMap)
    if (m.readBack && (attributes & m.attribute)) flags.Include(m.flag);
}

}  // namespace vantrell
