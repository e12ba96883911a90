// TList: the framework's list of untyped pointers; a list never owns what it points to.
// Indexes outside the list raise EListError "List index out of bounds (%d)".
//
// Typed lists derive from it and cast (ItemAs), as the path specifier lists do.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/Classes.h"

namespace vantrell {

class TList : public TObject {
  VANTRELL_CLASS(TList, TObject)
 public:
  TList() = default;
  ~TList() override = default;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void* Items(int32_t index) const;
  void SetItems(int32_t index, void* item);
  template <class T>
  T* ItemAs(int32_t index) const {
    return static_cast<T*>(Items(index));
  }

  // Appends and answers the index.
  virtual int32_t Add(void* item);
  virtual void Insert(int32_t index, void* item);
  virtual void Delete(int32_t index);
  // Removes the first occurrence and answers its index, or -1 when absent (no error).
  virtual int32_t Remove(void* item);
  virtual void Clear();
  int32_t IndexOf(const void* item) const;
  void Exchange(int32_t index1, int32_t index2);
  void Move(int32_t cur, int32_t newIndex);
  // Removes the first occurrence and answers it, or null.
  void* Extract(void* item);
  void* First() const { return Items(0); }
  void* Last() const { return Items(Count() - 1); }
  // Removes the null entries.
  void Pack();
  // Stable sort by a comparison answering <0, 0, >0.
  void Sort(const std::function<int(const void*, const void*)>& compare);

  const std::vector<void*>& List() const { return items_; }

 private:
  void CheckIndex(int32_t index) const;
  std::vector<void*> items_;
};

}  // namespace vantrell
