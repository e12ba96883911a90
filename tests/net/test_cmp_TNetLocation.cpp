/*
 * Tests fetching files over HTTP, HTTPS and FTP against real servers on the loopback address. One
 * helper process serves a directory of generated files for the whole NetLocationTest suite; its
 * ports are read from the line it prints at the start. Each test points its own component at one
 * of the ports, fetches into the scratch machine's temporary directory, and then looks there for
 * the target and for leftovers. The cancel flag and the application state outlast a test, so they
 * are reset around it. The last test needs no server and checks that the settings survive the
 * stored form.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "framework/Forms.h"
#include "framework/StoredForms.h"
#include "net/cmp_TNetLocation.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/Interrupt.h"
#include "support/FaultLoop.h"
#include "support/HostPrograms.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "setup";
constexpr const char* kPassword = "s3cret-Pass";
// Large enough for the progress and cancel tests to see reports between 0 and 100 %.
constexpr int64_t kBigSize = 50 * 1024 * 1024;
constexpr int64_t kSmallSize = 300 * 1024;

// Bytes that no off-by-a-block copy could reproduce, made eight at a time so that even the
// sanitizer build makes 50 MB quickly.
std::string Pattern(int64_t size, uint64_t seed) {
  std::string data(static_cast<size_t>(size), '\0');
  // The added 1 gives seed 0 a usable start: the shifts and exclusive-ors below would keep a state
  // of zero at zero for good.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t at = 0; at < data.size(); at += sizeof x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The last step copies only what is left: for a size of 10 it writes 2 bytes, not 8 past the
    // end.
    std::memcpy(&data[at], &x, std::min(sizeof x, data.size() - at));
  }
  return data;
}

using testing::ReadHostFile;

// The served directory and the server process, shared by the tests of one program run.
class Servers {
 public:
  // The order matters: the served files, the certificate and the key are on disk before the
  // process that uses them starts. The process id in the directory name keeps parallel runs of the
  // program apart.
  Servers() {
    directory_ = fs::temp_directory_path() / ("vantrell-net-" + std::to_string(getpid()));
    fs::create_directories(directory_ / "dist");
    Write("big.1", Pattern(kBigSize, 1));
    Write("small.1", Pattern(kSmallSize, 2));
    // The blank in the name makes the tests go through URL encoding.
    Write("dist/Main Files.1", "main files");
    const std::string cert = (directory_ / "cert.pem").string();
    const std::string key = (directory_ / "key.pem").string();
    const std::string make = std::string(VANTRELL_OPENSSL) +
                             " req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                             " -addext subjectAltName=IP:127.0.0.1"
                             " -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("openssl could not make a cert");
    Start(VANTRELL_SYSTEM_PYTHON3, {VANTRELL_NET_SERVERS, directory_.string(), kUser, kPassword,
           cert, key});
  }
  ~Servers() {
    // The process is ended before its directory is removed. The error_code form of remove_all
    // reports a failure without throwing, as a destructor must not let an exception out.
    if (server_) server_->Kill();
    std::error_code ec;
    fs::remove_all(directory_, ec);
  }

  // Zero until Start has read them from the server's first line.
  int http = 0, ftp = 0, silent = 0, https = 0;

  std::string Served(const std::string& name) const { return ReadHostFile(directory_ / name); }

 private:
  void Write(const std::string& name, const std::string& data) {
    std::ofstream(directory_ / name, std::ios::binary) << data;
  }

  // The servers run until their standard input closes or they are ended.
  void Start(const std::string& program, std::vector<std::string> args) {
    // A line such as "READY http=8001 ftp=8002 silent=8003 https=8004" fills the four ports. Any
    // other line, such as an error text, converts fewer than four numbers and ends up in the
    // exception.
    const std::string& line = server_.emplace(program, std::move(args)).Status();
    if (sscanf(line.c_str(), "READY http=%d ftp=%d silent=%d https=%d", &http, &ftp, &silent,
               &https) != 4)
      throw std::runtime_error("the test servers did not start: " + line);
  }

  fs::path directory_;
  std::optional<testing::HolderProcess> server_;
};

// Set and deleted by NetLocationTest's suite hooks, so it is null outside that suite.
Servers* servers = nullptr;

// A port that refuses connections while this object lives: bound, never listening. Held rather
// than closed, so that no other program on the machine (a server, or the source port of a
// connection, which would make the client talk to itself) can take it before the client comes.
class RefusingPort {
 public:
  RefusingPort() : socket_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    // The port stays zero, which asks the system for any free one; getsockname then tells which it
    // chose.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot bind a port on 127.0.0.1");
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() {
    if (socket_ >= 0) close(socket_);
  }
  // The object owns the descriptor, and a copy would close it a second time.
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int Port() const { return port_; }

 private:
  int socket_;
  int port_ = 0;
};

struct Report {
  int32_t stage;
  int64_t done;
  int64_t total;
  int32_t percent;
};

class NetLocationTest : public testing::ScratchMachineTest {
 protected:
  // Runs once for the suite, because making the key, the 50 MB file and the process is too slow to
  // repeat for each test.
  static void SetUpTestSuite() { servers = new Servers(); }
  static void TearDownTestSuite() {
    delete servers;
    servers = nullptr;
  }

  void SetUp() override { ClearNetTransferCancel(); }
  void TearDown() override {
    // A handler may refer to locals of the test body, which are gone by now while net still lives.
    net.OnProgress = nullptr;
    ClearNetTransferCancel();
    Application->Reset();
  }

  // Points the component at a test server: FTP with the login, or HTTP.
  void Use(TNetProtocol protocol, const std::string& directory = "") {
    // Sets each login field the tests depend on, so values from an earlier call do not linger.
    // Tests that want an anonymous or an HTTP login change the fields after this call, never
    // before.
    TLoginInformation* login = net.LoginInformation();
    login->SetAnonymous(false);
    login->SetProtocol(protocol);
    login->SetServer("127.0.0.1:" +
                     std::to_string(protocol == npFTP ? servers->ftp : servers->http));
    login->SetRemoteDirectory(directory);
    login->SetUserName(protocol == npFTP ? kUser : "");
    login->SetPassword(protocol == npFTP ? kPassword : "");
  }

  void RecordProgress() {
    net.OnProgress = [this](TObject* sender, const std::string& name, int32_t stage,
                            int64_t done, int64_t total, int32_t percent) {
      EXPECT_EQ(sender, &net);
      reports.push_back({stage, done, total, percent});
    };
  }

  // Names of the files in the machine's temporary directory.
  std::vector<std::string> TempFiles() {
    // The iterator throws if the directory does not exist; the tests that use this call
    // platform::GetTempPath() first.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(machine().HostPath(kTempDir)))
      names.push_back(entry.path().filename().string());
    return names;
  }

  static constexpr const char* kTempDir = "C:\\WINDOWS\\TEMP";
  // Lies in the directory that TempFiles lists, so one listing shows both the finished target and
  // any temporary file left behind.
  static constexpr const char* kTarget = "C:\\WINDOWS\\TEMP\\x.1";
  TNetLocation net{nullptr};
  std::vector<Report> reports;
};

TEST_F(NetLocationTest, FetchesBigFileWithRisingProgress) {
  platform::GetTempPath();
  for (TNetProtocol protocol : {npHTTP, npFTP}) {
    SCOPED_TRACE(protocol == npFTP ? "FTP" : "HTTP");
    Use(protocol);
    reports.clear();
    RecordProgress();
    net.Fetch("big.1", kTarget);
    EXPECT_TRUE(ReadHostFile(machine().HostPath(kTarget)) == servers->Served("big.1"));
    // A start, something in between and a completion make three.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().stage, ntsStarting);
    EXPECT_EQ(reports.back().stage, ntsComplete);
    EXPECT_EQ(reports.back().done, kBigSize);
    EXPECT_EQ(reports.back().percent, 100);
    int middle = 0;
    for (size_t i = 1; i < reports.size(); ++i) {
      // Equal neighbours are allowed, since a percentage covers many bytes of a large file.
      EXPECT_GE(reports[i].done, reports[i - 1].done);
      EXPECT_GE(reports[i].percent, reports[i - 1].percent);
      if (reports[i].percent > 0 && reports[i].percent < 100) ++middle;
    }
    EXPECT_GT(middle, 0) << "no report between 0 and 100 %";
    // The second round fetches over the file of the first, so this also shows that replacing a
    // target leaves nothing extra.
    EXPECT_EQ(TempFiles(), std::vector<std::string>{"x.1"});
  }
}

TEST_F(NetLocationTest, FetchesFromRemoteDirectoriesAnonymouslyAndWithLogin) {
  platform::GetTempPath();
  for (TNetProtocol protocol : {npHTTP, npFTP}) {
    Use(protocol, "\\dist\\");
    // Use has just filled in a login for FTP; the anonymous setting is switched on over it.
    net.LoginInformation()->SetAnonymous(true);
    net.Fetch("Main Files.1", kTarget);
    EXPECT_EQ(machine().ReadFile(kTarget), "main files");
  }
  // HTTP with a login: the credentials open the private part of the server.
  Use(npHTTP, "private");
  net.LoginInformation()->SetUserName(kUser);
  net.LoginInformation()->SetPassword(kPassword);
  net.Fetch("small.1", kTarget);
  EXPECT_TRUE(machine().ReadFile(kTarget) == servers->Served("small.1"));
  Use(npFTP, "\\dist\\");
  // Backslashes become slashes, the blank becomes %20, and the login set by Use does not appear in
  // the address.
  EXPECT_EQ(net.RemoteUrl("Main Files.1"),
            "ftp://127.0.0.1:" + std::to_string(servers->ftp) + "/dist/Main%20Files.1");
}

TEST_F(NetLocationTest, CancelledHalfwayLeavesNoFile) {
  platform::GetTempPath();
  enum How { kFlag, kCtrlC, kHandlerThrows };
  for (TNetProtocol protocol : {npHTTP, npFTP}) {
    for (How how : {kFlag, kCtrlC, kHandlerThrows}) {
      SCOPED_TRACE(std::to_string(protocol) + " " + std::to_string(how));
      Use(protocol);
      int64_t doneAtCancel = 0;
      net.OnProgress = [&](TObject*, const std::string&, int32_t, int64_t done, int64_t total,
                           int32_t percent) {
        // Acts once, on the first report at 50 % or more; later reports find doneAtCancel set and
        // return.
        if (percent < 50 || doneAtCancel) return;
        doneAtCancel = done;
        if (how == kFlag) CancelNetTransfer();
        if (how == kCtrlC) platform::RaiseInterrupt();  // no handler: Ctrl-C ends the application
        if (how == kHandlerThrows) Abort();
      };
      try {
        net.Fetch("big.1", kTarget);
        ADD_FAILURE() << "the fetch was not cancelled";
      } catch (const ENetLocation& e) {
        // The flag and Ctrl-C end in an ENetLocation that says cancelled. An exception from the
        // handler must arrive with its own class, so each catch also checks which way was used.
        EXPECT_NE(how, kHandlerThrows);
        EXPECT_NE(std::string(e.what()).find("cancelled"), std::string::npos) << e.what();
      } catch (const EAbort&) {
        EXPECT_EQ(how, kHandlerThrows);  // the handler's own error comes through unchanged
      }
      EXPECT_GT(doneAtCancel, 0);
      // The kCtrlC round leaves the flag set, yet the kHandlerThrows round after it must end with
      // the flag unset, so one of the calls in between has to clear it.
      EXPECT_EQ(NetTransferCancelled(), how != kHandlerThrows);
      EXPECT_TRUE(TempFiles().empty());
      Application->Reset();
    }
  }
}

TEST_F(NetLocationTest, ServerErrorsNameTheUrlButNeverThePassword) {
  platform::GetTempPath();
  const std::string ftpBase = "127.0.0.1:" + std::to_string(servers->ftp);
  const std::string httpBase = "127.0.0.1:" + std::to_string(servers->http);
  // Must live until the last case has run, as it holds the port that refuses.
  const RefusingPort refusing;
  const std::string refused = "127.0.0.1:" + std::to_string(refusing.Port());
  const std::string silent = "127.0.0.1:" + std::to_string(servers->silent);
  const std::string https = "https://127.0.0.1:" + std::to_string(servers->https);
  struct Case {
    TNetProtocol protocol;
    std::string server;
    std::string user;
    std::string password;
    std::string file;
    std::string url;     // as the message must name it
    std::string reason;  // a piece of the message
  };
  // The url column never contains a login, even where the server text carries one before the @
  // sign. The last row has no certificate file set, so the self-signed certificate must be
  // refused.
  const Case cases[] = {
      {npHTTP, httpBase, "", "", "missing.1", "http://" + httpBase + "/missing.1", "404"},
      {npFTP, ftpBase, kUser, kPassword, "missing.1", "ftp://" + ftpBase + "/missing.1",
       "not on the server"},
      {npFTP, ftpBase, kUser, "Wrong-Secret-77", "small.1", "ftp://" + ftpBase + "/small.1",
       "refused the login"},
      {npHTTP, httpBase + "/private", kUser, "Wrong-Secret-77", "small.1",
       "http://" + httpBase + "/private/small.1", "401 (the login was refused)"},
      {npFTP, "ftp://" + std::string(kUser) + ":Wrong-Secret-77@" + ftpBase, "", "", "small.1",
       "ftp://" + ftpBase + "/small.1", "refused the login"},
      {npHTTP, refused, "", "", "small.1", "http://" + refused + "/small.1", "could not connect"},
      {npFTP, refused, kUser, "Wrong-Secret-77", "small.1", "ftp://" + refused + "/small.1",
       "could not connect"},
      {npHTTP, silent, "", "", "small.1", "http://" + silent + "/small.1", "did not answer"},
      {npFTP, silent, kUser, "Wrong-Secret-77", "small.1", "ftp://" + silent + "/small.1",
       "did not answer"},
      {npHTTP, https, "", "", "small.1", https + "/small.1", "certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.reason);
    // Only the silent server waits for the timeout; the others keep the default, so that a slow
    // answer from a busy machine is not taken for no answer.
    net.SetTimeout(c.reason == "did not answer" ? 1 : TNetLocation::kDefaultTimeout);
    TLoginInformation* login = net.LoginInformation();
    login->SetProtocol(c.protocol);
    login->SetServer(c.server);
    login->SetUserName(c.user);
    login->SetPassword(c.password);
    try {
      net.Fetch(c.file, kTarget);
      ADD_FAILURE() << "no error";
    } catch (const ENetLocation& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("Could not fetch " + c.url + ": "), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      // The row for the missing FTP file logs in with the right password, so both the wrong and
      // the right one are searched for.
      EXPECT_EQ(message.find("Wrong-Secret-77"), std::string::npos) << message;
      EXPECT_EQ(message.find(kPassword), std::string::npos) << message;
    }
    // A failed transfer must not look like a cancelled one to the caller.
    EXPECT_FALSE(NetTransferCancelled());
    EXPECT_TRUE(TempFiles().empty());
  }
}

TEST_F(NetLocationTest, HttpsTrustsTheGivenCertificatesForTheirHostOnly) {
  platform::GetTempPath();
  // Copied into the scratch machine because SetCertificateFile takes a machine path, not a host
  // path.
  machine().WriteFile("C:\\certs\\ca.pem", servers->Served("cert.pem"));
  const std::string port = std::to_string(servers->https);
  net.LoginInformation()->SetServer("https://127.0.0.1:" + port);
  net.SetCertificateFile("C:\\certs\\ca.pem");
  net.Fetch("small.1", kTarget);
  EXPECT_TRUE(machine().ReadFile(kTarget) == servers->Served("small.1"));

  struct Case {
    std::string server;
    std::string certificates;
    std::string reason;
  };
  // The first row reaches the same server through a name the certificate does not contain, so
  // trusting the file is not enough. The second names a file that was never written and must fail
  // rather than go on without it.
  const Case cases[] = {
      {"https://localhost:" + port, "C:\\certs\\ca.pem", "certificate cannot be trusted"},
      {"https://127.0.0.1:" + port, "C:\\certs\\none.pem", "could not read the certificate"},
  };
  for (const Case& c : cases) {
    net.LoginInformation()->SetServer(c.server);
    net.SetCertificateFile(c.certificates);
    try {
      // Another target than before, so the listing after the loop can tell the earlier success,
      // x.1, from a leftover of these failures.
      net.Fetch("small.1", "C:\\WINDOWS\\TEMP\\y.1");
      ADD_FAILURE() << c.server;
    } catch (const ENetLocation& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(TempFiles(), std::vector<std::string>{"x.1"});
}

TEST_F(NetLocationTest, RefusesServersThatAreNotFtpOrHttp) {
  for (const char* server : {"", "   ", "file:///etc", "gopher://127.0.0.1", "dict://x:pw@h",
                             "127.0.0.1 /x", "127.0.0.1"}) {  // the last: no file name
    net.LoginInformation()->SetServer(server);
    try {
      // For the plain address the server is acceptable, so the blank file name has to cause the
      // refusal.
      net.Fetch(std::string(server) == "127.0.0.1" ? " " : "x.1", kTarget);
      ADD_FAILURE() << server;
    } catch (const ENetLocation& e) {
      // One of the servers carries a password in its address, and the error must not repeat it.
      EXPECT_EQ(std::string(e.what()).find("pw"), std::string::npos) << e.what();
    }
  }
}

// Every failing step of the machine layer either makes the fetch raise, with the old target
// untouched and no temporary file left, or does not matter, and the complete file is in place.
TEST_F(NetLocationTest, FailedWritesLeaveTheOldTargetAndNoTemporaryFile) {
  using platform::FaultKind;
  platform::GetTempPath();
  Use(npHTTP);
  const std::string served = servers->Served("small.1");
  for (FaultKind kind :
       {FaultKind::kOpen, FaultKind::kWrite, FaultKind::kClose, FaultKind::kRename}) {
    int failures = 0;
    int fired = 0;
    size_t handles = 0;
    bool failed = false;
    // A fatal failure inside the helper only returns from the helper; this macro makes it end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingCall(
        kind, platform::ERROR_DISK_FULL, 200,
        [&](int) {
          // Each round starts from the old content, and the handles are counted after this write,
          // so only the fetch can change the number.
          machine().WriteFile(kTarget, "old");
          handles = platform::OpenHandleCount();
          failed = false;
          try {
            net.Fetch("small.1", kTarget);
          } catch (const ENetLocation& e) {
            failed = true;
            EXPECT_NE(std::string(e.what()).find("Could not fetch http://"), std::string::npos)
                << e.what();
          }
        },
        [&](int, bool faultFired) {
          // Without an injected fault the fetch has to succeed. After a fault it may still
          // succeed, but then the complete file must be in place, never a mixture.
          EXPECT_TRUE(faultFired || !failed);
          EXPECT_TRUE(machine().ReadFile(kTarget) == (failed ? std::string("old") : served));
          EXPECT_EQ(TempFiles(), std::vector<std::string>{"x.1"});
          EXPECT_EQ(platform::OpenHandleCount(), handles);
          failures += failed;
        },
        &fired));
    // Guards against a loop that passes because its faults never reached a step the fetch depends
    // on.
    EXPECT_GT(failures, 0) << platform::FaultKindName(kind) << " never made the fetch fail";
  }
}

TEST_F(NetLocationTest, PasswordFromAnEnvironmentVariable) {
  platform::GetTempPath();
  Use(npFTP);
  // Use has set the password; emptying it leaves the variable as the only source. While the
  // variable is missing, the error has to name it.
  net.LoginInformation()->SetPassword("");
  net.SetPasswordVariable("VANTRELL_TEST_NET_PASSWORD");
  try {
    net.Fetch("small.1", kTarget);
    ADD_FAILURE() << "no error for a missing variable";
  } catch (const ENetLocation& e) {
    EXPECT_NE(std::string(e.what()).find("VANTRELL_TEST_NET_PASSWORD"), std::string::npos);
  }
  machine().SetEnv("VANTRELL_TEST_NET_PASSWORD", kPassword);
  net.Fetch("small.1", kTarget);
  EXPECT_EQ(machine().ReadFile(kTarget), servers->Served("small.1"));
}

TEST(NetLocationForm, RoundTripsThroughTheStoredForm) {
  TForm form(nullptr);
  form.SetName("SetupForm");
  // The form owns the component, so it is not deleted here.
  auto* net = new TNetLocation(&form);
  net->SetName("Downloads");
  // Must come before the setters: it checks that a new component's values agree with its declared
  // defaults.
  EXPECT_TRUE(DefaultMismatches(net).empty());
  TLoginInformation* login = net->LoginInformation();
  login->SetAnonymous(true);
  login->SetServer("https://example.com/dist");
  login->SetRemoteDirectory("v1");
  login->SetUserName("setup");
  login->SetProtocol(npHTTP);
  // The apostrophe tries the quoting of strings in the text form.
  login->SetPassword("p'w");
  net->SetTimeout(5);
  net->SetPasswordVariable("SETUP_PASSWORD");
  net->SetCertificateFile("C:\\certs\\ca.pem");
  const std::string text = ComponentToString(&form);

  TForm copy(nullptr);
  StringToComponent(text, &copy);
  auto* read = dynamic_cast<TNetLocation*>(copy.FindComponent("Downloads"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Timeout(), 5);
  EXPECT_EQ(read->PasswordVariable(), "SETUP_PASSWORD");
  EXPECT_EQ(read->CertificateFile(), "C:\\certs\\ca.pem");
  EXPECT_EQ(read->LoginInformation()->Password(), "p'w");
  // Comparing the whole text also covers what is not checked one by one, such as the form's name
  // and the remote directory.
  EXPECT_EQ(ComponentToString(&copy), text);
  // The scheme comes from the server text, https although the protocol is npHTTP, and the server's
  // own path stands before the remote directory: /dist, then /v1, then the encoded name.
  EXPECT_EQ(read->RemoteUrl("a b.1"), "https://example.com/dist/v1/a%20b.1");
}

}  // namespace
}  // namespace vantrell
