/*
 * Registers the model tests' node classes with the framework and implements the fetch of
 * TCopyNetLocation. A fetch copies the source in chunks into a .part file beside the target and
 * moves it into place only when the full length has arrived. A failed or cancelled fetch therefore
 * leaves an earlier target as it was, and framework exceptions reach the caller as ENetLocation.
 */
#include "ModelTestSupport.h"

#include "framework/Streams.h"
#include "platform/FileUtils.h"

namespace vantrell::testing {

VANTRELL_REGISTER_CLASS(TTestNode);
VANTRELL_REGISTER_CLASS(TTestGroup);
VANTRELL_REGISTER_CLASS(TTestContainer);
VANTRELL_REGISTER_CLASS(TTestFile);
VANTRELL_REGISTER_CLASS(TInstallBDE);
VANTRELL_REGISTER_CLASS(TTestInstall);
VANTRELL_REGISTER_CLASS(TCopyNetLocation);

void TCopyNetLocation::Fetch(const std::string& remoteFileName, const std::string& localPath) {
  ++fetches;
  fetched.push_back(remoteFileName);
  // A cancel left over from an earlier fetch would otherwise stop this one after its first chunk.
  ClearNetTransferCancel();
  const std::string source = sourceDirectory + "\\" + remoteFileName;
  const std::string partial = localPath + ".part";
  try {
    TFileStream in(source, fmOpenRead | fmShareDenyWrite);
    const int64_t total = in.Size();
    ReportProgress(remoteFileName, ntsStarting, 0, total);
    {
      // The inner block closes the partial file before it is moved. An empty source skips the loop
      // and still yields an empty target.
      TFileStream out(partial, fmCreate);
      std::string chunk(64 * 1024, '\0');
      int64_t done = 0;
      while (done < total) {
        const int32_t n = in.Read(chunk.data(), static_cast<int32_t>(chunk.size()));
        if (n <= 0) throw ENetLocation("short read of " + source);
        out.WriteBuffer(chunk.data(), n);
        done += n;
        ReportProgress(remoteFileName, ntsTransferring, done, total);
        // Asked after the report because a progress handler may have cancelled during it, even on
        // the last chunk.
        if (NetTransferCancelled()) throw ENetLocation("cancelled: " + source);
      }
    }
    if (!platform::MoveFileEx(partial, localPath, platform::MOVEFILE_REPLACE_EXISTING))
      throw ENetLocation("cannot put " + localPath);
    ReportProgress(remoteFileName, ntsComplete, total, total);
  } catch (const ENetLocation&) {
    // The stream has been closed by unwinding, so the partial file can be deleted here.
    platform::DeleteFile(partial);
    throw;
  } catch (const Exception& e) {
    platform::DeleteFile(partial);
    throw ENetLocation(e.Message());
  }
}

}  // namespace vantrell::testing
