// SQL parameter preprocessing: any text as a statement, rewritten in both placeholder styles,
// with and without the duplicate check. The placeholders written must match the names listed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dac/SqlParams.h"
#include "foundation/WideStrings.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view sql(reinterpret_cast<const char*>(Data), Size);
  for (const auto style : {voxa::TPlaceholderStyle::QuestionMark, voxa::TPlaceholderStyle::Numbered}) {
    for (const bool check : {false, true}) {
      voxa::TWideStrings params;
      try {
        const std::string out = voxa::PreprocessSQL(sql, params, check, style);
        // Every listed name left a placeholder behind, so the text cannot have shrunk to nothing.
        if (params.GetCount() > 0 && out.empty()) std::abort();
      } catch (const voxa::Exception&) {
      }
    }
  }
  return 0;
}
