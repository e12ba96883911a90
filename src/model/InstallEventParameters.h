// The parameter objects and the codes of the two event channels of the install project tree.
//
// Information events (negative codes) are broadcast by a node to its helpers
// (TInstallContainer::BroadcastInformation); helper components outside the library act on them,
// the library's own node classes ignore them. Control events (1001 to 1016) go upward from an
// install file or a file container through DoInformationEventControl of its container, up to the
// install component; each file container on the way acts on some and passes every one on.
//
// A parameter object is created by the code that raises the event and destroyed right after the
// event returns: a receiver that needs a value later copies it, and never keeps the object.
#pragma once

#include <cstdint>
#include <string>

#include "archive/cmp_TVtrlCompress.h"
#include "framework/Classes.h"

namespace vantrell {

// ---- Information event codes (sender: the broadcasting node) -----------------------------------

inline constexpr int32_t kInfoIncluded = -999;           // Install: the node is included; none
inline constexpr int32_t kInfoFileStatus = -998;         // TFileStatusParameter
inline constexpr int32_t kInfoBeforeFileWrite = -997;    // the install file itself
inline constexpr int32_t kInfoActionEnded = -996;        // end of any action, also after a failure
inline constexpr int32_t kInfoNewDisk = -993;            // list: the install file, TDiskParameter
inline constexpr int32_t kInfoInstallingHelpers = -992;  // a file container starts its helpers
inline constexpr int32_t kInfoInstallBegins = -990;      // Install: the node's step begins; none
inline constexpr int32_t kInfoInstallEnded = -989;       // Install: the node's step ended; none
inline constexpr int32_t kInfoDownloadStatus = -988;     // TDownloadStatusParameter
inline constexpr int32_t kInfoShowMessage = -974;        // TMessageParameter
inline constexpr int32_t kInfoHideMessage = -973;        // the message is over; none

// ---- Control event codes (sender, code, parameter) ---------------------------------------------

inline constexpr int32_t kControlFileInstalled = 1001;        // the install file
inline constexpr int32_t kControlFileInstallStarts = 1002;    // the install file
inline constexpr int32_t kControlBeforeFileWrite = 1003;      // the install file
inline constexpr int32_t kControlCompressStarts = 1004;       // the install file
inline constexpr int32_t kControlCompressEnded = 1005;        // the install file
inline constexpr int32_t kControlCopyStarts = 1006;           // the install file
inline constexpr int32_t kControlCopyEnded = 1007;            // the install file
inline constexpr int32_t kControlInstallStatus = 1008;        // list: file, TFileStatusParameter
inline constexpr int32_t kControlCompressStatus = 1009;       // as 1008
inline constexpr int32_t kControlCopyStatus = 1010;           // as 1008
inline constexpr int32_t kControlNewDisk = 1011;              // list: file, TDiskParameter
inline constexpr int32_t kControlContainerActionStarts = 1012;  // the file container
inline constexpr int32_t kControlContainerActionEnded = 1013;   // the file container
inline constexpr int32_t kControlDownloadStatus = 1014;       // TDownloadStatusParameter
inline constexpr int32_t kControlFileSkipped = 1015;          // the install file (not a list)
inline constexpr int32_t kControlFileNotWritten = 1016;       // the install file (not a list)

// ---- Parameter classes --------------------------------------------------------------------------

// Information event -974: a text to show.
class TMessageParameter : public TObject {
  VANTRELL_CLASS(TMessageParameter, TObject)
 public:
  TMessageParameter() = default;
  explicit TMessageParameter(std::string message) : Message(std::move(message)) {}
  std::string Message;
};

// Control event 1011 and information event -993: the archive engine needs a further disk file.
class TDiskParameter : public TObject {
  VANTRELL_CLASS(TDiskParameter, TObject)
 public:
  int32_t DiskNumber = 0;
  // Where the disk file is looked for; handlers may change it.
  std::string Path;
};

// Control events 1008 to 1010 and information event -998: progress of one install file.
class TFileStatusParameter : public TObject {
  VANTRELL_CLASS(TFileStatusParameter, TObject)
 public:
  int32_t BytesDone = 0;
  int32_t Percent = 0;
  std::string FileName;  // SourceFileName of the install file
  TlzhFileStats Stats;   // a copy of the archive engine's status record
  int32_t ContainerDone = 0;     // bytes done in the container handling the event
  int32_t ContainerPercent = 0;  // percent done in that container
};

// Control event 1014 and information event -988: progress of a transfer from the net location.
class TDownloadStatusParameter : public TObject {
  VANTRELL_CLASS(TDownloadStatusParameter, TObject)
 public:
  TDownloadStatusParameter() = default;
  // Percent is round(bytesDone / bytesTotal * 100), halves to even; 0 when it cannot be computed
  // (a total of 0).
  TDownloadStatusParameter(int32_t transferInfo, std::string fileName, int32_t bytesTotal,
                           int32_t bytesDone);

  int32_t TransferInfo = 0;  // value A of the net location's progress callback, passed through
  std::string FileName;
  int32_t BytesTotal = 0;
  int32_t BytesDone = 0;
  int32_t Percent = 0;
};

}  // namespace vantrell
