// The platform string list.
#include "platform/rtl/Strings.h"

#include "platform/Exception.h"
#include "platform/rtl/DelimitedText.h"

namespace voxa {

// Keeps an ordered list of texts with object pointers and converts it to and from line text and
// comma text. Add and AddObject append, and the indexed getters go through CheckIndex first.
// SetText and SetCommaText empty the list and let the parsing helpers append item by item, with
// null objects.
int TStrings::Add(std::string_view S) { return AddObject(S, nullptr); }

int TStrings::AddObject(std::string_view S, TObject* Obj) {
  items_.push_back({std::string(S), Obj});
  return Count() - 1;
}

void TStrings::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

const std::string& TStrings::Strings(int Index) const {
  CheckIndex(Index);
  return items_[static_cast<std::size_t>(Index)].text;
}

TObject* TStrings::Objects(int Index) const {
  CheckIndex(Index);
  return items_[static_cast<std::size_t>(Index)].object;
}

std::string TStrings::Text() const {
  std::string out;
  for (const Item& item : items_) {
    out += item.text;
    out += "\r\n";
  }
  return out;
}

void TStrings::SetText(std::string_view T) {
  Clear();
  ReadLineText(T, [this](std::string&& line) { items_.push_back({std::move(line), nullptr}); });
}

std::string TStrings::CommaText() const {
  // A single empty item would otherwise give empty text, the same as a list without items.
  if (items_.size() == 1 && items_[0].text.empty()) return "\"\"";
  std::string out;
  auto append = [&out](std::string_view part) { out += part; };
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) out += ',';
    if (DelimitedItemNeedsQuotes(items_[i].text, ",", "\""))
      AppendQuotedItem(append, items_[i].text, "\"");
    else
      out += items_[i].text;
  }
  return out;
}

void TStrings::SetCommaText(std::string_view T) {
  Clear();
  ReadDelimitedText(T, ",", "\"", [this](std::string&& item) { items_.push_back({std::move(item), nullptr}); });
}

void TStrings::Assign(const TPersistent& Source) {
  const auto* other = dynamic_cast<const TStrings*>(&Source);
  // The base calls the source's AssignTo, so another class can still fill this list by overriding
  // it; otherwise EConvertError is raised.
  if (!other) return TPersistent::Assign(Source);
  if (other == this) return;
  // The object pointers are copied as they are, so both lists then refer to the same objects.
  items_ = other->items_;
  delimiter_ = other->delimiter_;
  quoteChar_ = other->quoteChar_;
  nameValueSeparator_ = other->nameValueSeparator_;
}

}  // namespace voxa
