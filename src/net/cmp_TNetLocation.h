// TNetLocation: the net location component of an installation program, fetching files over FTP,
// HTTP and HTTPS with libcurl.
//
// The URL of a remote file is made from the login information (cmp_TCustomNetLocation.h):
//   Server given with a scheme ("https://host:8443/base")  that scheme, host and base path
//   Server without one ("host" or "host:2121")            ftp:// for npFTP, http:// for npHTTP
// then RemoteDirectory (backslashes count as slashes) and the file name, each path segment
// percent-encoded. Only ftp, ftps, http and https are accepted, also for HTTP redirects (at most
// five, never from https to http), so a stored server text cannot make the fetch read a local
// file or speak another protocol. HTTPS and FTPS certificates and host names are verified against
// the system's certificate store, or, when CertificateFile names a file of PEM certificates,
// against those alone (for servers whose certificate comes from an authority of their own).
//
// Login: with Anonymous set, or without a user name, FTP logs in as "anonymous" and HTTP sends no
// credentials. Otherwise the user name and the password go to libcurl as credentials, never into
// the URL, so no message or log line can carry them. The password is LoginInformation.Password,
// which is stored with the form; a project that should not carry the password names an
// environment variable in PasswordVariable instead, and the fetch reads the password from it.
//
// A fetch writes into a temporary file beside the target through the machine layer (so share
// modes, disk capacity and fault injection apply), flushes it, and renames it into place only
// when the transfer is complete; on every failure and on cancellation the temporary file is
// removed, so nothing that looks like a complete file is left behind.
//
// Errors (all ENetLocation; messages name the URL without credentials):
//   no remote file name       "No remote file name was given to the net location %s"
//   no server                 "No server is given for the net location %s"
//   server text               "The server %s of the net location %s is not an FTP or HTTP address"
//   password variable unset   "The environment variable %s that holds the password of %s is not set"
//   a transfer that failed    "Could not fetch %s: %s" with the reason: the server's answer
//                             (HTTP status such as 404), the file not on the server, the login
//                             refused, no connection, no answer within Timeout seconds, a
//                             certificate that cannot be trusted, a local file that could not
//                             be written, a certificate file that could not be read (with
//                             the system's error text)
//   cancelled                 "The transfer of %s was cancelled" (NetTransferCancelled() is true)
#pragma once

#include <cstdint>
#include <string>

#include "system/cmp_TCustomNetLocation.h"

namespace vantrell {

struct NetTransfer;

class TNetLocation : public TCustomNetLocation {
  VANTRELL_CLASS(TNetLocation, TCustomNetLocation)
 public:
  static constexpr int32_t kDefaultTimeout = 30;

  explicit TNetLocation(TComponent* owner);

  // Seconds allowed for connecting, for each answer of the server, and for a transfer that
  // moves no data, before the fetch is given up. At least 1.
  int32_t Timeout() const { return timeout_; }
  void SetTimeout(int32_t seconds);

  // The name of an environment variable holding the password; empty: use the stored password.
  const std::string& PasswordVariable() const { return passwordVariable_; }
  void SetPasswordVariable(const std::string& name) { passwordVariable_ = name; }

  // A machine path of PEM certificates to trust instead of the system's store; empty: the store.
  // Read through the machine layer at every fetch.
  const std::string& CertificateFile() const { return certificateFile_; }
  void SetCertificateFile(const std::string& path) { certificateFile_ = path; }

  // The URL of a remote file as the fetch uses it. Raises the first two errors above.
  std::string RemoteUrl(const std::string& remoteFileName) const;

  // See the top of this file and TCustomNetLocation::Fetch. Clears the cancel flag first.
  // Reports ntsStarting once, ntsTransferring as bytes arrive, and ntsComplete once the file is
  // in place. Between reports it lets the application process pending messages; a Ctrl-C that
  // ends the application, or CancelNetTransfer(), cancels the transfer.
  void Fetch(const std::string& remoteFileName, const std::string& localPath) override;

  // LoginInformation (inherited), Timeout (default 30), PasswordVariable, CertificateFile.
  void DeclareProperties(TPropertyList& list) override;

 private:
  friend struct NetTransfer;
  std::string Password() const;

  int32_t timeout_ = kDefaultTimeout;
  std::string passwordVariable_;
  std::string certificateFile_;
};

}  // namespace vantrell
