// The string list and the wide-text helpers.
#include "foundation/WideStrings.h"

#include <utility>

#include "platform/Exception.h"
#include "platform/Unicode.h"
#include "platform/Utf8.h"
#include "platform/rtl/DelimitedText.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace voxa {

// Keeps UTF-8 strings in strings_ and, once an item needs an object or a number, a parallel vector
// tags_ of the same length. Edits run between Changing and Changed, which stay silent while an
// update is open, so a bulk load raises one pair of events. Loading from delimited text, lines or
// a reader goes through AddItem, which on a sorted list asks Find for the position and applies the
// duplicates rule. Sort and Find share CompareStrings, so a sorted list is reordered when case
// sensitivity changes. Names and values are not stored apart: they are cut from an item at its
// first separator.
int WideCompareStr(std::string_view A, std::string_view B) { return UnicodeCompare(A, B, false); }

int WideCompareText(std::string_view A, std::string_view B) { return UnicodeCompare(A, B, true); }

std::string WideUpperCase(std::string_view S) { return UnicodeUpperCase(S); }

std::string WideLowerCase(std::string_view S) { return UnicodeLowerCase(S); }

namespace {

/// Brackets a bulk operation in BeginUpdate/EndUpdate, also when it fails.
class UpdateScope {
 public:
  explicit UpdateScope(TWideStrings& list) : list_(list) { list_.BeginUpdate(); }
  ~UpdateScope() { list_.EndUpdate(); }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

 private:
  TWideStrings& list_;
};

std::string Utf8Of(char32_t c) {
  std::string s;
  AppendUtf8(s, c);
  return s;
}

[[noreturn]] void IndexError(int Index) {
  throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

/// The text before the first separator; empty (and hasSeparator false) without one.
std::string_view NamePart(const std::string& S, std::string_view separator, bool& hasSeparator) {
  // The view points into S, so S must outlive it. With "=", "a=b=c" gives "a", and "=x" gives an
  // empty name with hasSeparator true.
  const std::size_t at = S.find(separator);
  hasSeparator = at != std::string::npos;
  return hasSeparator ? std::string_view(S).substr(0, at) : std::string_view();
}

}  // namespace

TWideStrings::~TWideStrings() {
  // Without handlers, nothing that happens during destruction can call back with a dying list.
  OnChanging = nullptr;
  OnChange = nullptr;
}

void TWideStrings::CheckIndex(int Index) const {
  if (Index < 0 || Index >= GetCount()) IndexError(Index);
}

void TWideStrings::CheckNotSorted() const {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
}

void TWideStrings::Changing() {
  if (updateCount_ == 0 && OnChanging) OnChanging(this);
}

void TWideStrings::Changed() {
  if (updateCount_ == 0 && OnChange) OnChange(this);
}

void TWideStrings::BeginUpdate() {
  // Changing must come before the count goes up, as it is silent from then on; nested calls only
  // count.
  if (updateCount_ == 0) Changing();
  ++updateCount_;
}

void TWideStrings::EndUpdate() {
  // A call without a matching BeginUpdate is ignored, so the count never goes negative.
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0) Changed();
}

const std::string& TWideStrings::Get(int Index) const {
  CheckIndex(Index);
  return strings_[static_cast<std::size_t>(Index)];
}

void TWideStrings::Put(int Index, std::string_view S) {
  CheckNotSorted();
  CheckIndex(Index);
  // Copied before anything changes: S may view the very item being replaced, and a failed copy
  // then raises no event.
  std::string text(S);
  Changing();
  strings_[static_cast<std::size_t>(Index)] = std::move(text);
  Changed();
}

TObject* TWideStrings::GetObject(int Index) const {
  CheckIndex(Index);
  return tags_.empty() ? nullptr : tags_[static_cast<std::size_t>(Index)].Object;
}

void TWideStrings::NeedTags() {
  // tags_ is either empty, meaning no item has an object or number, or as long as strings_; the
  // other methods index it on that rule.
  if (tags_.empty()) tags_.resize(strings_.size());
}

void TWideStrings::PutObject(int Index, TObject* Obj) {
  CheckIndex(Index);
  if (Obj) NeedTags();
  Changing();
  if (!tags_.empty()) tags_[static_cast<std::size_t>(Index)].Object = Obj;
  Changed();
}

std::int64_t TWideStrings::GetData(int Index) const {
  CheckIndex(Index);
  return tags_.empty() ? 0 : tags_[static_cast<std::size_t>(Index)].Data;
}

void TWideStrings::SetData(int Index, std::int64_t Data) {
  CheckIndex(Index);
  if (Data) NeedTags();
  Changing();
  if (!tags_.empty()) tags_[static_cast<std::size_t>(Index)].Data = Data;
  Changed();
}

void TWideStrings::SwapItems(std::size_t I, std::size_t J) noexcept {
  std::swap(strings_[I], strings_[J]);
  if (!tags_.empty()) std::swap(tags_[I], tags_[J]);
}

void TWideStrings::SetCapacity(int N) {
  if (N < GetCount()) throw EStringListError("List capacity out of bounds (" + std::to_string(N) + ")");
  // capacity_ is the list's own figure: a smaller N lowers it but leaves the reserved storage as
  // it is.
  if (static_cast<std::size_t>(N) > strings_.capacity()) strings_.reserve(static_cast<std::size_t>(N));
  capacity_ = N;
}

void TWideStrings::Grow() {
  // From 0 this gives 4, 8, 12, 28, 44, 60, 76 and then 95, where 76 / 4 = 19 is added.
  const int delta = capacity_ > 64 ? capacity_ / 4 : (capacity_ > 8 ? 16 : 4);
  // The storage beneath grows geometrically on its own (items cannot be moved as raw
  // blocks here, so each reallocation costs a move per item); Capacity keeps the list's rule.
  capacity_ += delta;
}

void TWideStrings::InsertItem(int Index, std::string&& S, TObject* Obj, std::int64_t Data) {
  const bool tagged = Obj || Data || !tags_.empty();
  // The tags are brought to the old length before the string goes in, so that the one insertion
  // below makes both lengths equal again.
  if (tagged) NeedTags();
  Changing();
  if (GetCount() == capacity_) Grow();
  const auto at = static_cast<std::size_t>(Index);
  strings_.insert(strings_.begin() + Index, std::move(S));
  if (tagged) {
    try {
      tags_.insert(tags_.begin() + Index, TItemTag{Obj, Data});
    } catch (...) {
      // If the tag cannot be stored the string is taken out again, or later tags would belong to
      // the wrong items.
      strings_.erase(strings_.begin() + static_cast<std::ptrdiff_t>(at));
      throw;
    }
  }
  Changed();
}

int TWideStrings::AddItem(std::string&& S, TObject* Obj, std::int64_t Data) {
  int index = GetCount();
  // Find sets index even when it finds nothing: it is then the insertion point. An unsorted list
  // keeps the count, which appends.
  if (sorted_ && Find(S, index)) {
    // The existing item keeps its own object and number; the ones passed in are not stored.
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  // With dupAccept an equal text goes in before its equals, as Find returns the first of them.
  InsertItem(index, std::move(S), Obj, Data);
  return index;
}

int TWideStrings::AddText(std::string_view S) {
  if (sorted_) return AddItem(std::string(S), nullptr, 0);
  // Appending to an unsorted list: the text is built in its place.
  Changing();
  if (GetCount() == capacity_) Grow();
  strings_.emplace_back(S);
  if (!tags_.empty()) {
    try {
      tags_.emplace_back();
    } catch (...) {
      strings_.pop_back();
      throw;
    }
  }
  Changed();
  return GetCount() - 1;
}

int TWideStrings::AddObject(std::string_view S, TObject* Obj) { return AddItem(std::string(S), Obj, 0); }

int TWideStrings::AddData(std::string_view S, std::int64_t Data) { return AddItem(std::string(S), nullptr, Data); }

void TWideStrings::AddStrings(const TWideStrings& Source) {
  UpdateScope update(*this);
  // Counted up front so that adding a list to itself ends.
  const int count = Source.GetCount();
  for (int i = 0; i < count; ++i) {
    // Object pointers are shared with Source afterwards, and Data starts at 0.
    AddItem(std::string(Source.strings_[static_cast<std::size_t>(i)]), Source.GetObject(i), 0);
  }
}

void TWideStrings::Insert(int Index, std::string_view S) { InsertObject(Index, S, nullptr); }

void TWideStrings::InsertObject(int Index, std::string_view S, TObject* Obj) {
  CheckNotSorted();
  // CheckIndex would not do here: an index equal to the count is valid and appends.
  if (Index < 0 || Index > GetCount()) IndexError(Index);
  InsertItem(Index, std::string(S), Obj, 0);
}

void TWideStrings::Delete(int Index) {
  CheckIndex(Index);
  Changing();
  strings_.erase(strings_.begin() + Index);
  if (!tags_.empty()) tags_.erase(tags_.begin() + Index);
  Changed();
}

void TWideStrings::Clear() {
  if (strings_.empty()) return;
  Changing();
  // Swapping with a temporary releases the memory, which clear() would keep reserved.
  std::vector<std::string>().swap(strings_);
  std::vector<TItemTag>().swap(tags_);
  capacity_ = 0;
  Changed();
}

void TWideStrings::ExchangeItems(int I, int J) {
  CheckIndex(I);
  CheckIndex(J);
  SwapItems(static_cast<std::size_t>(I), static_cast<std::size_t>(J));
}

int TWideStrings::CompareStrings(std::string_view A, std::string_view B) const {
  return caseSensitive_ ? WideCompareStr(A, B) : WideCompareText(A, B);
}

bool TWideStrings::Find(std::string_view S, int& Index) const {
  int lo = 0;
  int hi = GetCount() - 1;
  bool found = false;
  while (lo <= hi) {
    // The sum is taken unsigned so that two large indexes cannot overflow an int.
    const int mid = static_cast<int>((static_cast<unsigned>(lo) + static_cast<unsigned>(hi)) >> 1);
    const int c = CompareStrings(strings_[static_cast<std::size_t>(mid)], S);
    if (c < 0) {
      lo = mid + 1;
      continue;
    }
    // Equal items also move hi down, so with dupAccept the search goes on to the first of a run.
    hi = mid - 1;
    if (c == 0) {
      found = true;
      // Without accepted duplicates one hit is enough: lo = mid exceeds hi and ends the loop with
      // Index on the match.
      if (duplicates_ != dupAccept) lo = mid;
    }
  }
  // In a, c, e the search for d tries c, sets lo to 2, tries e, sets hi to 1 and ends with Index
  // 2, where d belongs.
  Index = lo;
  return found;
}

int TWideStrings::IndexOf(std::string_view S) const {
  if (sorted_) {
    int index = -1;
    // Find leaves an insertion point in index on a miss, which must not pass for a match.
    return Find(S, index) ? index : -1;
  }
  const UnicodeMatcher matcher(S, !caseSensitive_);
  for (std::size_t i = 0; i < strings_.size(); ++i)
    if (matcher.Matches(strings_[i])) return static_cast<int>(i);
  return -1;
}

int TWideStrings::IndexOfName(std::string_view Name) const {
  const std::string separator = Utf8Of(GetNameValueSeparator());
  const UnicodeMatcher matcher(Name, !caseSensitive_);
  for (int i = 0; i < GetCount(); ++i) {
    bool hasSeparator = false;
    const std::string_view name = NamePart(strings_[static_cast<std::size_t>(i)], separator, hasSeparator);
    // An item without separator is no pair, so it does not match even an empty Name.
    if (hasSeparator && matcher.Matches(name)) return i;
  }
  return -1;
}

int TWideStrings::IndexOfObject(const TObject* Obj) const {
  // Untagged items all have a null object, so a search for null finds the first one.
  if (tags_.empty()) return Obj == nullptr && !strings_.empty() ? 0 : -1;
  for (std::size_t i = 0; i < tags_.size(); ++i)
    if (tags_[i].Object == Obj) return static_cast<int>(i);
  return -1;
}

std::int64_t TWideStrings::GetDataByName(std::string_view S) const {
  const int index = IndexOf(S);
  return index < 0 ? 0 : GetData(index);
}

void TWideStrings::SetDataByName(std::string_view S, std::int64_t Data) {
  const int index = IndexOf(S);
  if (index < 0) {
    AddData(S, Data);
    return;
  }
  SetData(index, Data);
}

std::string TWideStrings::GetName(int Index) const {
  CheckIndex(Index);
  bool hasSeparator = false;
  return std::string(NamePart(strings_[static_cast<std::size_t>(Index)],
                              Utf8Of(GetNameValueSeparator()), hasSeparator));
}

std::string TWideStrings::GetValue(std::string_view Name) const {
  const int index = IndexOfName(Name);
  return index < 0 ? std::string() : GetValueFromIndex(index);
}

std::string TWideStrings::GetValueFromIndex(int Index) const {
  // A -1 from IndexOfName may be passed straight in and reads as empty; an index past the end
  // still raises.
  if (Index < 0) return {};
  CheckIndex(Index);
  const std::string& s = strings_[static_cast<std::size_t>(Index)];
  const std::string separator = Utf8Of(GetNameValueSeparator());
  const std::size_t at = s.find(separator);
  // Only the first separator splits: "a=b=c" gives "b=c".
  return at == std::string::npos ? std::string() : s.substr(at + separator.size());
}

void TWideStrings::ReplaceText(int Index, std::string&& S) {
  if (!sorted_) {
    if (Index < 0) Index = Add("");
    Put(Index, S);
    return;
  }
  // A sorted list cannot take Put: the item moves to the sorted position of its new text,
  // keeping its object and Data. Refused up front when that would make a refused duplicate.
  int found = 0;
  // The match may be the item itself: ignoring case, "a=1" becoming "A=1" equals its old text and
  // is let through.
  if (duplicates_ == dupError && Find(S, found) &&
      (Index < 0 || CompareStrings(strings_[static_cast<std::size_t>(Index)], S) != 0))
    throw EStringListError("String list does not allow duplicates");
  UpdateScope update(*this);
  TObject* object = nullptr;
  std::int64_t data = 0;
  if (Index >= 0) {
    object = GetObject(Index);
    data = GetData(Index);
    Delete(Index);
  }
  AddItem(std::move(S), object, data);
}

void TWideStrings::SetValue(std::string_view Name, std::string_view Value) {
  const int index = IndexOfName(Name);
  // An empty value removes the pair, so "name=" is never stored from here.
  if (Value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  std::string text(Name);
  AppendUtf8(text, GetNameValueSeparator());
  text += Value;
  ReplaceText(index, std::move(text));
}

void TWideStrings::SetValueFromIndex(int Index, std::string_view Value) {
  if (Value.empty()) {
    if (Index >= 0) Delete(Index);
    return;
  }
  std::string text = Index >= 0 ? GetName(Index) : std::string();
  AppendUtf8(text, GetNameValueSeparator());
  text += Value;
  ReplaceText(Index, std::move(text));
}

char32_t TWideStrings::GetDelimiter() const {
  // The default is stored on first read; Assign copies the raw member, so an unset one stays unset
  // in the copy.
  if (!delimiter_) delimiter_ = U',';
  return *delimiter_;
}

char32_t TWideStrings::GetQuoteChar() const {
  if (!quoteChar_) quoteChar_ = U'"';
  return *quoteChar_;
}

char32_t TWideStrings::GetNameValueSeparator() const {
  if (!nameValueSeparator_) nameValueSeparator_ = U'=';
  return *nameValueSeparator_;
}

std::string TWideStrings::WriteDelimited(std::string_view delimiter, std::string_view quote) const {
  // A list of one empty item is written as two quotes, since an empty list already gives empty
  // text.
  if (strings_.size() == 1 && strings_[0].empty()) return std::string(quote) + std::string(quote);
  // Room for every item quoted: one reservation, no more unless an item holds quotes.
  std::size_t size = 0;
  for (const std::string& item : strings_) size += item.size() + delimiter.size() + 2 * quote.size();
  std::string text;
  text.reserve(size);
  auto append = [&text](std::string_view part) { text.append(part); };
  for (std::size_t i = 0; i < strings_.size(); ++i) {
    if (i > 0) text.append(delimiter);
    const std::string& item = strings_[i];
    if (DelimitedItemNeedsQuotes(item, delimiter, quote))
      AppendQuotedItem(append, item, quote);
    else
      text.append(item);
  }
  return text;
}

std::string TWideStrings::GetCommaText() const { return WriteDelimited(",", "\""); }

void TWideStrings::SetCommaText(std::string_view T) {
  // Unlike GetCommaText, this changes the list's delimiter and quote character for later calls
  // too.
  SetDelimiter(U',');
  SetQuoteChar(U'"');
  SetDelimitedText(T);
}

std::string TWideStrings::GetDelimitedText() const {
  return WriteDelimited(Utf8Of(GetDelimiter()), Utf8Of(GetQuoteChar()));
}

void TWideStrings::SetDelimitedText(std::string_view T) {
  UpdateScope update(*this);
  // T must not view an item of this list, since Clear frees the items before T is read.
  Clear();
  ReadDelimitedText(T, Utf8Of(GetDelimiter()), Utf8Of(GetQuoteChar()),
                    [this](std::string&& item) { AddItem(std::move(item), nullptr, 0); });
}

std::string TWideStrings::GetTextStr() const {
  std::size_t size = 0;
  for (const std::string& item : strings_) size += item.size() + 2;
  std::string text;
  text.reserve(size);
  // Every item gets a line break, the last one too: a, b gives "a\r\nb\r\n".
  for (const std::string& item : strings_) text.append(item).append("\r\n");
  return text;
}

void TWideStrings::SetTextStr(std::string_view T) {
  UpdateScope update(*this);
  Clear();
  ReadLineText(T, [this](std::string&& line) { AddItem(std::move(line), nullptr, 0); });
}

// Items are compared by index, so the pivot is the position P, not a copied value, and P must
// follow when a swap moves it. From c, a, b: P is 1, c and a swap, P follows a to 0, and the next
// round over 1 to 2 swaps c and b. Equal items may change their order.
template <class Compare>
void TWideStrings::QuickSort(int L, int R, Compare&& compare) {
  int I = 0;
  do {
    I = L;
    int J = R;
    int P = static_cast<int>((static_cast<unsigned>(L) + static_cast<unsigned>(R)) >> 1);
    do {
      while (compare(I, P) < 0) ++I;
      while (compare(J, P) > 0) --J;
      if (I <= J) {
        if (I != J) SwapItems(static_cast<std::size_t>(I), static_cast<std::size_t>(J));
        if (P == I)
          P = J;
        else if (P == J)
          P = I;
        ++I;
        --J;
      }
    } while (I <= J);
    // The left part is sorted by recursion and the right by another turn of the loop.
    if (L < J) QuickSort(L, J, compare);
    L = I;
  } while (I < R);
}

void TWideStrings::Sort() {
  if (sorted_ || GetCount() < 2) return;
  Changing();
  QuickSort(0, GetCount() - 1, [this](int a, int b) {
    return CompareStrings(strings_[static_cast<std::size_t>(a)], strings_[static_cast<std::size_t>(b)]);
  });
  Changed();
}

void TWideStrings::CustomSort(const TWideStringListSortCompare& Compare) {
  if (sorted_ || GetCount() < 2 || !Compare) return;
  Changing();
  // Compare gets positions whose items move during the sort, so it must look them up afresh and
  // leave the list unchanged.
  QuickSort(0, GetCount() - 1, [this, &Compare](int a, int b) { return Compare(*this, a, b); });
  Changed();
}

void TWideStrings::SetCaseSensitive(bool Value) {
  if (Value == caseSensitive_) return;
  caseSensitive_ = Value;
  if (!sorted_ || GetCount() < 2) return;
  // Sort returns at once on a sorted list, so the flag is lowered while the items are put in the
  // new order.
  sorted_ = false;
  Sort();
  sorted_ = true;
}

void TWideStrings::SetSorted(bool Value) {
  if (Value == sorted_) return;
  if (Value) Sort();
  sorted_ = Value;
}

bool TWideStrings::Equals(const TWideStrings& Other) const {
  if (GetCount() != Other.GetCount()) return false;
  // Compares the texts exactly, whatever the case setting, and ignores objects and Data.
  return strings_ == Other.strings_;
}

void TWideStrings::SaveToStream(TStream& Stream) const {
  const std::string text = GetTextStr();
  Stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

void TWideStrings::SaveToFile(const std::string& Name) const {
  TFileStream stream(Name, fmCreate);
  SaveToStream(stream);
}

void TWideStrings::Assign(const TPersistent& Source) {
  if (const auto* list = dynamic_cast<const TWideStrings*>(&Source)) {
    // Clear would otherwise empty the source before it is copied.
    if (list == this) return;
    UpdateScope update(*this);
    Clear();
    delimiter_ = list->delimiter_;
    quoteChar_ = list->quoteChar_;
    nameValueSeparator_ = list->nameValueSeparator_;
    // This list's own sorting and duplicates rule still apply to the items coming in.
    AddStrings(*list);
    return;
  }
  if (const auto* strings = dynamic_cast<const TStrings*>(&Source)) {
    UpdateScope update(*this);
    Clear();
    nameValueSeparator_ = strings->NameValueSeparator();
    quoteChar_ = strings->QuoteChar();
    delimiter_ = strings->Delimiter();
    for (int i = 0; i < strings->Count(); ++i) AddItem(std::string(strings->Strings(i)), nullptr, 0);
    return;
  }
  TPersistent::Assign(Source);
}

void TWideStrings::AssignTo(TPersistent& Dest) const {
  auto* strings = dynamic_cast<TStrings*>(&Dest);
  if (!strings) return TPersistent::AssignTo(Dest);
  strings->Clear();
  strings->SetNameValueSeparator(GetNameValueSeparator());
  strings->SetQuoteChar(GetQuoteChar());
  strings->SetDelimiter(GetDelimiter());
  for (const std::string& item : strings_) strings->Add(item);
}

void TWideStrings::DefineProperties(TFiler& Filer) {
  bool hasData = GetCount() > 0;
  if (const TPersistent* ancestor = Filer.Ancestor()) {
    const auto* list = dynamic_cast<const TWideStrings*>(ancestor);
    // Against an ancestor only a difference counts, so an empty list with a non-empty ancestor is
    // still written.
    hasData = !list || !Equals(*list);
  }
  Filer.DefineProperty(
      "Strings",
      [this](TReader& reader) {
        UpdateScope update(*this);
        Clear();
        reader.ReadListBegin();
        while (!reader.EndOfList()) AddItem(reader.ReadString(), nullptr, 0);
        reader.ReadListEnd();
      },
      [this](TWriter& writer) {
        writer.WriteListBegin();
        for (const std::string& item : strings_) writer.WriteString(item);
        writer.WriteListEnd();
      },
      hasData);
}

}  // namespace voxa
