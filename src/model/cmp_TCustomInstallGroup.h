// Install groups: file containers that the person installing can choose as a unit, and the
// settings the installation program's group dialog reads for them.
//
// The group's password is never kept or stored as text. The options keep a salted Argon2id
// digest in libsodium's string form ("$argon2id$v=19$m=...,t=...,p=1$salt$hash"), which is what a
// project stores as the "Password" property; the form marks the value as a digest. A project
// written before passwords were protected stores the text itself: reading it takes the text
// through SetPassword, so the project keeps working and is stored protected from then on.
#pragma once

#include <memory>
#include <string>

#include "framework/Persistent.h"
#include "framework/Pictures.h"
#include "framework/Strings.h"
#include "i18n/cmp_TTranslator.h"
#include "model/cmp_TFileContainer.h"

namespace vantrell {

// "A TInstallGroup component can only be contained by a TInstall, or another TInstallGroup
// component".
class IEInstallGroup : public IException {
 public:
  using IException::IException;
};

class TInstallGroupDialogOptions : public TPersistent {
  VANTRELL_CLASS(TInstallGroupDialogOptions, TPersistent)
 public:
  TInstallGroupDialogOptions();
  ~TInstallGroupDialogOptions() override;

  bool AllowChangeDir() const { return allowChangeDir_; }
  void SetAllowChangeDir(bool value) { allowChangeDir_ = value; }
  bool AllowExcludeInclude() const { return allowExcludeInclude_; }
  void SetAllowExcludeInclude(bool value) { allowExcludeInclude_ = value; }
  // Setting copies the given lines into the owned list.
  TStrings* Description() const { return description_.get(); }
  void SetDescription(const TStrings* lines);
  bool DisplayDirectory() const { return displayDirectory_; }
  void SetDisplayDirectory(bool value) { displayDirectory_ = value; }
  bool HasPassword() const { return hasPassword_; }
  void SetHasPassword(bool value) { hasPassword_ = value; }
  // The protected form of the password (empty when none was given).
  const std::string& Password() const { return digest_; }
  // Keeps a fresh salted digest of the text (an empty text clears it); a non-empty text also
  // sets HasPassword, an empty one leaves it as it is. Raises Exception when the digest cannot
  // be made (the hash needs 64 MB of memory).
  void SetPassword(const std::string& text);
  // Whether `text` is the password, compared through the digest in constant time. Without a
  // password only the empty text matches.
  bool CheckPassword(const std::string& text) const;
  // Setting copies the given icon into the owned one.
  TIcon* SmallIcon() const { return smallIcon_.get(); }
  void SetSmallIcon(const TIcon* icon);
  bool ShowRegardlessOfInclude() const { return showRegardlessOfInclude_; }
  void SetShowRegardlessOfInclude(bool value) { showRegardlessOfInclude_ = value; }

  // Copies another options object, the digest included.
  void Assign(const TPersistent* source) override;
  void DeclareProperties(TPropertyList& list) override;

  // Whether a stored "Password" value is in the digest form.
  static bool IsPasswordDigest(const std::string& stored);

 private:
  // The reader's setter: a digest is kept as it is, anything else is a password text.
  void SetStoredPassword(const std::string& stored);

  bool allowChangeDir_ = true;
  bool allowExcludeInclude_ = true;
  std::unique_ptr<TStringList> description_;
  bool displayDirectory_ = true;
  bool hasPassword_ = false;
  std::string digest_;
  std::unique_ptr<TIcon> smallIcon_;
  bool showRegardlessOfInclude_ = true;
};

// A file container that the person installing can choose as a unit. Its registered type, 500,
// lists groups first among the helpers of a node.
class TCustomInstallGroup : public TFileContainer {
  VANTRELL_CLASS(TCustomInstallGroup, TFileContainer)
 public:
  explicit TCustomInstallGroup(TComponent* owner);
  ~TCustomInstallGroup() override;

  TInstallGroupDialogOptions* DialogOptions() const { return dialogOptions_.get(); }
  // Copies the given options into the owned ones.
  void SetDialogOptions(const TInstallGroupDialogOptions* value);

  int32_t RegisteredType() const override { return 500; }

  // 1. A container that is neither the install component nor a group raises IEInstallGroup "A
  //    TInstallGroup component can only be contained by a TInstall, or another TInstallGroup
  //    component"; nothing changes.
  // 2. No container while an install component exists means the install component.
  // 3. The Container setter of TFileRelated with the result.
  void SetContainer(TInstallContainer* value) override;

  // DialogOptions after the file container's properties.
  void DeclareProperties(TPropertyList& list) override;

 private:
  std::unique_ptr<TInstallGroupDialogOptions> dialogOptions_;
};

// The group as projects name it.
class TInstallGroup : public TCustomInstallGroup {
  VANTRELL_CLASS(TInstallGroup, TCustomInstallGroup)
 public:
  explicit TInstallGroup(TComponent* owner) : TCustomInstallGroup(owner) {}
};

}  // namespace vantrell
