/*
 * Gives the login settings their completeness test, copying and publishing, and derived net
 * components a way to report progress. The cancel flag and the fetched-file hook belong to the
 * whole process, not to one component. A cancel request only raises the flag: a transfer notices
 * it when it next asks, and it stays up until cleared.
 */
#include "system/cmp_TCustomNetLocation.h"

#include <string_view>

#include "system/routines_Strings.h"

namespace vantrell {

namespace {

// A user interface sets it from its event handlers on the one thread; the transfer loop reads it.
bool cancelRequested = false;

}  // namespace

// With only a user name set, this is false for an anonymous login, which needs the directory, and
// true for any other.
bool TLoginInformation::IsComplete() const {
  if (anonymous_) return !IsBlank(remoteDirectory_);
  return !IsBlank(remoteDirectory_) || !IsBlank(userName_) || !IsBlank(password_);
}

void TLoginInformation::Assign(const TPersistent* source) {
  // A null source or one of another class fails the cast and is left to the base class.
  if (const auto* login = dynamic_cast<const TLoginInformation*>(source)) {
    anonymous_ = login->anonymous_;
    server_ = login->server_;
    remoteDirectory_ = login->remoteDirectory_;
    userName_ = login->userName_;
    protocol_ = login->protocol_;
    password_ = login->password_;
    return;
  }
  inherited::Assign(source);
}

void TLoginInformation::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  // The names stand in the order of the enum's values: npFTP is 0, npHTTP is 1.
  static const TIdentList kProtocolNames = {"npFTP", "npHTTP"};
  auto p = Publish(this, list);
  p.Boolean("Anonymous", &TLoginInformation::Anonymous, &TLoginInformation::SetAnonymous, false);
  p.String("Server", &TLoginInformation::Server, &TLoginInformation::SetServer);
  p.String("RemoteDirectory", &TLoginInformation::RemoteDirectory,
           &TLoginInformation::SetRemoteDirectory);
  p.String("UserName", &TLoginInformation::UserName, &TLoginInformation::SetUserName);
  p.Enum("Protocol", &TLoginInformation::Protocol, &TLoginInformation::SetProtocol, kProtocolNames,
         npFTP);
  p.String("Password", &TLoginInformation::Password, &TLoginInformation::SetPassword);
}

VANTRELL_REGISTER_CLASS(TLoginInformation);

TCustomNetLocation::TCustomNetLocation(TComponent* owner) : TComponent(owner) {}

void TCustomNetLocation::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  auto p = Publish(this, list);
  // The cast picks the non-const one of the two LoginInformation overloads; the bare name would be
  // ambiguous.
  p.Object("LoginInformation",
           static_cast<TLoginInformation* (TCustomNetLocation::*)()>(
               &TCustomNetLocation::LoginInformation));
}

void TCustomNetLocation::ReportProgress(const std::string& fileName, TNetTransferStage stage,
                                        int64_t bytesDone, int64_t bytesTotal) {
  if (!OnProgress) return;
  const auto percent = static_cast<int32_t>(
      RoundedRatio(static_cast<double>(bytesDone), static_cast<double>(bytesTotal), 100.0));
  OnProgress(this, fileName, stage, bytesDone, bytesTotal, percent);
}

void CancelNetTransfer() { cancelRequested = true; }

// Starts empty, and calling an empty std::function throws std::bad_function_call, so test it
// before the call.
std::function<void(const std::string&, const std::string&)> CheckFetchedFile;
bool NetTransferCancelled() { return cancelRequested; }
void ClearNetTransferCancel() { cancelRequested = false; }

}  // namespace vantrell
