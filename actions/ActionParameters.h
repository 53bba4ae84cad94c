// The parameter types an action can carry, and their text forms.
//
// Each type is a small traits class naming the stored C++ type, its default value,
// the text written for it and the way a text is read back:
//
//   label      stored as               text written               text read
//   int        int (32 bits)           decimal                    decimal, stream style
//   bool       bool                    "1" or "0"                 "1" or "0", stream style
//   long       WinLong (32 bits)       decimal                    decimal, stream style
//   int64      int64_t                 decimal                    decimal, stream style
//   time       SAMPLE64                SAMPLE64::ToString         SAMPLE64::FromString
//   hwnd       HWND (32 bits)          decimal                    a 64-bit decimal; the low 32 bits are kept
//   text       std::u16string          the string itself          the whole text
//   trackmask  TBitSet<196>            "x"/"." per bit from 0     "x" sets a bit, anything else leaves it clear
//   trackset   OrderedMediaTrackSet    GetString                  FromString into a fresh set
//
// "Stream style" reading skips leading white space, takes an optional sign and then
// digits, and ignores whatever follows the first character that cannot continue the
// number. A text with no digits, or a number too large for the type, does not parse:
// the parameter then keeps its value.
//
// An int parameter may carry a default other than 0 and a range of allowed values;
// the range is checked before an action from outside is performed.
#pragma once

#include <cstdint>
#include <string>

#include "actions/GenericActionArguments.h"
#include "actions/OrderedMediaTrackSet.h"
#include "runtime/Sample64.h"

namespace actionparam {

enum class Kind : uint8_t { Int, Bool, Long, Int64, Time, Hwnd, Text, TrackMask, TrackSet };
constexpr int kKindCount = 9;

/// "int", "bool", "long", "int64", "time", "hwnd", "text", "trackmask", "trackset".
const char* KindLabel(Kind kind);

/// A signed decimal in a temporary text buffer of the calling thread.
const char16_t* DecimalText(int64_t value);
/// An unsigned decimal in a temporary text buffer of the calling thread.
const char16_t* UnsignedDecimalText(uint64_t value);
/// Reads a decimal number stream style; false when there are no digits or the value
/// lies outside [min, max].
bool ReadDecimal(const char16_t* text, int64_t min, int64_t max, int64_t* value);

template <int32_t D = 0, int32_t Min = INT32_MIN, int32_t Max = INT32_MAX>
struct Int {
  using value_type = int;
  static constexpr Kind kKind = Kind::Int;
  static constexpr int32_t kMin = Min;
  static constexpr int32_t kMax = Max;
  static value_type Default() { return D; }
  static const char16_t* ToText(const value_type& v) { return DecimalText(v); }
  static bool FromText(const char16_t* text, value_type* v) {
    int64_t x = 0;
    if (!ReadDecimal(text, INT32_MIN, INT32_MAX, &x)) return false;
    *v = static_cast<value_type>(x);
    return true;
  }
  static bool InRange(const value_type& v) { return v >= Min && v <= Max; }
};

struct Bool {
  using value_type = bool;
  static constexpr Kind kKind = Kind::Bool;
  static value_type Default() { return false; }
  static const char16_t* ToText(const value_type& v) { return DecimalText(v ? 1 : 0); }
  static bool FromText(const char16_t* text, value_type* v) {
    int64_t x = 0;
    if (!ReadDecimal(text, 0, 1, &x)) return false;
    *v = x != 0;
    return true;
  }
  static bool InRange(const value_type&) { return true; }
};

struct Long {
  using value_type = WinLong;
  static constexpr Kind kKind = Kind::Long;
  static value_type Default() { return WinLong{0}; }
  static const char16_t* ToText(const value_type& v) { return DecimalText(static_cast<int32_t>(v)); }
  static bool FromText(const char16_t* text, value_type* v) {
    int64_t x = 0;
    if (!ReadDecimal(text, INT32_MIN, INT32_MAX, &x)) return false;
    *v = static_cast<WinLong>(static_cast<int32_t>(x));
    return true;
  }
  static bool InRange(const value_type&) { return true; }
};

struct Int64 {
  using value_type = int64_t;
  static constexpr Kind kKind = Kind::Int64;
  static value_type Default() { return 0; }
  static const char16_t* ToText(const value_type& v) { return DecimalText(v); }
  static bool FromText(const char16_t* text, value_type* v) { return ReadDecimal(text, INT64_MIN, INT64_MAX, v); }
  static bool InRange(const value_type&) { return true; }
};

struct Time {
  using value_type = SAMPLE64;
  static constexpr Kind kKind = Kind::Time;
  static value_type Default() { return SAMPLE64(); }
  static const char16_t* ToText(const value_type& v) { return v.ToString(); }
  static bool FromText(const char16_t* text, value_type* v) { return v->FromString(text); }
  static bool InRange(const value_type&) { return true; }
};

struct Hwnd {
  using value_type = HWND;
  static constexpr Kind kKind = Kind::Hwnd;
  static value_type Default() { return HWND{0}; }
  static const char16_t* ToText(const value_type& v) { return UnsignedDecimalText(static_cast<uint32_t>(v)); }
  static bool FromText(const char16_t* text, value_type* v) {
    int64_t x = 0;
    if (!ReadDecimal(text, INT64_MIN, INT64_MAX, &x)) return false;
    *v = static_cast<HWND>(static_cast<uint32_t>(static_cast<uint64_t>(x)));
    return true;
  }
  static bool InRange(const value_type&) { return true; }
};

struct Text {
  using value_type = std::u16string;
  static constexpr Kind kKind = Kind::Text;
  static value_type Default() { return value_type(); }
  /// The string's own characters: valid while the parameter is unchanged.
  static const char16_t* ToText(const value_type& v) { return v.c_str(); }
  static bool FromText(const char16_t* text, value_type* v) {
    *v = text != nullptr ? value_type(text) : value_type();
    return true;
  }
  static bool InRange(const value_type&) { return true; }
};

struct TrackMask {
  using value_type = ActionTrackMask;
  static constexpr Kind kKind = Kind::TrackMask;
  static value_type Default() { return value_type(); }
  static const char16_t* ToText(const value_type& v) { return v.ToText(); }
  static bool FromText(const char16_t* text, value_type* v) {
    v->FromText(text);
    return true;
  }
  static bool InRange(const value_type&) { return true; }
};

struct TrackSet {
  using value_type = OrderedMediaTrackSet;
  static constexpr Kind kKind = Kind::TrackSet;
  static value_type Default() { return value_type(); }
  static const char16_t* ToText(const value_type& v) { return v.GetString(); }
  static bool FromText(const char16_t* text, value_type* v) {
    OrderedMediaTrackSet fresh;
    fresh.FromString(text);
    *v = fresh;
    return true;
  }
  static bool InRange(const value_type&) { return true; }
};

}  // namespace actionparam
