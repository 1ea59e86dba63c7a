// Placeholder extraction and freeing of list objects.
#include "foundation/StringsUtils.h"

#include "foundation/RaiseWithContext.h"
#include "foundation/WideStrings.h"

namespace voxa {

// Placeholder names are collected in one left-to-right scan that stops at an unclosed "{$", and
// the freeing routine deletes the objects before the list forgets them.
void ExtractPlaceholders(std::string_view Text, TWideStrings& List) {
  List.Clear();
  std::string_view rest = Text;
  while (true) {
    const std::size_t open = rest.find("{$");
    if (open == std::string_view::npos) break;
    rest.remove_prefix(open + 2);
    const std::size_t close = rest.find('}');
    if (close == std::string_view::npos) break;
    const std::string name(rest.substr(0, close));
    // The list's own comparison decides what counts as a repeat, so its case setting matters.
    if (List.IndexOf(name) == -1) List.Add(name);
  }
}

void FreeStringsObjects(TWideStrings* List) {
  if (!List) return;
  try {
    for (int i = 0; i < List->GetCount(); ++i) delete List->GetObject(i);
    List->Clear();
  } catch (const Exception& e) {
    RaiseWithContext(e, "XMLUtils.FreeStringsObjects");
  }
}

}  // namespace voxa
