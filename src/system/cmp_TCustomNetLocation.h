// The net location: where a net-distributed installation fetches its archives from.
//
// The install project model knows a net location only through this header: the login
// information, one fetch operation, the progress callback slot and the process-wide cancel flag.
// The real component (FTP and HTTP over libcurl) is TNetLocation in src/net; the model never uses
// it directly, so a project can name any component derived from TCustomNetLocation.
//
// The login information keeps six settings, in this order, each with the meaning the install
// model gives it:
//   Anonymous        the flag             log in without a user name (FTP "anonymous")
//   Server           server directory     the server's address: a host name, "host:port", or a
//                                         URL start such as "https://example.com/dist"
//   RemoteDirectory  remote directory     the directory on the server that holds the files
//   UserName         the third text       the account to log in with (ignored when Anonymous)
//   Protocol         protocol index       npFTP = 0, npHTTP = 1 (HTTPS when Server says so)
//   Password         the last text        the account's password (ignored when Anonymous)
// The model builds the build directory's staging path from Server and RemoteDirectory, and asks
// IsComplete before a fetch.
//
// The password is stored with the form (an installation program that fetches unattended must
// carry it), but it is never shown, logged or put into an error message by this library; a
// component may take it from elsewhere instead (TNetLocation: an environment variable).
//
// Progress callback and cancel flag. Before a fetch the caller may point OnProgress at its own
// handler and clears it afterwards; the component calls it while the transfer runs. A user
// interface that wants to stop the transfer (usually from inside that handler) calls
// CancelNetTransfer(); the fetch then stops as soon as it can, removes what it wrote and raises
// ENetLocation, leaving the flag set so that the caller can tell a cancellation from a failure.
// Every fetch clears the flag when it starts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/Component.h"
#include "i18n/exceptions_Vantrell.h"

namespace vantrell {

// A fetch failed or was cancelled. The message names the URL (never the password) and says why.
class ENetLocation : public EVantrellAbnormal {
 public:
  using EVantrellAbnormal::EVantrellAbnormal;
};

enum TNetProtocol : int32_t { npFTP = 0, npHTTP = 1 };

// What value A of a progress report says about the transfer.
enum TNetTransferStage : int32_t {
  ntsStarting = 0,      // connected or connecting; no byte has arrived yet
  ntsTransferring = 1,  // bytes are arriving
  ntsComplete = 2,      // the file is in place at the local path (the last report of a fetch)
};

// (sender, remote file name, value A = a TNetTransferStage, bytes done, bytes total (0 while
// unknown), value B = percent done 0..100 (0 while the total is unknown)).
using TNetProgressEvent =
    std::function<void(TObject* sender, const std::string& fileName, int32_t stage,
                       int64_t bytesDone, int64_t bytesTotal, int32_t percent)>;

class TLoginInformation : public TPersistent {
  VANTRELL_CLASS(TLoginInformation, TPersistent)
 public:
  TLoginInformation() = default;

  bool Anonymous() const { return anonymous_; }
  void SetAnonymous(bool value) { anonymous_ = value; }
  const std::string& Server() const { return server_; }
  void SetServer(const std::string& value) { server_ = value; }
  const std::string& RemoteDirectory() const { return remoteDirectory_; }
  void SetRemoteDirectory(const std::string& value) { remoteDirectory_ = value; }
  const std::string& UserName() const { return userName_; }
  void SetUserName(const std::string& value) { userName_ = value; }
  TNetProtocol Protocol() const { return protocol_; }
  void SetProtocol(TNetProtocol value) { protocol_ = value; }
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& value) { password_ = value; }

  // Complete enough for the model to try a fetch: with Anonymous set, RemoteDirectory is not
  // blank; without it, at least one of RemoteDirectory, UserName and Password is not blank.
  // (Blank: empty or only blanks.)
  bool IsComplete() const;

  void Assign(const TPersistent* source) override;
  // Anonymous, Server, RemoteDirectory, UserName, Protocol, Password, in that order.
  void DeclareProperties(TPropertyList& list) override;

 private:
  bool anonymous_ = false;
  std::string server_;
  std::string remoteDirectory_;
  std::string userName_;
  TNetProtocol protocol_ = npFTP;
  std::string password_;
};

class TCustomNetLocation : public TComponent {
  VANTRELL_CLASS(TCustomNetLocation, TComponent)
 public:
  explicit TCustomNetLocation(TComponent* owner);

  TLoginInformation* LoginInformation() { return &login_; }
  const TLoginInformation* LoginInformation() const { return &login_; }
  // Copies the given login information (the object stays owned by the component).
  void SetLoginInformation(const TLoginInformation* value) { login_.Assign(value); }

  // Transfers the remote file `remoteFileName` (a name inside the login information's remote
  // directory) into the machine path `localPath`, replacing a file there. Reports progress
  // through OnProgress. On any failure or cancellation raises ENetLocation; only a complete
  // transfer puts a file at `localPath`, so a failed one leaves what was there (usually nothing)
  // untouched and no partial file behind.
  virtual void Fetch(const std::string& remoteFileName, const std::string& localPath) = 0;

  // The progress callback slot (see the top of this file).
  TNetProgressEvent OnProgress;

  // Publishes LoginInformation (nested: LoginInformation.Server = ...).
  void DeclareProperties(TPropertyList& list) override;

 protected:
  // Calls OnProgress when it is set, with this component as sender and the percent computed
  // from the byte counts.
  void ReportProgress(const std::string& fileName, TNetTransferStage stage, int64_t bytesDone,
                      int64_t bytesTotal);

 private:
  TLoginInformation login_;
};

// The process-wide cancel flag of the net location unit (see the top of this file).
void CancelNetTransfer();
// Checks a fetched file before the fetch reports it done (the installation run's integrity check
// sets it): called with the remote file name and the complete local copy; what it raises, the
// fetch raises, after removing the copy. Empty: no check.
extern std::function<void(const std::string& remoteFileName, const std::string& localPath)>
    CheckFetchedFile;
bool NetTransferCancelled();
void ClearNetTransferCancel();

}  // namespace vantrell
