/*
 * Checks the dialog options of an install group: their defaults, the digest that stands in for the
 * password, the copies that the setters and Assign make, and the stored form. TOptionsHolder
 * publishes the options as a property, so ComponentToString and StringToComponent can write them
 * out and read them back. The password must come through that trip as the same digest, while plain
 * text in a stored form must be turned into one.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/Component.h"
#include "framework/StoredForms.h"
#include "model/cmp_TCustomInstallGroup.h"

namespace vantrell {
namespace {

TEST(TInstallGroupDialogOptions, DefaultsMatchWhatIsStored) {
  TInstallGroupDialogOptions options;
  EXPECT_TRUE(DefaultMismatches(&options).empty());
  EXPECT_TRUE(options.AllowChangeDir());
  EXPECT_TRUE(options.AllowExcludeInclude());
  EXPECT_TRUE(options.DisplayDirectory());
  EXPECT_TRUE(options.ShowRegardlessOfInclude());
  EXPECT_FALSE(options.HasPassword());
  EXPECT_EQ(options.Password(), "");
  // With no password set, the empty text is the one that matches.
  EXPECT_TRUE(options.CheckPassword(""));
}

TEST(TInstallGroupDialogOptions, PasswordIsKeptAsASaltedDigest) {
  TInstallGroupDialogOptions a, b;
  a.SetPassword("open sesame");
  b.SetPassword("open sesame");
  EXPECT_TRUE(a.HasPassword());
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(a.Password().rfind("$argon2id$", 0), 0u) << a.Password();
  EXPECT_EQ(a.Password().find("open sesame"), std::string::npos);
  EXPECT_NE(a.Password(), b.Password());  // salted
  EXPECT_TRUE(a.CheckPassword("open sesame"));
  // The text is compared exactly: one trailing space makes it a different password.
  EXPECT_FALSE(a.CheckPassword("open sesame "));
  EXPECT_FALSE(a.CheckPassword(""));
  EXPECT_TRUE(TInstallGroupDialogOptions::IsPasswordDigest(a.Password()));
  // The prefix alone does not make a digest, so a text that merely starts like one is told apart.
  EXPECT_FALSE(TInstallGroupDialogOptions::IsPasswordDigest("$argon2id$not really"));
  EXPECT_FALSE(TInstallGroupDialogOptions::IsPasswordDigest("open sesame"));

  // An empty text clears the digest and keeps HasPassword.
  a.SetPassword("");
  EXPECT_TRUE(a.HasPassword());
  EXPECT_EQ(a.Password(), "");
  EXPECT_TRUE(a.CheckPassword(""));

  // Assign copies the digest, and the description and icon are copies, not the caller's.
  TStringList lines;
  lines.Add("Help files");
  TIcon icon;
  // The length is given because the data starts with a zero byte, where a plain literal would end
  // at once.
  icon.SetData(std::string("\0\0\1\0", 4));
  b.SetDescription(&lines);
  b.SetSmallIcon(&icon);
  // Added after SetDescription, so a count still at 1 shows that b holds its own list.
  lines.Add("changed afterwards");
  EXPECT_EQ(b.Description()->Count(), 1);
  EXPECT_NE(b.SmallIcon(), &icon);
  TInstallGroupDialogOptions c;
  c.Assign(&b);
  EXPECT_TRUE(c.CheckPassword("open sesame"));
  EXPECT_EQ(c.Description()->Strings(0), "Help files");
  EXPECT_EQ(c.SmallIcon()->Data(), icon.Data());
}

// A component holding the options, as a group does, for the stored form.
class TOptionsHolder : public TComponent {
  VANTRELL_CLASS(TOptionsHolder, TComponent)
 public:
  explicit TOptionsHolder(TComponent* owner) : TComponent(owner) {}
  TInstallGroupDialogOptions* DialogOptions() { return &options_; }
  void DeclareProperties(TPropertyList& list) override {
    inherited::DeclareProperties(list);
    // The name given here becomes the part before the dot in the stored form, as in
    // DialogOptions.Password.
    Publish(this, list).Object("DialogOptions", &TOptionsHolder::DialogOptions);
  }

 private:
  TInstallGroupDialogOptions options_;
};
VANTRELL_REGISTER_CLASS(TOptionsHolder);

TEST(TInstallGroupDialogOptions, StoredProjectsHoldTheDigestOnly) {
  TOptionsHolder holder(nullptr);
  holder.SetName("Docs");
  holder.DialogOptions()->SetPassword("s3cret-Pass");
  const std::string form = ComponentToString(&holder);
  EXPECT_EQ(form.find("s3cret-Pass"), std::string::npos) << form;
  EXPECT_NE(form.find("DialogOptions.Password = '$argon2id$"), std::string::npos) << form;
  TOptionsHolder back(nullptr);
  StringToComponent(form, &back);
  // The digest is salted, so equal values show that reading kept it as it was; hashing it again
  // would give a different one.
  EXPECT_EQ(back.DialogOptions()->Password(), holder.DialogOptions()->Password());
  EXPECT_TRUE(back.DialogOptions()->HasPassword());
  EXPECT_TRUE(back.DialogOptions()->CheckPassword("s3cret-Pass"));

  // An older project stored the text: it is read through the setter, and written protected.
  TOptionsHolder old(nullptr);
  StringToComponent(
      "object Docs: TOptionsHolder\r\n  DialogOptions.Password = 'plain old'\r\nend\r\n", &old);
  EXPECT_TRUE(old.DialogOptions()->HasPassword());
  EXPECT_TRUE(old.DialogOptions()->CheckPassword("plain old"));
  EXPECT_EQ(ComponentToString(&old).find("plain old"), std::string::npos);
}

}  // namespace
}  // namespace vantrell
