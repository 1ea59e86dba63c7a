// Delphi's Format over a typed argument list.
#include "platform/rtl/Format.h"

#include <algorithm>

#include "platform/Exception.h"
#include "platform/Utf8.h"
#include "platform/rtl/FloatFormat.h"

namespace voxa {

// The copy constructor also goes through here. Any other text stays a view, so the characters it
// was built from must outlive each copy.
FormatArg& FormatArg::operator=(const FormatArg& other) {
  kind_ = other.kind_;
  int_ = other.int_;
  float_ = other.float_;
  pointer_ = other.pointer_;
  char_ = other.char_;
  // A one-character text points at its own copy of the character.
  text_ = other.text_.data() == &other.char_ ? std::string_view(&char_, 1) : other.text_;
  return *this;
}

namespace {

// Since this never returns, Convert can end with a call to it and needs no value after it.
[[noreturn]] void FormatError(bool missing, std::string_view format) {
  const std::string shown = Utf8Left(format, 31);
  if (missing) throw EConvertError("No argument for format '" + shown + "'");
  throw EConvertError("Format '" + shown + "' invalid or incompatible with argument");
}

// Digits are collected lowest first, so padding goes on the end and the reversal puts it in front:
// 0x1A with minDigits 4 goes "A1", "A100", "001A". The do loop lets zero give "0", and a minDigits
// of kNone pads nothing.
std::string Hex(std::uint64_t v, int minDigits) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string s;
  do {
    s += digits[v & 15];
    v >>= 4;
  } while (v);
  if (static_cast<int>(s.size()) < minDigits) s.append(minDigits - s.size(), '0');
  return {s.rbegin(), s.rend()};
}

// The sign is added after the padding, so precision counts digits only: -5 with precision 3 gives
// "-005".
std::string ZeroPadded(std::string digits, int precision, bool negative) {
  if (precision > static_cast<int>(digits.size())) digits.insert(0, precision - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

// Widths and precisions beyond this are refused: a format is data, and a huge width would
// make one call allocate without bound.
constexpr int kMaxWidth = 4096;

// Run copies literal text and hands each "%" to Specifier, which parses it, has Convert turn one
// argument into text, and pads the result. The format, arguments and settings are only referenced,
// so they must outlive Run. argIndex_ is the one cursor over the arguments.
class Formatter {
 public:
  Formatter(std::string_view format, const FormatArg* args, std::size_t count, const TFormatSettings& fs)
      : f_(format), args_(args), count_(count), fs_(fs) {}

  std::string Run() {
    std::string out;
    out.reserve(f_.size() + 16);
    std::size_t i = 0;
    while (i < f_.size()) {
      const std::size_t percent = f_.find('%', i);
      if (percent == std::string_view::npos) {
        out.append(f_.substr(i));
        break;
      }
      out.append(f_.substr(i, percent - i));
      i = percent + 1;
      // Only an adjacent pair is a literal percent sign. A lone "%" at the end of the format goes
      // on to Specifier, which raises.
      if (i < f_.size() && f_[i] == '%') {
        out += '%';
        ++i;
        continue;
      }
      Specifier(i, out);
    }
    return out;
  }

 private:
  static constexpr int kNone = -1;

  // "*" values and converted values share this cursor, so "%*.*f" takes the width, the precision
  // and then the number.
  const FormatArg& NextArg() {
    if (argIndex_ >= count_) FormatError(true, f_);
    return args_[argIndex_++];
  }

  // Digits or "*" (taken from the argument list); kNone when neither is there. A value whose
  // magnitude exceeds kMaxWidth is refused (a "*" argument may be negative: a left-aligned width).
  int Number(std::size_t& i) {
    if (i < f_.size() && f_[i] == '*') {
      ++i;
      const FormatArg& a = NextArg();
      // The range is checked on the 64-bit value, before the cast to int could cut it.
      if ((a.kind() != FormatArg::Kind::Integer && a.kind() != FormatArg::Kind::Int64) || a.integer() < -kMaxWidth ||
          a.integer() > kMaxWidth)
        FormatError(false, f_);
      return static_cast<int>(a.integer());
    }
    if (i >= f_.size() || f_[i] < '0' || f_[i] > '9') return kNone;
    int n = 0;
    for (; i < f_.size() && f_[i] >= '0' && f_[i] <= '9'; ++i) {
      n = n * 10 + (f_[i] - '0');
      // Testing after each digit keeps n from overflowing: it never gets past 4096 * 10 + 9.
      if (n > kMaxWidth) FormatError(false, f_);
    }
    return n;
  }

  void Specifier(std::size_t& i, std::string& out) {
    bool left = false;
    // This number is an index or a width, and only a following ":" tells which. In "%2:5d" the 2
    // is the index and the 5 is read below; in "%5d" the 5 is already the width.
    int n = Number(i);
    if (i < f_.size() && f_[i] == ':') {
      ++i;
      // The cursor stays moved: after "%0:d" a plain "%d" takes argument 1. An index past the end
      // is caught by NextArg.
      argIndex_ = n == kNone ? 0 : static_cast<std::size_t>(std::max(n, 0));
      n = kNone;
    }
    if (n == kNone) {
      if (i < f_.size() && f_[i] == '-') {
        left = true;
        ++i;
      }
      n = Number(i);
    }
    int width = n;
    // Written digits carry no sign, so a negative width comes from "*": -8 means left-aligned in
    // 8.
    if (width != kNone && width < 0) {
      left = true;
      width = -width;
    }
    int precision = kNone;
    if (i < f_.size() && f_[i] == '.') {
      ++i;
      precision = Number(i);
      // A bare "." means precision 0, not the type's default.
      if (precision == kNone) precision = 0;
      if (precision < 0) precision = kNone;  // a negative "*" precision counts as none
    }
    if (i >= f_.size()) FormatError(false, f_);
    // Setting this bit turns ASCII capitals into small letters, so "%D" works as "%d".
    const char type = static_cast<char>(f_[i] | 0x20);
    ++i;
    // The value is taken only now, after any "*" index, width and precision have taken theirs.
    std::string text = Convert(type, precision);
    // Bytes would count a multi-byte character more than once and pad too little. Width only pads;
    // it never cuts.
    const std::size_t length = Utf8Length(text);
    if (width != kNone && static_cast<std::size_t>(width) > length) {
      if (left) text.append(width - length, ' ');
      else text.insert(0, width - length, ' ');
    }
    out += text;
  }

  std::string Convert(char type, int precision) {
    // The argument is taken before the type is looked at, so an unknown type with no argument left
    // reports a missing argument.
    const FormatArg& a = NextArg();
    const bool integer = a.kind() == FormatArg::Kind::Integer || a.kind() == FormatArg::Kind::Int64;
    // Delphi's Integer is 32 bits: %u and %x show a negative one as its 32-bit pattern.
    const std::uint64_t bits = a.kind() == FormatArg::Kind::Integer
                                   ? static_cast<std::uint32_t>(a.integer())
                                   : static_cast<std::uint64_t>(a.integer());
    switch (type) {
      case 'd': {
        if (!integer) break;
        const std::int64_t v = a.integer();
        // Negating as unsigned keeps the lowest 64-bit value defined; its magnitude does not fit
        // in int64_t.
        const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        return ZeroPadded(std::to_string(magnitude), precision, v < 0);
      }
      // An int of -1 gives 4294967295, a 64-bit -1 gives 18446744073709551615.
      case 'u':
        if (!integer) break;
        return ZeroPadded(std::to_string(bits), precision, false);
      case 'x':
        if (!integer) break;
        return Hex(bits, precision);
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm':
        // Integers are not converted: "%f" with an int argument raises.
        if (a.kind() != FormatArg::Kind::Float) break;
        return Float(type, a.floating(), precision);
      case 's':
        if (a.kind() != FormatArg::Kind::String) break;
        return precision == kNone ? std::string(a.text()) : Utf8Left(a.text(), precision);
      case 'p':
        if (a.kind() != FormatArg::Kind::Pointer) break;
        return Hex(reinterpret_cast<std::uintptr_t>(a.pointer()), static_cast<int>(sizeof(void*) * 2));
      default:
        break;
    }
    FormatError(false, f_);
  }

  // For e and g the precision is the number of significant digits; for f, n and m it is the number
  // of decimals, with significant digits fixed at 18. Convert passes only these five types, so the
  // default case is m.
  std::string Float(char type, double v, int precision) const {
    switch (type) {
      case 'e': return FloatToStrF(v, ffExponent, precision == kNone ? 15 : precision, 3, fs_);
      case 'g': return FloatToStrF(v, ffGeneral, precision == kNone ? 15 : precision, 3, fs_);
      case 'f': return FloatToStrF(v, ffFixed, 18, precision == kNone ? 2 : precision, fs_);
      case 'n': return FloatToStrF(v, ffNumber, 18, precision == kNone ? 2 : precision, fs_);
      default: return FloatToStrF(v, ffCurrency, 18, precision == kNone ? fs_.CurrencyDecimals : precision, fs_);
    }
  }

  std::string_view f_;
  const FormatArg* args_;
  std::size_t count_;
  const TFormatSettings& fs_;
  std::size_t argIndex_ = 0;
};

}  // namespace

std::string Format(std::string_view format, std::initializer_list<FormatArg> args, const TFormatSettings& settings) {
  return Formatter(format, args.begin(), args.size(), settings).Run();
}

// The process-wide settings are fetched on each call, so a change to them shows in the next one.
std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  return Format(format, args, FormatSettings());
}

std::string Format(std::string_view format, const std::vector<FormatArg>& args, const TFormatSettings& settings) {
  return Formatter(format, args.data(), args.size(), settings).Run();
}

}  // namespace voxa
