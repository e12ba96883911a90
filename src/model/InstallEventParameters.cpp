/*
 * Builds the download progress parameter, working out Percent once from the byte counts passed in,
 * so 50 of 200 gives 25 and later field changes leave it alone.
 */
#include "model/InstallEventParameters.h"

#include "system/routines_Strings.h"

namespace vantrell {

TDownloadStatusParameter::TDownloadStatusParameter(int32_t transferInfo, std::string fileName,
                                                   int32_t bytesTotal, int32_t bytesDone)
    : TransferInfo(transferInfo),
      FileName(std::move(fileName)),
      BytesTotal(bytesTotal),
      BytesDone(bytesDone),
      Percent(static_cast<int32_t>(RoundedRatio(bytesDone, bytesTotal, 100.0))) {}

}  // namespace vantrell
