// The integrity manifest of a distribution: "files.sha", a JSON text that the build writes beside
// the archives and also packs as the last member of setup.1, so a self-extracting setup.exe
// carries it and the loader unpacks it beside the installation program. No reader of the
// distribution's fixed formats trips over it: setup.1 is an ordinary archive with one member
// more, and the self-extract record of setup.exe is as it always is.
//
// It holds the SHA-256 (libsodium) of each archive file as a whole and of each member's stored
// bytes (its zlib stream), so a changed byte is found before anything is installed and the
// member it lies in can be named:
//
//   {"manifest": "Vantrell distribution", "version": 1,
//    "archives": [{"name": "files.1", "size": 861, "sha256": "<64 hex digits>",
//                  "members": [{"name": "C:\\SRC\\readme.txt", "sha256": "..."}, ...]}]}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrell {

inline constexpr const char kManifestName[] = "files.sha";

struct TMemberDigest {
  std::string name;  // the member's stored name
  std::string sha256;
};

struct TArchiveDigest {
  std::string name;  // the archive's file name in the distribution ("files.1")
  bool net = false;  // a file the run fetches from the net location (by this name)
  int64_t size = 0;
  std::string sha256;
  std::vector<TMemberDigest> members;
};

// SHA-256 of `length` bytes of `path` from `base`, as 64 lower-case hex digits. Raises IEInstall
// "Cannot read the distribution file %s: %s" when the file cannot be opened or holds fewer bytes.
std::string DigestFileRange(const std::string& path, int64_t base, int64_t length);

// The digest of the single-file archive held by `path` from `base` for `length` bytes (the whole
// file when `length` is negative): the whole range and each member's stored bytes. Raises as
// DigestFileRange does, and the archive engine's errors for a table it cannot read.
TArchiveDigest DigestArchive(const std::string& path, const std::string& name, int64_t base = 0,
                             int64_t length = -1);

// Writes the manifest (replacing the file). Raises IEInstall "Cannot write the integrity
// manifest %s" when it cannot.
void WriteManifest(const std::string& path, const std::vector<TArchiveDigest>& archives);

// Reads a manifest. Raises IEInstall "The integrity manifest %s is damaged: %s" for a text that
// is no manifest of this kind, and "Cannot read the integrity manifest %s: %s" when the file
// cannot be read.
std::vector<TArchiveDigest> ReadManifest(const std::string& path);

// The entry of `name` (without regard to letter case), or none.
std::optional<TArchiveDigest> FindArchive(const std::vector<TArchiveDigest>& archives,
                                          const std::string& name);

// Checks the archive `name` held by `path` from `base` for `length` bytes (the whole file when
// negative) against `expected`. Raises IEInstall "The distribution file %s has been changed or
// damaged since it was built (%s)" naming the archive and what
// differs: its size, a member (by its stored name) or its bytes outside the members.
void CheckArchive(const TArchiveDigest& expected, const std::string& path, int64_t base = 0,
                  int64_t length = -1);

}  // namespace vantrell

namespace vantrell {

// The build's last step before the self-extract record: digests `buildDir`\files.1 and, for a
// net distribution, each file the build placed in `buildDir`\`netDir` for the net location (as a
// whole) into `buildDir`\files.sha (nothing when there is neither). When `buildDir`\setup.1
// exists, the manifest is appended to it as its last member (when the manifest's path fits the
// 100 characters an archive keeps for a name; a self-extracting setup.exe of a deeper build
// folder then carries none). Raises as DigestArchive and WriteManifest do, and the archive
// engine's errors while appending.
void WriteBuildManifest(const std::string& buildDir, const std::string& netDir = "");

// Where the installation run finds the distribution's main archive and its manifest.
struct TDistributionPlace {
  std::string programDir;   // the installation program's folder (the loader unpacked setup.1 there)
  std::string sourceDir;    // SourceDir: the distribution files' folder
  std::string mainArchive;  // files.1, or the self-extracting setup.exe holding it
  bool selfExtracting = false;
};

// The run's check before anything is written: the manifest beside the program, else in the
// source folder; with none, answers the notice to give ("... carries no integrity manifest ...")
// and checks nothing. Otherwise checks files.1 (the part of setup.exe that holds it) against it and
// answers empty; a multi-disk files.1 (a floppy distribution) has other bytes than the one built
// and is left to the archive engine's checks, with a notice. Raises IEInstall as ReadManifest and
// CheckArchive do, and "The integrity manifest %s does not list files.1" for a manifest without it.
std::string CheckDistribution(const TDistributionPlace& place);

// While the run installs: a file fetched from the net location that the manifest lists (by its
// file name) is checked as soon as it is complete; a changed one raises as CheckArchive does.
// Nothing is checked without a manifest, and for files it does not list. StopCheckingFetchedFiles
// ends it.
void CheckFetchedFilesAgainst(const TDistributionPlace& place);
void StopCheckingFetchedFiles();

}  // namespace vantrell

namespace vantrell {
// A notice to the person installing that needs no answer: a line on standard error, where the
// terminal shows the boxes too (a box would stop an unattended run's scripts counting boxes).
void GiveNotice(const std::string& text);
}  // namespace vantrell
