// SQL parameter preprocessing: the first byte chooses the server's dialect (kind, backslash
// escapes, ANSI quotes); the rest is a statement, rewritten in both placeholder styles, with and
// without the duplicate check. Each recorded placeholder offset must point at a placeholder of
// the result, one per listed name; the quote scan must end inside the text.
// Library: dac
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dac/SqlParams.h"
#include "foundation/WideStrings.h"
#include "fuzz/FuzzInput.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  voxa::fuzz::FuzzInput input(Data, Size);
  const std::uint8_t pick = input.Byte();
  voxa::TSqlDialect dialect;
  dialect.Kind = static_cast<voxa::TSqlDialect::TKind>(pick % 3);
  dialect.BackslashEscapes = (pick & 4) != 0;
  dialect.AnsiQuotes = (pick & 8) != 0;
  const std::string_view sql = input.Rest();

  for (std::size_t at = 0; at < sql.size(); at += 1 + sql.size() / 8)
    if (voxa::SqlQuotedEnd(sql, at, dialect) > sql.size()) std::abort();

  for (const auto style : {voxa::TPlaceholderStyle::QuestionMark, voxa::TPlaceholderStyle::Numbered}) {
    for (const bool check : {false, true}) {
      voxa::TWideStrings params;
      std::vector<std::size_t> placeholders;
      try {
        const std::string out = voxa::PreprocessSQL(sql, params, check, style, dialect, &placeholders);
        if (placeholders.size() != static_cast<std::size_t>(params.GetCount())) std::abort();
        const char mark = style == voxa::TPlaceholderStyle::QuestionMark ? '?' : '$';
        for (const std::size_t p : placeholders)
          if (p >= out.size() || out[p] != mark) std::abort();
      } catch (const voxa::Exception&) {
      }
    }
  }
  return 0;
}
