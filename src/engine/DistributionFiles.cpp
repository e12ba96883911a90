#include "engine/DistributionFiles.h"

#include <memory>

#include "archive/cmp_TVtrlCompress.h"
#include "framework/FrameworkErrors.h"
#include "i18n/cmp_TTranslator.h"
#include "i18n/exceptions_Vantrell.h"
#include "loader/SelfExtract.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace p = platform;

namespace {

const char kBadDistributeTypeMessage[] = "DistributeType %d is not 0, 1 or 2";
const char kBlankExecutableMessage[] = "Cannot create setup file. Executable is blank";
const char kExecutableMissingMessage[] = "TInstall: Cannot find the executable file %s";
const char kSetupArchiveFullMessage[] =
    "The disk that you have specified has been determined to be either too full or is corrupt "
    "while trying to copy the SETUP.1 archive file. You should probably clear all files off of "
    "the drive. Minimally, you should leave enough space on the drive for the SETUP.1 archive "
    "file.";
const char kProductDirectoryMessage[] =
    "The HKEY_LOCAL_MACHINE | %s key in the registry is either missing or points to an invalid "
    "Vantrell directory";
const char kLoaderMissingMessage[] = "The loader program %s was not found";
const char kCopyLoaderMessage[] = "Cannot copy the loading program from %s to %s";
const char kCopyInstallProgramMessage[] = "Cannot copy the installation application from %s to %s";
const char kBadTrailerMessage[] =
    "Could not read the extraction info from the archive file %s when trying to find the correct "
    "offset into the self extracting file";
const char kOpenMessage[] = "Cannot open the file %s";
const char kDiskSetupExeMessage[] =
    "Cannot create setup.exe on the A drive. Probably not enough room";
const char kDiskSetup1Message[] = "Cannot create setup.1 on the A drive. Probably not enough room";

// The bits of the options set, as the file containers' Compress reads them: 1 relocate archives,
// 2 (passed on), 3 force net files local, 4 force files net, 5 include all.
constexpr uint8_t Bit(int n) { return static_cast<uint8_t>(1u << n); }
constexpr uint8_t kCommonOptions = Bit(1) | Bit(2) | Bit(5);

bool IsFile(const std::string& path) {
  const p::DWORD a = p::GetFileAttributes(path);
  return a != p::INVALID_FILE_ATTRIBUTES && (a & p::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Copies `count` bytes of `in` (at its position) to `out` in blocks of kTransferBlockSize;
// `beforeBlock` and `afterBlock` run around each block. False when a block was not written whole
// or the input ended early.
bool CopyBlocks(p::HANDLE in, p::HANDLE out, int64_t count,
                const std::function<void()>& beforeBlock,
                const std::function<void()>& afterBlock) {
  auto buffer = std::make_unique<char[]>(kTransferBlockSize);
  while (count > 0) {
    if (beforeBlock) beforeBlock();
    const auto want = static_cast<p::DWORD>(count < kTransferBlockSize ? count : kTransferBlockSize);
    p::DWORD got = 0;
    if (!p::ReadFile(in, buffer.get(), want, &got) || got != want) return false;
    p::DWORD put = 0;
    if (!p::WriteFile(out, buffer.get(), got, &put) || put != got) return false;
    count -= got;
    if (afterBlock) afterBlock();
  }
  return true;
}

}  // namespace

std::string DistributionPath(const std::string& buildDir, const std::string& name) {
  return IncludeTrailingBackslash(buildDir) + name;
}

uint8_t DistributeCompressOptions(uint8_t distributeType) {
  switch (distributeType) {
    case 0:
      return kCommonOptions | Bit(3);
    case 1:
      return kCommonOptions | Bit(4);
    case 2:
      return kCommonOptions;
    default:
      throw IEInstall(kBadDistributeTypeMessage, {static_cast<int>(distributeType)});
  }
}

bool DistributeWritesFileList(uint8_t distributeType) {
  return distributeType == 1 || distributeType == 2;
}

void CheckExecutableGiven(const std::string& exe) {
  if (exe.find_first_not_of(" \t") == std::string::npos) throw IEInstall(kBlankExecutableMessage);
}

void PackPresetupArchive(const std::string& archivePath, const std::string& exe,
                         const std::vector<std::string>& presetupFiles) {
  if (!IsFile(exe)) throw IEInstall(kExecutableMissingMessage, {exe});
  p::ForceDirectories(p::ExtractFileDir(archivePath));
  // The loader starts the first member and unpacks the rest beside it; each member gets its
  // position as its number, so that every one of them can be looked up.
  TVtrlCompress engine(nullptr);
  engine.SetCompressedFile(archivePath);
  engine.SetCompressionLevel(TCompressionLevel::colMax);
  // A user interface stops a build through InstallAborted; the engine ends an aborted compression
  // quietly, which here would leave a setup.1 without all its members passing for a whole one.
  engine.OnStatus = [](TVtrlCompress* e, const TlzhFileStats&) {
    if (InstallAborted) e->SetAbort(true);
  };
  engine.OnAborted = [](TObject*) { throw EUserAbortInstall(); };
  std::vector<std::string> members{exe};
  members.insert(members.end(), presetupFiles.begin(), presetupFiles.end());
  try {
    for (size_t i = 0; i < members.size(); ++i) {
      engine.SetFilesToProcess({members[i]});
      engine.Compress(/*Append=*/i > 0, static_cast<int32_t>(i));
    }
  } catch (const EvcDiskFull&) {
    throw IEInstall(kSetupArchiveFullMessage);
  } catch (const EWriteError&) {
    // The engine reports a short write of compressed data as the stream's write error: on a
    // build drive that is a full disk too.
    throw IEInstall(kSetupArchiveFullMessage);
  }
}

void CopyLoaderProgram(const std::string& productDir, const std::string& buildDir) {
  const std::string loader = DistributionPath(productDir, kLoaderProgramName);
  if (!IsFile(loader)) throw IEInstall(kLoaderMissingMessage, {loader});
  const std::string target = DistributionPath(buildDir, kSetupExeName);
  if (!p::CopyFile(loader, target, false)) throw IEInstall(kCopyLoaderMessage, {loader, target});
}

void RaiseProductDirectoryMissing() {
  throw IEInstall(kProductDirectoryMessage, {kProductDirectoryKey});
}

void CopyInstallProgram(const std::string& exe, const std::string& buildDir) {
  p::ForceDirectories(buildDir);
  const std::string target = DistributionPath(buildDir, p::ExtractFileName(exe));
  if (!p::CopyFile(exe, target, false))
    throw IEInstall(kCopyInstallProgramMessage, {exe, target});
}

void TransferPresetupToDisk(const std::string& setupExe, const TSelfExtractInfo& info,
                            const std::string& drive, const std::function<void()>& afterBlock) {
  p::UniqueHandle in(p::CreateFile(setupExe, p::GENERIC_READ,
                                   p::FILE_SHARE_READ | p::FILE_SHARE_WRITE, p::OPEN_EXISTING));
  if (!in) throw IEInstall(kOpenMessage, {setupExe});
  int64_t size = 0;
  p::GetFileSizeEx(in.Get(), &size);
  // A setup.exe that is not self-extracting has no presetup part to take apart: copying by its
  // zero offsets would leave an empty setup.exe and setup.1 on the disk that look like a
  // distribution.
  const int64_t start = info.PresetupStart();
  const int64_t last = info.PresetupLast();
  if (!IsSelfExtracting(info) || start <= 0 || last < start ||
      last >= size - kSelfExtractInfoSize) {
    throw IEInstall(kBadTrailerMessage, {setupExe});
  }
  const std::string root = IncludeTrailingBackslash(drive);

  const std::string diskExe = root + kSetupExeName;
  {
    p::UniqueHandle out(p::CreateFile(diskExe, p::GENERIC_WRITE, 0, p::CREATE_ALWAYS));
    if (!out || !CopyBlocks(in.Get(), out.Get(), start, nullptr, nullptr))
      throw IEInstall(kDiskSetupExeMessage);
  }
  AppendNotSelfExtractInfo(diskExe);

  p::UniqueHandle out(p::CreateFile(root + kSetupArchiveName, p::GENERIC_WRITE, 0, p::CREATE_ALWAYS));
  if (!out) throw IEInstall(kDiskSetup1Message);
  const auto checkAbort = [] {
    if (InstallAborted) throw EUserAbortInstall();
  };
  if (!p::SetFilePointerEx(in.Get(), start, nullptr, p::FILE_BEGIN) ||
      !CopyBlocks(in.Get(), out.Get(), last - start + 1, checkAbort, afterBlock)) {
    throw IEInstall(kDiskSetup1Message);
  }
}

}  // namespace vantrell
