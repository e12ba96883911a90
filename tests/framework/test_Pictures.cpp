/*
 * Checks how pictures and icons take their size from raw image data, and how both are stored as
 * nested properties of a component. The holder class publishes one of each, so the second test can
 * write it to text and read it into a copy.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/Pictures.h"
#include "framework/StoredForms.h"

namespace vantrell {

// Owns both graphics by value and publishes them as objects without setters: a stored form fills
// the existing objects in place.
class TPictureHolder : public TComponent {
  VANTRELL_CLASS(TPictureHolder, TComponent)
 public:
  explicit TPictureHolder(TComponent* owner) : TComponent(owner) {}
  TPicture* Picture() { return &picture_; }
  TIcon* Icon() { return &icon_; }
  void DeclareProperties(TPropertyList& list) override {
    inherited::DeclareProperties(list);
    auto p = Publish(this, list);
    p.Object("Picture", &TPictureHolder::Picture);
    p.Object("Icon", &TPictureHolder::Icon);
  }

 private:
  TPicture picture_;
  TIcon icon_;
};
VANTRELL_REGISTER_CLASS(TPictureHolder);

namespace {

// Gives the four bytes lowest first, the order used in bitmap headers.
std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// A 2x3 bitmap with an info header (pixel data left out: only the header matters here).
std::string SmallBitmap(int32_t width, int32_t height) {
  // The file header takes 2 + 4 + 4 + 4 = 14 bytes and the info header 40 (12 written here and 28
  // zeros), which gives the pixel offset of 54.
  std::string bmp = "BM" + Le32(0) + Le32(0) + Le32(54);
  bmp += Le32(40) + Le32(static_cast<uint32_t>(width)) + Le32(static_cast<uint32_t>(height));
  bmp += std::string(28, '\0');
  return bmp;
}

TEST(Pictures, SizeComesFromTheHeaderAndMayBeOverridden) {
  TPicture picture;
  picture.SetData(SmallBitmap(2, -3));  // top-down bitmaps have a negative height
  EXPECT_EQ(picture.Width(), 2);
  EXPECT_EQ(picture.Height(), 3);
  picture.SetWidth(117);
  picture.SetHeight(290);
  EXPECT_EQ(picture.Width(), 117);
  picture.SetData("not a bitmap");  // no header: the size stays as it was
  EXPECT_EQ(picture.Height(), 290);

  TIcon icon;
  // The length is passed because the literal contains zero bytes. A 6-byte header is followed by a
  // 16-byte entry that starts with width and height; a width byte of 0 means 256, and 0x20 is 32.
  std::string ico = std::string("\0\0\1\0\1\0", 6) + std::string(1, '\0') + std::string(1, '\x20') +
                    std::string(14, '\0');
  icon.SetData(ico);
  EXPECT_EQ(icon.Width(), 256);
  EXPECT_EQ(icon.Height(), 32);
  // A picture and an icon are not convertible, whereas assigning null below empties the icon.
  EXPECT_THROW(icon.Assign(&picture), EConvertError);
  icon.Assign(nullptr);
  EXPECT_TRUE(icon.Empty());
  EXPECT_THROW(picture.LoadFromResourceName("NO_SUCH_BITMAP"), EResNotFound);
}

TEST(Pictures, StoredWithTheirComponent) {
  TPictureHolder holder(nullptr);
  holder.SetName("Holder");
  holder.Picture()->SetData(SmallBitmap(2, 3));
  // Overrides the 2 from the header, so the text must carry the width beside the data.
  holder.Picture()->SetWidth(117);
  const std::string text = ComponentToString(&holder);
  EXPECT_NE(text.find("  Picture.Data = {"), std::string::npos) << text;
  EXPECT_NE(text.find("  Picture.Width = 117"), std::string::npos) << text;
  EXPECT_EQ(text.find("Icon."), std::string::npos) << text;  // empty icon: nothing written
  TPictureHolder copy(nullptr);
  StringToComponent(text, &copy);
  EXPECT_EQ(copy.Picture()->Data(), holder.Picture()->Data());
  EXPECT_EQ(copy.Picture()->Width(), 117);
  // The height was not overridden, so the copy gets 3 from the header.
  EXPECT_EQ(copy.Picture()->Height(), 3);
}

}  // namespace
}  // namespace vantrell
