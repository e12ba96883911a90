// Pictures and icons: image data that components hold and store with their form. Nothing here
// draws; an image is the bytes of its file (.bmp for a picture, .ico for an icon) and its size,
// for a user-interface back end to show.
//
// Stored properties: Data (the file's bytes, binary), then Width and Height (written when not 0).
// Setting Data takes the size from the image's header when it has a valid one; setting Width or
// Height afterwards changes only the size (as a picture shown stretched).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/Persistent.h"

namespace vantrell {

class TGraphicData : public TPersistent {
  VANTRELL_CLASS(TGraphicData, TPersistent)
 public:
  const std::string& Data() const { return data_; }
  void SetData(const std::string& data);
  int32_t Width() const { return width_; }
  void SetWidth(int32_t width);
  int32_t Height() const { return height_; }
  void SetHeight(int32_t height);
  bool Empty() const { return data_.empty(); }
  void Clear();

  // Copies another image of the same class; null empties this one.
  void Assign(const TPersistent* source) override;
  // Raises EResNotFound "Resource %s not found" when the running program has no such resource.
  void LoadFromResourceName(const std::string& name);
  // Raise EFOpenError / EFCreateError.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

  void DeclareProperties(TPropertyList& list) override;

  std::function<void(TObject* sender)> OnChange;

 protected:
  // The resource type the image is kept as, and the size its header gives (false: none).
  virtual uint16_t ResourceType() const = 0;
  virtual bool SizeFromHeader(const std::string& data, int32_t& width, int32_t& height) const = 0;

 private:
  void Changed();
  std::string data_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// A bitmap picture.
class TPicture : public TGraphicData {
  VANTRELL_CLASS(TPicture, TGraphicData)
 public:
  TPicture() = default;

 protected:
  uint16_t ResourceType() const override;
  bool SizeFromHeader(const std::string& data, int32_t& width, int32_t& height) const override;
};

// An icon (the first image of the .ico file gives the size).
class TIcon : public TGraphicData {
  VANTRELL_CLASS(TIcon, TGraphicData)
 public:
  TIcon() = default;

 protected:
  uint16_t ResourceType() const override;
  bool SizeFromHeader(const std::string& data, int32_t& width, int32_t& height) const override;
};

}  // namespace vantrell
