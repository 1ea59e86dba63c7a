// Variant: the value type that crosses script-visible interfaces, in place of OLE's VARIANT.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/Interface.h"

namespace voxa {

class IDispatch;

/// The kinds a Variant can hold (the names of OLE's VT_ constants, shortened).
enum class VarType { Empty, Null, Boolean, Integer, Int64, Double, Currency, Date, String, Dispatch, Array };

/// Currency: a fixed-point value with four decimals, kept as its value times 10,000.
struct Currency {
  std::int64_t scaled = 0;
  friend bool operator==(Currency, Currency) = default;
};

/// TDateTime inside a Variant: days since 1899-12-30 (fraction = time of day).
struct VarDateValue {
  double days = 0;
  friend bool operator==(VarDateValue, VarDateValue) = default;
};

class Variant {
 public:
  struct NullTag {
    friend bool operator==(NullTag, NullTag) = default;
  };

  Variant() = default;
  Variant(bool v) : v_(v) {}
  Variant(int v) : v_(static_cast<std::int32_t>(v)) {}
  Variant(std::int64_t v) : v_(v) {}
  Variant(double v) : v_(v) {}
  Variant(Currency v) : v_(v) {}
  Variant(VarDateValue v) : v_(v) {}
  Variant(std::string v) : v_(std::move(v)) {}
  Variant(const char* v) : v_(std::string(v)) {}
  Variant(Ref<IDispatch> v);
  Variant(std::vector<Variant> v) : v_(std::move(v)) {}

  static Variant Null() { Variant v; v.v_ = NullTag{}; return v; }
  static Variant FromDate(double days) { return Variant(VarDateValue{days}); }

  VarType Type() const noexcept { return static_cast<VarType>(v_.index()); }
  bool IsEmpty() const noexcept { return Type() == VarType::Empty; }
  bool IsNull() const noexcept { return Type() == VarType::Null; }
  /// Empty or Null (what VarIsClear/VarIsNull callers test together).
  bool IsClear() const noexcept { return IsEmpty() || IsNull(); }

  /// Text of the value: "" for Empty and Null, "True"/"False" for booleans (VarToStr rules).
  std::string AsString() const;
  /// Integer value; strings are parsed, failures raise EConvertError.
  std::int64_t AsInt64() const;
  int AsInteger() const;
  double AsDouble() const;
  bool AsBoolean() const;
  /// The dispatch reference; null for Empty/Null, EConvertError for other kinds.
  Ref<IDispatch> AsDispatch() const;
  const std::vector<Variant>& AsArray() const;

  template <class T>
  const T* TryGet() const noexcept { return std::get_if<T>(&v_); }

  friend bool operator==(const Variant& a, const Variant& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::monostate, NullTag, bool, std::int32_t, std::int64_t, double, Currency, VarDateValue,
               std::string, Ref<IDispatch>, std::vector<Variant>>
      v_;
};

}  // namespace voxa
