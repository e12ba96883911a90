// Sets of enumeration values, as bit sets: bit n stands for the value with ordinal n.
//
//   enum TCompressOption { coA, coB };
//   using TCompressOptions = TSet<TCompressOption>;
//   TCompressOptions o{coA};  o.Include(coB);  if (o.Contains(coA)) ...
//
// A set has a width (64 bits unless given, at most 64): the ordinals 0..Width-1 can be members.
// A value outside the width (or below 0) is a member of no set, so Contains answers false for it;
// adding or removing it (Include, Exclude, the initializer list) and FromBits with a bit above the
// width raise EInvalidOperation and change nothing. Stored sets of a system type keep their width
// (a 16-bit set of Windows versions: TSet<TWindowsVersion, 16>), and an answer of the system
// above the width must not slip into a set by a shift that wraps or overflows.
//
// Stored forms write a set as its element identifiers in brackets (see Properties.h).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "framework/FrameworkErrors.h"

namespace vantrell {

template <class E, unsigned Width = 64>
class TSet {
  static_assert(Width >= 1 && Width <= 64, "a set holds 1 to 64 members");

 public:
  static constexpr unsigned kWidth = Width;

  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> values) {
    for (E v : values) Include(v);
  }
  static constexpr TSet FromBits(uint64_t bits) {
    if ((bits & ~Mask()) != 0)
      throw EInvalidOperation(Format("A set of %d bits cannot hold the bits $%x",
                                     {static_cast<int64_t>(Width), static_cast<int64_t>(bits)}));
    TSet s;
    s.bits_ = bits;
    return s;
  }
  constexpr uint64_t Bits() const { return bits_; }

  // Whether the value lies within the set's width.
  static constexpr bool InRange(E v) {
    const auto ordinal = static_cast<int64_t>(v);
    return ordinal >= 0 && ordinal < static_cast<int64_t>(Width);
  }

  constexpr bool Contains(E v) const { return InRange(v) && (bits_ & Bit(v)) != 0; }
  constexpr TSet& Include(E v) {
    bits_ |= Checked(v);
    return *this;
  }
  constexpr TSet& Exclude(E v) {
    bits_ &= ~Checked(v);
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }

  constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr bool operator==(const TSet&) const = default;

 private:
  static constexpr uint64_t Mask() { return Width == 64 ? ~uint64_t{0} : (uint64_t{1} << Width) - 1; }
  static constexpr uint64_t Bit(E v) { return uint64_t{1} << static_cast<unsigned>(v); }
  static constexpr uint64_t Checked(E v) {
    if (!InRange(v))
      throw EInvalidOperation(Format("The value %d is outside a set of %d bits",
                                     {static_cast<int64_t>(v), static_cast<int64_t>(Width)}));
    return Bit(v);
  }
  uint64_t bits_ = 0;
};

}  // namespace vantrell
