// Variant conversions (the VarToStr / VarAsType rules the system relies on).
#include "platform/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/Dispatch.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

// Converts the stored value of a Variant to the type a caller asks for, switching on the kind it
// holds. The conversions form a chain: AsBoolean hands numbers and dates to AsDouble, which hands
// booleans and integers to AsInt64, so a change in AsInt64 reaches both. Empty yields blank text,
// zero, false or a null reference, whereas Null does so only as text or dispatch and raises
// EConvertError as a number or boolean.
Variant::Variant(Ref<IDispatch> v) : v_(std::move(v)) {}

std::string Variant::AsString() const {
  switch (Type()) {
    case VarType::Empty:
    case VarType::Null: return {};
    case VarType::Boolean: return std::get<bool>(v_) ? "True" : "False";
    case VarType::Integer: return std::to_string(std::get<std::int32_t>(v_));
    case VarType::Int64: return std::to_string(std::get<std::int64_t>(v_));
    case VarType::Double: return FloatToStr(std::get<double>(v_));
    // The stored integer counts ten-thousandths, so 12345 becomes 1.2345.
    case VarType::Currency: return FloatToStr(static_cast<double>(std::get<Currency>(v_).scaled) / 10000.0);
    case VarType::Date: return DateTimeToStr(std::get<VarDateValue>(v_).days);
    case VarType::String: return std::get<std::string>(v_);
    case VarType::Dispatch:
    case VarType::Array: break;
  }
  throw EConvertError("Could not convert variant to string");
}

std::int64_t Variant::AsInt64() const {
  switch (Type()) {
    case VarType::Empty: return 0;
    // True is -1, as in OLE's VARIANT_TRUE, and AsDouble inherits that value.
    case VarType::Boolean: return std::get<bool>(v_) ? -1 : 0;
    case VarType::Integer: return std::get<std::int32_t>(v_);
    case VarType::Int64: return std::get<std::int64_t>(v_);
    // llround takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    case VarType::Double: return static_cast<std::int64_t>(std::llround(std::get<double>(v_)));
    case VarType::Currency: return static_cast<std::int64_t>(std::llround(std::get<Currency>(v_).scaled / 10000.0));
    case VarType::Date: return static_cast<std::int64_t>(std::llround(std::get<VarDateValue>(v_).days));
    case VarType::String: return StrToInt64(std::get<std::string>(v_));
    default: break;
  }
  throw EConvertError("Could not convert variant to integer");
}

int Variant::AsInteger() const { return static_cast<int>(AsInt64()); }

double Variant::AsDouble() const {
  switch (Type()) {
    case VarType::Empty: return 0;
    case VarType::Double: return std::get<double>(v_);
    case VarType::Currency: return std::get<Currency>(v_).scaled / 10000.0;
    case VarType::Date: return std::get<VarDateValue>(v_).days;
    case VarType::String: return StrToFloat(std::get<std::string>(v_));
    case VarType::Null:
    case VarType::Dispatch:
    case VarType::Array: throw EConvertError("Could not convert variant to double");
    // Boolean, Integer and Int64 get here; an Int64 beyond 2^53 may lose its lowest digits.
    default: return static_cast<double>(AsInt64());
  }
}

bool Variant::AsBoolean() const {
  switch (Type()) {
    case VarType::Empty: return false;
    case VarType::Boolean: return std::get<bool>(v_);
    case VarType::String: {
      const std::string s = UpperCase(Trim(std::get<std::string>(v_)));
      if (s == "TRUE") return true;
      if (s == "FALSE") return false;
      // Text other than the two words must parse as an integer: "0" is false, "-1" is true.
      return StrToInt64(s) != 0;
    }
    case VarType::Null:
    case VarType::Dispatch:
    case VarType::Array: throw EConvertError("Could not convert variant to boolean");
    default: return AsDouble() != 0;
  }
}

Ref<IDispatch> Variant::AsDispatch() const {
  // Tested first because neither kind holds a Ref, so both would otherwise reach the throw.
  if (IsClear()) return nullptr;
  if (const auto* d = std::get_if<Ref<IDispatch>>(&v_)) return *d;
  throw EConvertError("Could not convert variant to dispatch");
}

const std::vector<Variant>& Variant::AsArray() const {
  // The reference points into this Variant, so it is valid only until the Variant is destroyed or
  // assigned anew.
  if (const auto* a = std::get_if<std::vector<Variant>>(&v_)) return *a;
  throw EConvertError("Variant is not an array");
}

}  // namespace voxa
