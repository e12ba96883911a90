/*
 * Holds an image as its raw file bytes plus a width and height, and reports changes through
 * OnChange. Loading from a file or a resource ends in SetData, which asks the concrete class to
 * read the size from the header. The size can then be set apart from the bytes, and Assign copies
 * both as they stand. TPicture and TIcon supply just the resource type and the header reading.
 */
#include "framework/Pictures.h"

#include <cstdlib>

#include "framework/Streams.h"
#include "platform/Resources.h"

namespace vantrell {

VANTRELL_REGISTER_CLASS(TPicture);
VANTRELL_REGISTER_CLASS(TIcon);

namespace {

// Reads four bytes, lowest first; the caller must have checked that at + 3 is inside the data. The
// casts through unsigned char keep bytes from 0x80 up from being sign-extended into the higher
// ones.
uint32_t Le32(const std::string& d, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(d[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(d[at + 3])) << 24;
}

}  // namespace

void TGraphicData::Changed() {
  if (OnChange) OnChange(this);
}

void TGraphicData::SetData(const std::string& data) {
  data_ = data;
  int32_t w = 0;
  int32_t h = 0;
  if (SizeFromHeader(data_, w, h)) {
    width_ = w;
    height_ = h;
  } else if (data_.empty()) {
    // Bytes without a readable header keep the size set before; only empty data resets it to zero.
    width_ = height_ = 0;
  }
  Changed();
}

void TGraphicData::SetWidth(int32_t width) {
  width_ = width;
  Changed();
}

void TGraphicData::SetHeight(int32_t height) {
  height_ = height;
  Changed();
}

void TGraphicData::Clear() {
  data_.clear();
  width_ = height_ = 0;
  Changed();
}

void TGraphicData::Assign(const TPersistent* source) {
  if (source == nullptr) {
    Clear();
    return;
  }
  // The class must match exactly, so an icon is not copied into a picture; such a pair goes to the
  // inherited Assign.
  if (const auto* other = dynamic_cast<const TGraphicData*>(source);
      other && other->ClassType() == ClassType()) {
    data_ = other->data_;
    // The size is copied rather than read again from the header, which keeps a stretched size, and
    // OnChange fires once.
    width_ = other->width_;
    height_ = other->height_;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TGraphicData::LoadFromResourceName(const std::string& name) {
  std::string data;
  if (!platform::LoadModuleResource(static_cast<platform::ResourceType>(ResourceType()), name,
                                    data))
    throw EResNotFound(Format("Resource %s not found", {name}));
  // Reached only after a successful load, so a missing resource leaves the present image as it
  // was.
  SetData(data);
}

void TGraphicData::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  SetData(file.ReadRest());
}

void TGraphicData::SaveToFile(const std::string& fileName) const {
  TFileStream file(fileName, fmCreate);
  file.WriteString(data_);
}

void TGraphicData::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  auto p = Publish(this, list);
  // Data first: reading it sets the header's size, which a stored Width or Height then overrides.
  p.Binary("Data", &TGraphicData::Data, &TGraphicData::SetData);
  p.Integer("Width", &TGraphicData::Width, &TGraphicData::SetWidth, 0);
  p.Integer("Height", &TGraphicData::Height, &TGraphicData::SetHeight, 0);
}

uint16_t TPicture::ResourceType() const {
  return static_cast<uint16_t>(platform::ResourceType::Bitmap);
}

bool TPicture::SizeFromHeader(const std::string& d, int32_t& width, int32_t& height) const {
  // "BM", then the info header at 14: its size, then width and height (negative: top-down).
  if (d.size() < 26 || d[0] != 'B' || d[1] != 'M') return false;
  // The 26 bytes required above are just enough for the height field, which ends at byte 25.
  const uint32_t infoSize = Le32(d, 14);
  if (infoSize < 12) return false;
  if (infoSize == 12) {  // the old core header has 16-bit sizes
    width = static_cast<unsigned char>(d[18]) | static_cast<unsigned char>(d[19]) << 8;
    height = static_cast<unsigned char>(d[20]) | static_cast<unsigned char>(d[21]) << 8;
    return true;
  }
  const auto w = static_cast<int32_t>(Le32(d, 18));
  const auto h = static_cast<int32_t>(Le32(d, 22));
  // INT32_MIN is refused because its negation does not fit in an int32_t.
  if (w < 0 || h == INT32_MIN) return false;
  width = w;
  // A top-down bitmap stored with height -480 gives 480.
  height = h < 0 ? -h : h;
  return true;
}

uint16_t TIcon::ResourceType() const { return static_cast<uint16_t>(platform::ResourceType::Icon); }

bool TIcon::SizeFromHeader(const std::string& d, int32_t& width, int32_t& height) const {
  // Reserved 0, type 1, count, then 16-byte entries whose first two bytes are width and height
  // (0 meaning 256).
  if (d.size() < 6 + 16 || d[0] != 0 || d[1] != 0 || d[2] != 1 || d[3] != 0) return false;
  // A count of zero means there is no first entry to take a size from.
  if (d[4] == 0 && d[5] == 0) return false;
  const int w = static_cast<unsigned char>(d[6]);
  const int h = static_cast<unsigned char>(d[7]);
  // The bytes 48 and 0 give a width of 48 and a height of 256.
  width = w == 0 ? 256 : w;
  height = h == 0 ? 256 : h;
  return true;
}

}  // namespace vantrell
