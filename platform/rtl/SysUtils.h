// The Delphi run-time's text and number routines that the system calls (SysUtils).
// Conversions take the process-wide TFormatSettings; none of them uses the C locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace voxa {

/// Removes leading and trailing characters <= ' ' (Trim, TrimLeft, TrimRight).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
/// 'a'..'z' upper-cased, every other character unchanged (Delphi's UpCase).
constexpr char UpCase(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
/// ASCII-only case mapping (Delphi's UpperCase/LowerCase); see WideUpperCase for full mapping.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
/// ASCII case-insensitive comparison (<0, 0, >0) and equality.
int CompareText(std::string_view a, std::string_view b) noexcept;
bool SameText(std::string_view a, std::string_view b) noexcept;

/// The parts of a "/"-separated file name: the name after the last "/" (all of it without one),
/// the folder up to and including the last "/" (empty without one), and the name's extension
/// from its last "." on (empty without one).
std::string ExtractFileName(std::string_view FileName);
std::string ExtractFilePath(std::string_view FileName);
std::string ExtractFileExt(std::string_view FileName);
/// FileName with the name's extension replaced by Extension (appended when it has none).
std::string ChangeFileExt(std::string_view FileName, std::string_view Extension);

/// Decimal (or "$"/"0x" hexadecimal) integer; EConvertError "'s' is not a valid integer value".
int StrToInt(std::string_view s);
std::int64_t StrToInt64(std::string_view s);
int StrToIntDef(std::string_view s, int def) noexcept;
std::int64_t StrToInt64Def(std::string_view s, std::int64_t def) noexcept;
bool TryStrToInt64(std::string_view s, std::int64_t& value) noexcept;

/// Decimal text of an integer.
std::string IntToStr(int value);
std::string IntToStr(std::int64_t value);
/// Upper-case hexadecimal of at least `digits` digits; a negative value shows its two's complement
/// (32 bits for int, 64 for int64).
std::string IntToHex(int value, int digits);
std::string IntToHex(std::int64_t value, int digits);

/// Floating point with the settings' decimal separator; EConvertError "'s' is not a valid floating point value".
double StrToFloat(std::string_view s);
double StrToFloatDef(std::string_view s, double def) noexcept;
bool TryStrToFloat(std::string_view s, double& value) noexcept;
/// General form with up to 15 significant digits ("0.1", "1E20", "1.5E-5"), the settings' decimal separator.
std::string FloatToStr(double v);

}  // namespace voxa
