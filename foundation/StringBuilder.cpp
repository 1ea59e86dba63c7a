// The text builders' growth and copying.
#include "foundation/StringBuilder.h"

#include <algorithm>

namespace voxa::detail {

// Appends test the needed size against capacity_, tracked apart from the string's own storage;
// taking the text resets it to the text size or to zero.
void TextBuilder::Append(std::string_view S) {
  if (S.empty()) return;
  if (capacity_ < text_.size() + S.size()) Grow(S.size());
  text_.append(S);
}

void TextBuilder::AppendPart(std::string_view S, std::size_t Index, std::size_t Count) {
  if (Count == 0 || Index < 1 || Index > S.size()) return;
  Append(S.substr(Index - 1, Count));
}

void TextBuilder::GetString(std::string& S) { S = GetString(); }

std::string TextBuilder::GetString() & {
  capacity_ = text_.size();
  return text_;
}

std::string TextBuilder::GetString() && {
  std::string out = std::move(text_);
  // A moved-from string has unspecified content, so it is emptied explicitly.
  text_.clear();
  capacity_ = 0;
  return out;
}

void TextBuilder::Grow(std::size_t N) {
  // Growth starts from the capacity, not the text: capacity 10 and N 10 give 20, then 25.
  const std::size_t length = capacity_ + N;
  Resize(length + length / 4);
}

void TextBuilder::Resize(std::size_t N) {
  capacity_ = std::max(N, text_.size());
  text_.reserve(capacity_);
}

}  // namespace voxa::detail
