// Delphi's Format with a typed argument list: the format is data, never a printf format, and a
// specifier that does not fit its argument raises EConvertError instead of reading garbage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/FormatSettings.h"

namespace voxa {

/// One argument of Format: an integer, a 64-bit integer, a floating-point value, a text or a pointer.
class FormatArg {
 public:
  enum class Kind { Integer, Int64, Float, String, Pointer };

  FormatArg(int v) : kind_(Kind::Integer), int_(v) {}
  FormatArg(unsigned v) : kind_(Kind::Int64), int_(v) {}
  FormatArg(long v) : kind_(Kind::Int64), int_(v) {}
  FormatArg(unsigned long v) : kind_(Kind::Int64), int_(static_cast<std::int64_t>(v)) {}
  FormatArg(long long v) : kind_(Kind::Int64), int_(v) {}
  FormatArg(unsigned long long v) : kind_(Kind::Int64), int_(static_cast<std::int64_t>(v)) {}
  FormatArg(double v) : kind_(Kind::Float), float_(v) {}
  /// A character is a one-character text, as in Delphi.
  FormatArg(char c) : kind_(Kind::String), text_(&char_, 1), char_(c) {}
  FormatArg(const char* s) : kind_(Kind::String), text_(s ? std::string_view(s) : std::string_view()) {}
  FormatArg(std::string_view s) : kind_(Kind::String), text_(s) {}
  FormatArg(const std::string& s) : kind_(Kind::String), text_(s) {}
  FormatArg(const void* p) : kind_(Kind::Pointer), pointer_(p) {}
  FormatArg(std::nullptr_t) : kind_(Kind::Pointer) {}
  /// Copies keep a one-character text pointing at their own character.
  FormatArg(const FormatArg& other) { *this = other; }
  FormatArg& operator=(const FormatArg& other);

  /// The kind and the value of that kind.
  Kind kind() const noexcept { return kind_; }
  std::int64_t integer() const noexcept { return int_; }
  double floating() const noexcept { return float_; }
  std::string_view text() const noexcept { return text_; }
  const void* pointer() const noexcept { return pointer_; }

 private:
  Kind kind_;
  std::int64_t int_ = 0;
  double float_ = 0;
  std::string_view text_;
  const void* pointer_ = nullptr;
  char char_ = 0;
};

/// Delphi's Format: "%" ["index:"] ["-"] [width] ["." precision] type, with types d u e f g n m p s x
/// (either case), "*" for index, width or precision from the argument list, and "%%". Widths and
/// precisions are at most 4096 (a "*" width at least -4096, left-aligned). A bad
/// format or a mismatched argument raises EConvertError "Format '...' invalid or incompatible
/// with argument"; a missing argument "No argument for format '...'".
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);
/// The same with explicit separators and currency settings.
std::string Format(std::string_view format, std::initializer_list<FormatArg> args, const TFormatSettings& settings);
/// The same over an argument list built at run time.
std::string Format(std::string_view format, const std::vector<FormatArg>& args, const TFormatSettings& settings);

}  // namespace voxa
