/*
 * Keeps the settings a group shows in the installer's dialog and defines the group component that
 * owns them. A password text given to SetPassword becomes a salted digest, and CheckPassword tests
 * later input against that digest. Property reading enters through SetStoredPassword, which tells
 * a finished digest from a plain text. The group adds its rule about which containers may hold it
 * and publishes its options as a nested object.
 */
#include "model/cmp_TCustomInstallGroup.h"

#include <sodium.h>

#include <mutex>

#include "framework/Exception.h"
#include "model/InstallComponentLink.h"

namespace vantrell {

namespace {

// libsodium's interactive limits: about a tenth of a second and 64 MB per digest, which a group
// dialog can afford for each check, and which makes guessing from a stolen project expensive.
constexpr unsigned long long kHashOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kHashMemory = crypto_pwhash_MEMLIMIT_INTERACTIVE;

// call_once runs the initialisation one time even if several threads arrive together. If the
// lambda throws, the flag stays unset, so the next caller tries again.
void InitSodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw Exception("The password hashing library cannot be initialised");
  });
}

}  // namespace

TInstallGroupDialogOptions::TInstallGroupDialogOptions()
    : description_(std::make_unique<TStringList>()), smallIcon_(std::make_unique<TIcon>()) {}

TInstallGroupDialogOptions::~TInstallGroupDialogOptions() = default;

void TInstallGroupDialogOptions::SetDescription(const TStrings* lines) {
  description_->Assign(lines);
}

void TInstallGroupDialogOptions::SetSmallIcon(const TIcon* icon) { smallIcon_->Assign(icon); }

bool TInstallGroupDialogOptions::IsPasswordDigest(const std::string& stored) {
  // Turns away plain texts and the empty value without a library call; compare at position 0 of an
  // empty string returns nonzero and does not throw.
  if (stored.compare(0, 1, "$") != 0) return false;
  // A digest made with other limits answers 1, not -1, and still counts as a digest. Changing the
  // two limits therefore does not cause stored digests to be hashed again as texts.
  InitSodium();
  // -1 answers a text that is not a digest string at all.
  return crypto_pwhash_str_needs_rehash(stored.c_str(), kHashOps, kHashMemory) != -1;
}

void TInstallGroupDialogOptions::SetPassword(const std::string& text) {
  if (text.empty()) {
    digest_.clear();
    return;
  }
  InitSodium();
  char digest[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(digest, text.data(), text.size(), kHashOps, kHashMemory) != 0)
    throw Exception("Not enough memory to protect the group's password");
  // Reached only when hashing succeeded, so a failure leaves the former digest and HasPassword as
  // they were.
  digest_ = digest;
  hasPassword_ = true;
}

void TInstallGroupDialogOptions::SetStoredPassword(const std::string& stored) {
  // Hashing a digest again would make the digest string itself the password. This branch leaves
  // HasPassword alone, as that is a property of its own.
  if (IsPasswordDigest(stored))
    digest_ = stored;
  else
    SetPassword(stored);
}

bool TInstallGroupDialogOptions::CheckPassword(const std::string& text) const {
  if (digest_.empty()) return text.empty();
  InitSodium();
  return crypto_pwhash_str_verify(digest_.c_str(), text.data(), text.size()) == 0;
}

void TInstallGroupDialogOptions::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TInstallGroupDialogOptions*>(source)) {
    allowChangeDir_ = other->allowChangeDir_;
    allowExcludeInclude_ = other->allowExcludeInclude_;
    description_->Assign(other->description_.get());
    displayDirectory_ = other->displayDirectory_;
    hasPassword_ = other->hasPassword_;
    // Copied as it stands, salt included, so the copy accepts the same password without a new
    // hash.
    digest_ = other->digest_;
    smallIcon_->Assign(other->smallIcon_.get());
    showRegardlessOfInclude_ = other->showRegardlessOfInclude_;
    return;
  }
  // A null source also ends here, since dynamic_cast of null gives null.
  inherited::Assign(source);
}

void TInstallGroupDialogOptions::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  using T = TInstallGroupDialogOptions;
  auto p = Publish(this, list);
  p.Boolean("AllowChangeDir", &T::AllowChangeDir, &T::SetAllowChangeDir, true);
  p.Boolean("AllowExcludeInclude", &T::AllowExcludeInclude, &T::SetAllowExcludeInclude, true);
  p.Strings("Description", &T::Description);
  p.Boolean("DisplayDirectory", &T::DisplayDirectory, &T::SetDisplayDirectory, true);
  p.Boolean("HasPassword", &T::HasPassword, &T::SetHasPassword, false);
  p.String("Password", &T::Password, &T::SetStoredPassword);
  p.Object("SmallIcon", &T::SmallIcon);
  p.Boolean("ShowRegardlessOfInclude", &T::ShowRegardlessOfInclude,
            &T::SetShowRegardlessOfInclude, true);
}

VANTRELL_REGISTER_CLASS(TInstallGroupDialogOptions);

// ---- TCustomInstallGroup ------------------------------------------------------------------------

namespace {

constexpr const char kGroupContainer[] =
    "A TInstallGroup component can only be contained by a TInstall, or another TInstallGroup "
    "component";

}  // namespace

TCustomInstallGroup::TCustomInstallGroup(TComponent* owner)
    : TFileContainer(owner), dialogOptions_(std::make_unique<TInstallGroupDialogOptions>()) {}

TCustomInstallGroup::~TCustomInstallGroup() = default;

void TCustomInstallGroup::SetDialogOptions(const TInstallGroupDialogOptions* value) {
  dialogOptions_->Assign(value);
}

void TCustomInstallGroup::SetContainer(TInstallContainer* value) {
  TFileRelated* install = InstallComponentNode();
  // Without an install component, install is null and only another group passes this test.
  if (value != nullptr && value != install && !value->Is<TCustomInstallGroup>())
    throw IEInstallGroup(kGroupContainer);
  // The last condition keeps a group that is itself the install component from becoming its own
  // container. With no install component, null goes through as null.
  if (value == nullptr && install != nullptr && install != this) value = install;
  inherited::SetContainer(value);
}

void TCustomInstallGroup::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  Publish(this, list).Object("DialogOptions", &TCustomInstallGroup::DialogOptions);
}

VANTRELL_REGISTER_CLASS(TCustomInstallGroup);
VANTRELL_REGISTER_CLASS(TInstallGroup);

}  // namespace vantrell
