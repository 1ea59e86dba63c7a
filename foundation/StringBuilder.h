// Append-only text builders: TStringBuilder (8-bit text) and TWideStringBuilder (wide text).
// Both hold UTF-8 here, so characters, positions and counts are bytes. The buffer length
// (Capacity) grows to L + L div 4 when an append does not fit, L being the current length
// plus the appended length: a long text is built with a logarithmic number of reallocations.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Object.h"

namespace voxa {

namespace detail {

/// The builder both classes share; the buffer is reserved, never zero-filled.
class TextBuilder : public TObject {
 public:
  /// Appends all of S; nothing when S is empty.
  void Append(std::string_view S);
  /// Appends Count characters of S from the 1-based position Index; nothing when Count is 0
  /// or Index lies outside S. A range running past the end of S is cut at its end.
  void AppendPart(std::string_view S, std::size_t Index, std::size_t Count);
  /// Cuts the buffer to the text and returns a copy of it; the builder stays usable.
  void GetString(std::string& S);
  /// Cuts the buffer to the text and returns a copy of it.
  std::string GetString() &;
  /// Hands the text over (the builder is left empty).
  std::string GetString() &&;
  /// Enlarges the buffer by N plus a quarter of the new length.
  void Grow(std::size_t N);
  /// Number of characters appended so far.
  std::size_t Used() const noexcept { return text_.size(); }
  /// Buffer length in characters.
  std::size_t Capacity() const noexcept { return capacity_; }

 protected:
  void Resize(std::size_t N);

 private:
  std::string text_;
  std::size_t capacity_ = 0;
};

}  // namespace detail

/// Builder of 8-bit text.
class TStringBuilder : public detail::TextBuilder {};

/// Builder of wide text; callers may presize it.
class TWideStringBuilder : public detail::TextBuilder {
 public:
  /// Sets the buffer length to N characters (never below the text already appended).
  void SetCapacity(std::size_t N) { Resize(N); }
};

}  // namespace voxa
