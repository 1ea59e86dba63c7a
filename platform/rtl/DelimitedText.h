// The text forms of a string list, shared by the platform list (TStrings) and TWideStrings:
// delimited text (comma text) with its quoting rules, and line text.
// The delimiter and the quote are UTF-8 sequences of one code point (in practice one ASCII
// byte). Whitespace is the bytes 1 to 32; in UTF-8 those only ever stand for themselves.
#pragma once

#include <string>
#include <string_view>

namespace voxa {

/// True when `item` is written quoted: before its first NUL it holds a byte of 1 to 32,
/// the quote or the delimiter.
bool DelimitedItemNeedsQuotes(std::string_view item, std::string_view delimiter, std::string_view quote) noexcept;

/// Calls append(std::string_view) with the quoted form of `item`: quote, the item with every
/// quote doubled, quote.
template <class AppendFn>
void AppendQuotedItem(AppendFn&& append, std::string_view item, std::string_view quote) {
  append(quote);
  std::size_t from = 0;
  for (std::size_t q = item.find(quote); !quote.empty() && q != std::string_view::npos; q = item.find(quote, from)) {
    append(item.substr(from, q + quote.size() - from));
    append(quote);
    from = q + quote.size();
  }
  append(item.substr(from));
  append(quote);
}

/// Splits delimited text into its items, calling add(std::string&&) for each in order.
/// Blanks around items and delimiters are dropped; a quoted item keeps everything between its
/// quotes (a doubled quote stands for one); a delimiter that is the text's last character
/// adds an empty item. A NUL outside quotes ends the text. An item whose closing quote is
/// missing keeps the rest of the text.
template <class AddFn>
void ReadDelimitedText(std::string_view text, std::string_view delimiter, std::string_view quote, AddFn&& add) {
  const std::size_t length = text.size();
  auto at = [&](std::size_t pos, std::string_view seq) {
    if (pos >= length || seq.empty()) return false;
    if (seq.size() == 1) return text[pos] == seq[0];
    return text.compare(pos, seq.size(), seq) == 0;
  };
  auto isBlank = [&](std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    return c >= 1 && c <= 32;
  };
  std::size_t p = 0;
  auto skipBlanks = [&] {
    while (p < length && isBlank(p)) ++p;
  };
  skipBlanks();
  while (p < length && (text[p] != '\0' || at(p, quote) || at(p, delimiter))) {
    std::string item;
    if (at(p, quote)) {
      p += quote.size();
      for (;;) {
        const std::size_t q = text.find(quote, p);
        if (q == std::string_view::npos) {
          item.append(text.substr(p));
          p = length;
          break;
        }
        item.append(text.substr(p, q - p));
        p = q + quote.size();
        if (!at(p, quote)) break;
        item.append(quote);
        p += quote.size();
      }
    } else {
      const std::size_t start = p;
      if (delimiter.size() == 1) {  // the usual case, without the general comparison per byte
        const char d = delimiter[0];
        while (p < length && static_cast<unsigned char>(text[p]) > 32 && text[p] != d) ++p;
      } else {
        while (p < length && static_cast<unsigned char>(text[p]) > 32 && !at(p, delimiter)) ++p;
      }
      item.assign(text.substr(start, p - start));
    }
    add(std::move(item));
    skipBlanks();
    if (p < length && at(p, delimiter)) {
      p += delimiter.size();
      if (p == length) add(std::string());
      skipBlanks();
    }
  }
}

/// Splits line text into its lines, calling add(std::string&&) for each: CR, LF, CR LF (and a
/// NUL after them) end a line; a final line break adds no empty line.
template <class AddFn>
void ReadLineText(std::string_view text, AddFn&& add) {
  const std::size_t length = text.size();
  std::size_t p = 0;
  while (p < length) {
    const std::size_t start = p;
    while (p < length && text[p] != '\r' && text[p] != '\n' && text[p] != '\0') ++p;
    add(std::string(text.substr(start, p - start)));
    if (p < length && text[p] == '\r') ++p;
    if (p < length && text[p] == '\n') ++p;
    if (p < length && text[p] == '\0') ++p;
  }
}

}  // namespace voxa
