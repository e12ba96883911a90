// One fetch, from the component's point of view:
//   reserve   a temporary name beside the target (created empty, exclusively)
//   transfer  libcurl writes into the open temporary file; the progress hook reports, pumps
//             messages and stops the transfer on cancellation
//   commit    flush, close, rename over the target - only after libcurl reported success
// Any failure between reserve and commit closes and deletes the temporary file (TempFile's
// destructor), so the target either gets the complete file or is never touched.
#include "net/cmp_TNetLocation.h"
#include "system/DecisionLog.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

#include "framework/Forms.h"
#include "framework/Streams.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"

namespace vantrell {

namespace {

constexpr const char* kNoServer = "No server is given for the net location %s";
constexpr const char* kBadServer =
    "The server %s of the net location %s is not an FTP or HTTP address";
constexpr const char* kNoPassword =
    "The environment variable %s that holds the password of %s is not set";
constexpr const char* kNoFileName = "No remote file name was given to the net location %s";
constexpr const char* kFetchFailed = "Could not fetch %s: %s";
constexpr const char* kCancelled = "The transfer of %s was cancelled";

constexpr const char* kAllowedProtocols = "ftp,ftps,http,https";
constexpr long kMaxRedirects = 5;

void InitCurlOnce() {
  struct Global {
    Global() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~Global() { curl_global_cleanup(); }
  };
  static Global global;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Percent-encodes every byte of a path segment except the unreserved ones.
std::string EscapeSegment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : segment) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The path's segments (split at slashes and backslashes, empty ones dropped), each encoded and
// preceded by a slash.
std::string EscapePath(std::string_view path) {
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out += '/' + EscapeSegment(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The URL with any "user:password@" of its authority left out, for messages.
std::string DisplayUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t hostStart = scheme + 3;
  const size_t authorityEnd = url.find('/', hostStart);
  const size_t at = url.rfind('@', authorityEnd == std::string::npos ? url.npos : authorityEnd);
  if (at == std::string::npos || at < hostStart) return url;
  return url.substr(0, hostStart) + url.substr(at + 1);
}

// A last guard: whatever a server or libcurl put into a message, the password does not leave.
std::string WithoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

// The temporary file of one fetch: reserved beside the target, open for writing, deleted unless
// committed.
class TempFile {
 public:
  explicit TempFile(const std::string& target) {
    std::string directory = platform::ExtractFilePath(target);
    if (directory.empty()) directory = ".\\";
    if (platform::GetTempFileName(directory, "net", 0, &path_) == 0) {
      Fail("could not create a temporary file in " + directory);
    }
    handle_.Reset(platform::CreateFile(path_, platform::GENERIC_WRITE, platform::FILE_SHARE_READ,
                                       platform::TRUNCATE_EXISTING,
                                       platform::FILE_ATTRIBUTE_NORMAL));
    if (!handle_) {
      const platform::DWORD code = platform::GetLastError();
      platform::DeleteFile(path_);  // reserved above; the destructor does not run for us
      platform::SetLastError(code);
      Fail("could not open " + path_);
    }
  }
  ~TempFile() {
    if (path_.empty()) return;
    handle_.Reset();
    platform::DeleteFile(path_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  platform::HANDLE Handle() const { return handle_.Get(); }
  const std::string& Path() const { return path_; }

  // Flushes and closes the file and renames it over `target`; raises the reason on failure
  // (the destructor then removes the temporary file).
  void CommitTo(const std::string& target) {
    if (!platform::FlushFileBuffers(handle_.Get())) Fail("could not write " + path_);
    if (!platform::CloseHandle(handle_.Release())) Fail("could not write " + path_);
    if (!platform::MoveFileEx(path_, target, platform::MOVEFILE_REPLACE_EXISTING))
      Fail("could not replace " + target);
    path_.clear();
  }

  // The reason of a failed step: what failed and the system's text for the last error.
  struct Failure {
    std::string reason;
  };

 private:
  [[noreturn]] static void Fail(const std::string& what) {
    throw Failure{what + " (" + platform::SysErrorMessage(platform::GetLastError()) + ")"};
  }

  std::string path_;
  platform::UniqueHandle handle_;
};

std::string ReasonOf(CURLcode code, CURL* curl, const char* details, int32_t timeout) {
  switch (code) {
    case CURLE_HTTP_RETURNED_ERROR: {
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      std::string reason = "the server answered " + std::to_string(status);
      if (status == 404 || status == 410) reason += " (the file is not on the server)";
      if (status == 401 || status == 403) reason += " (the login was refused)";
      return reason;
    }
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED:
      return "the file or its directory is not on the server";
    case CURLE_LOGIN_DENIED:
      return "the server refused the login";
    case CURLE_COULDNT_CONNECT:
      return "could not connect to the server";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "the server's name is not known";
    case CURLE_OPERATION_TIMEDOUT:
      return "the server did not answer within " + std::to_string(timeout) +
             (timeout == 1 ? " second" : " seconds");
    case CURLE_PEER_FAILED_VERIFICATION:
      return std::string("the server's certificate cannot be trusted") +
             (details[0] ? std::string(" (") + details + ")" : std::string());
    default:
      return std::string(curl_easy_strerror(code)) +
             (details[0] ? std::string(" (") + details + ")" : std::string());
  }
}

}  // namespace

// The state one transfer shares with libcurl's callbacks. Callbacks never let an exception
// through libcurl's C frames: they keep it and stop the transfer, and Fetch raises it afterwards.
struct NetTransfer {
  NetTransfer(TNetLocation& owner, const std::string& fileName, platform::HANDLE file)
      : owner(owner), fileName(fileName), file(file) {}

  TNetLocation& owner;
  const std::string& fileName;
  platform::HANDLE file;
  std::string writeFailure;
  std::exception_ptr error;
  curl_off_t reportedDone = -1;
  curl_off_t reportedTotal = -1;
  bool wasTerminated = Application->Terminated();

  static size_t Write(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<NetTransfer*>(self);
    const size_t bytes = size * count;
    platform::DWORD written = 0;
    if (!platform::WriteFile(t->file, data, static_cast<platform::DWORD>(bytes), &written) ||
        written != bytes) {
      const platform::DWORD code = platform::GetLastError();
      std::string path;
      platform::GetHandlePath(t->file, &path);
      t->writeFailure = "could not write " + path + " (" + platform::SysErrorMessage(code) + ")";
      return 0;  // anything short of `bytes` stops libcurl with a write error
    }
    return bytes;
  }

  static int Progress(void* self, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
    auto* t = static_cast<NetTransfer*>(self);
    try {
      if (done != t->reportedDone || total != t->reportedTotal) {
        t->reportedDone = done;
        t->reportedTotal = total;
        t->owner.ReportProgress(t->fileName, done > 0 ? ntsTransferring : ntsStarting, done,
                                total);
      }
      // A Ctrl-C that the application turns into its end is a cancellation of this transfer.
      Application->ProcessMessages();
      if (!t->wasTerminated && Application->Terminated()) CancelNetTransfer();
    } catch (...) {
      t->error = std::current_exception();
      return 1;
    }
    return NetTransferCancelled() ? 1 : 0;
  }
};

TNetLocation::TNetLocation(TComponent* owner) : TCustomNetLocation(owner) {}

void TNetLocation::SetTimeout(int32_t seconds) { timeout_ = seconds < 1 ? 1 : seconds; }

std::string TNetLocation::RemoteUrl(const std::string& remoteFileName) const {
  const TLoginInformation& login = *LoginInformation();
  std::string server = Trimmed(login.Server());
  if (server.empty()) throw ENetLocation(kNoServer, {Name()});
  while (!server.empty() && server.back() == '/') server.pop_back();
  const size_t scheme = server.find("://");
  if (scheme == std::string::npos) {
    server = (login.Protocol() == npHTTP ? "http://" : "ftp://") + server;
  } else {
    const std::string name = Lower(server.substr(0, scheme));
    if (name != "ftp" && name != "ftps" && name != "http" && name != "https")
      throw ENetLocation(kBadServer, {DisplayUrl(server), Name()});
  }
  if (server.find_first_of(" \t\r\n") != std::string::npos)
    throw ENetLocation(kBadServer, {DisplayUrl(server), Name()});
  return server + EscapePath(login.RemoteDirectory()) + EscapePath(remoteFileName);
}

std::string TNetLocation::Password() const {
  if (passwordVariable_.empty()) return LoginInformation()->Password();
  const char* value = std::getenv(passwordVariable_.c_str());
  if (value == nullptr) throw ENetLocation(kNoPassword, {passwordVariable_, Name()});
  return value;
}

void TNetLocation::Fetch(const std::string& remoteFileName, const std::string& localPath) {
  ClearNetTransferCancel();
  // Without a name the URL would name the directory, and a server's listing would be stored as
  // the file.
  if (EscapePath(Trimmed(remoteFileName)).empty()) throw ENetLocation(kNoFileName, {Name()});
  const std::string url = RemoteUrl(remoteFileName);
  const std::string shownUrl = DisplayUrl(url);
  LogDecision("download", {{"url", shownUrl}, {"to", localPath}});
  const TLoginInformation& login = *LoginInformation();
  const bool withLogin = !login.Anonymous() && !Trimmed(login.UserName()).empty();
  const std::string password = withLogin ? Password() : std::string();
  auto failed = [&](const std::string& reason) {
    return ENetLocation(kFetchFailed, {shownUrl, WithoutSecret(reason, password)});
  };

  InitCurlOnce();
  try {
    TempFile temp(localPath);
    ReportProgress(remoteFileName, ntsStarting, 0, 0);
    NetTransfer transfer(*this, remoteFileName, temp.Handle());
    char details[CURL_ERROR_SIZE] = {};
    // Declared last, so that the handle goes before the buffers and the file it points to.
    CurlHandle curl(curl_easy_init());
    if (!curl) throw failed("libcurl could not start a transfer");
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    const bool secure = Lower(url.substr(0, 6)) == "https:";
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string authorities;
    if (!certificateFile_.empty()) {
      try {
        TMemoryStream certificates;
        certificates.LoadFromFile(certificateFile_);
        authorities = certificates.DataString();
      } catch (const Exception& e) {
        throw failed("could not read the certificate file: " + e.Message());
      }
      curl_blob blob{authorities.data(), authorities.size(), CURL_BLOB_COPY};
      curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, details);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout_));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(timeout_));
    // A transfer that moves less than a byte a second for Timeout seconds has stalled.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout_));
    if (withLogin) {
      curl_easy_setopt(c, CURLOPT_USERNAME, login.UserName().c_str());
      curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
      curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &NetTransfer::Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &NetTransfer::Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(c);
    if (transfer.error) std::rethrow_exception(transfer.error);
    if (code == CURLE_ABORTED_BY_CALLBACK && NetTransferCancelled())
      throw ENetLocation(kCancelled, {shownUrl});
    if (code == CURLE_WRITE_ERROR && !transfer.writeFailure.empty())
      throw failed(transfer.writeFailure);
    if (code != CURLE_OK) throw failed(ReasonOf(code, c, details, timeout_));

    curl_off_t size = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &size);
    temp.CommitTo(localPath);
    if (CheckFetchedFile) {
      try {
        CheckFetchedFile(remoteFileName, localPath);
      } catch (...) {
        platform::DeleteFile(localPath);
        throw;
      }
    }
    ReportProgress(remoteFileName, ntsComplete, size, size);
  } catch (const TempFile::Failure& failure) {
    throw failed(failure.reason);
  }
}

void TNetLocation::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  auto p = Publish(this, list);
  p.Integer("Timeout", &TNetLocation::Timeout, &TNetLocation::SetTimeout, kDefaultTimeout);
  p.String("PasswordVariable", &TNetLocation::PasswordVariable, &TNetLocation::SetPasswordVariable);
  p.String("CertificateFile", &TNetLocation::CertificateFile, &TNetLocation::SetCertificateFile);
}

VANTRELL_REGISTER_CLASS(TNetLocation);

}  // namespace vantrell
