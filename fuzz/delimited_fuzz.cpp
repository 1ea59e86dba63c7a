// Delimited and Name=Value text: the first three bytes choose the delimiter, the quote and the
// name-value separator; the rest is read as delimited text and as line text, every item's name
// and value is taken, and written delimited text must read back as the same items.
// Library: foundation
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/WideStrings.h"
#include "fuzz/FuzzInput.h"

namespace {

// Printable ASCII, so that every choice is a one-byte code point.
char32_t Pick(std::uint8_t b, char32_t fallback) { return b >= 33 && b < 127 ? b : fallback; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  voxa::fuzz::FuzzInput input(Data, Size);
  const char32_t delimiter = Pick(input.Byte(), U',');
  const char32_t quote = Pick(input.Byte(), U'"');
  const char32_t separator = Pick(input.Byte(), U'=');
  const std::string_view text = input.Rest();

  voxa::TWideStrings list;
  list.SetDelimiter(delimiter);
  list.SetQuoteChar(quote);
  list.SetNameValueSeparator(separator);
  list.SetDelimitedText(text);
  for (int i = 0; i < list.GetCount(); ++i) {
    const std::string name = list.GetName(i);
    list.GetValueFromIndex(i);
    list.GetValue(name);
    list.IndexOfName(name);
  }

  // Items without a NUL (which ends unquoted text) read back as written.
  bool plain = delimiter != quote;
  for (int i = 0; plain && i < list.GetCount(); ++i) plain = list.Get(i).find('\0') == std::string::npos;
  if (plain && !(list.GetCount() == 1 && list.Get(0).empty())) {
    voxa::TWideStrings again;
    again.SetDelimiter(delimiter);
    again.SetQuoteChar(quote);
    again.SetDelimitedText(list.GetDelimitedText());
    if (again.GetCount() != list.GetCount()) std::abort();
    for (int i = 0; i < list.GetCount(); ++i)
      if (again.Get(i) != list.Get(i)) std::abort();
  }

  list.SetTextStr(text);
  list.SetCommaText(text);
  list.GetCommaText();
  return 0;
}
