// The name/value store: bucket hashing, lookup, insertion, growth and the store operations.
#include "foundation/XMLHashMap.h"

#include <algorithm>
#include <limits>

#include "foundation/TextUtils.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLText.h"
#include "interfaces/IXMLCursor.h"
#include "platform/Unicode.h"
#include "platform/Utf8.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

constexpr std::size_t SlotCount = 256;

[[noreturn]] void RaiseIndexError(int index) {
  throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

// The sum of the bucket computation; unsigned, so that it never turns negative and every key's
// bucket lies in 0..255 (keys whose signed sum is not negative get the same bucket as before).
std::uint32_t KeySum(std::string_view key) noexcept {
  std::uint32_t sum = 0;
  std::uint32_t i = 0;
  std::size_t pos = 0;
  while (pos < key.size()) {
    const auto code = static_cast<std::uint32_t>(NextCodePoint(key, pos));
    sum += ++i * code * 256u;
  }
  return sum;
}

// The bucket is the fractional part of S x 0.6180339887 (the constant and the product in 80-bit
// extended precision, rounded to nearest) times 256, truncated. The same value in integers: the
// constant is M x 2^-64 with a 64-bit M; the product S x M is rounded to 64 significant bits
// (ties to even) as the extended multiplication rounds it, and the bucket is the top byte of its
// fractional 64 bits. This avoids switching the x87 rounding mode on every lookup.
static_assert(std::numeric_limits<long double>::digits == 64, "the bucket rule needs 80-bit extended precision");
constexpr std::uint64_t GoldenMantissa =
    static_cast<std::uint64_t>(0.6180339887L * 18446744073709551616.0L);  // exact: 64-bit mantissa

int BucketOfSum(std::uint32_t sum) noexcept {
  unsigned __int128 product = static_cast<unsigned __int128>(sum) * GoldenMantissa;
  const auto high = static_cast<std::uint64_t>(product >> 64);
  if (high != 0) {
    const int bits = 128 - __builtin_clzll(high);  // significant bits of the product
    const int drop = bits - 64;
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (drop - 1);
    const unsigned __int128 rest = product & ((static_cast<unsigned __int128>(1) << drop) - 1);
    unsigned __int128 kept = product >> drop;
    if (rest > half || (rest == half && (kept & 1))) ++kept;
    product = kept << drop;
  }
  return static_cast<int>(static_cast<std::uint64_t>(product) >> 56);
}

}  // namespace

// The key of a name being looked up. ASCII names are folded on the fly, so that a lookup
// builds no string; other names are upper-cased per code point once.
struct TXMLHashMap::Probe {
  std::string_view cut;  // the name's first 256 characters
  std::string folded;    // the upper-cased cut, for names that are not ASCII
  int bucket = 0;
  std::uint32_t check = 2166136261u;  // FNV-1a of the upper-cased cut
  bool ascii = false;

  explicit Probe(std::string_view name) {
    // One pass over the first 256 bytes; when they are all ASCII they are the first 256 characters.
    const std::size_t n = std::min(name.size(), MaxNameLength);
    std::uint32_t sum = 0, h = check;
    std::size_t i = 0;
    for (; i < n; ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      if (c >= 0x80) break;
      const auto u = static_cast<unsigned char>(UpCase(static_cast<char>(c)));
      sum += static_cast<std::uint32_t>(i + 1) * u * 256u;
      h = (h ^ u) * 16777619u;
    }
    ascii = i == n;
    if (ascii) {
      cut = name.substr(0, n);
    } else {
      cut = name.substr(0, Utf8Offset(name, MaxNameLength));
      folded = UnicodeUpperCase(cut);
      sum = KeySum(folded);
      h = check;
      for (unsigned char c : folded) h = (h ^ c) * 16777619u;
    }
    check = h;
    bucket = BucketOfSum(sum);
  }

  // Upper-cased keys are compared exactly. Keys that a locale counts equal although their
  // characters differ (ignorable characters, composed and decomposed accents) have different
  // sums and so almost always different slots: a locale-aware equality would join them by chance.
  bool Matches(const std::string& key) const noexcept {
    if (!ascii) return key == folded;
    if (key.size() != cut.size()) return false;
    for (std::size_t i = 0; i < cut.size(); ++i)
      if (UpCase(cut[i]) != key[i]) return false;
    return true;
  }

  THashKey Key() && {
    THashKey k;
    if (ascii) {
      k.Key.assign(cut);
      for (char& c : k.Key) c = UpCase(c);
    } else {
      k.Key = std::move(folded);
    }
    k.Bucket = bucket;
    k.Check = check;
    return k;
  }
};

THashKey MakeHashKey(std::string_view Name) { return TXMLHashMap::Probe(Name).Key(); }

int HashName(std::string_view Key) { return BucketOfSum(KeySum(Key)); }

TXMLHashMap::TXMLHashMap() = default;

TXMLHashMap::~TXMLHashMap() { items_.clear(); }

TContextItem* TXMLHashMap::FindItem(const Probe& key) {
  if (table_.empty()) return nullptr;
  const Slot* row = &table_[static_cast<std::size_t>(key.bucket) * rows_];
  for (int r = 0; r < rows_; ++r) {
    if (!row[r].Item) return nullptr;
    if (row[r].Check != key.check) continue;
    TContextItem& e = items_[row[r].Item - 1];
    if (key.Matches(e.Key)) return &e;
  }
  return nullptr;
}

const TContextItem* TXMLHashMap::Find(std::string_view Name) { return FindItem(Probe(Name)); }

void TXMLHashMap::Grow() {
  const int rows = rows_ + rows_ / 4;
  std::vector<Slot> table(static_cast<std::size_t>(rows) * SlotCount);
  for (std::size_t b = 0; b < SlotCount; ++b)
    std::copy_n(&table_[b * rows_], rows_, &table[b * rows]);
  table_.swap(table);
  rows_ = rows;
}

TContextItem* TXMLHashMap::AddItem(std::string_view Name, THashKey&& Key) {
  if (table_.empty()) {
    table_.resize(static_cast<std::size_t>(rows_) * SlotCount);
    items_.reserve(16);
  }
  Slot* row = &table_[static_cast<std::size_t>(Key.Bucket) * rows_];
  int r = 0;
  while (row[r].Item) ++r;
  TContextItem& e = items_.emplace_back();
  e.Index = static_cast<int>(items_.size()) - 1;
  e.Name = IsAscii(Name.substr(0, MaxNameLength)) ? std::string(Name.substr(0, MaxNameLength)) : Utf8Left(Name, MaxNameLength);
  e.Key = std::move(Key.Key);
  e.Bucket = Key.Bucket;
  row[r] = Slot{Key.Check, static_cast<std::uint32_t>(items_.size())};
  // The last row of every slot stays empty, so a lookup always ends on an empty element.
  if (r == rows_ - 1) Grow();
  return &e;
}

TContextItem& TXMLHashMap::FindOrAdd(std::string_view Name) {
  Probe key(Name);
  if (TContextItem* e = FindItem(key)) return *e;
  return *AddItem(Name, std::move(key).Key());
}

TContextItem& TXMLHashMap::ItemAt(int Index) {
  if (Index < 0 || Index >= static_cast<int>(items_.size())) RaiseIndexError(Index);
  return items_[static_cast<std::size_t>(Index)];
}

// --- IXMLContext ---

void TXMLHashMap::AssignImpl(const Ref<IXMLContext>& Source) {
  Clear();
  Merge(Source);
}

void TXMLHashMap::MergeImpl(const Ref<IXMLContext>& Source) {
  if (!Source) return;
  const Ref<IXMLContext2> source = As<IXMLContext2>(Source);
  const int n = source->GetCount();
  for (int i = 0; i < n; ++i) {
    std::string name = source->GetName(i);
    std::string value = source->GetValueAt(i);
    const int tag = source->GetTagAt(i);
    Ref<IInterface> obj = source->GetObjectAt(i);
    const TValueOrigin origin = source->GetOriginAt(i);
    TContextItem& e = FindOrAdd(name);
    e.Value = std::move(value);
    e.Origin = origin;
    e.Tag = tag;
    e.Obj = std::move(obj);
  }
}

void TXMLHashMap::ClearImpl() {
  // A small store empties only the slots of its entries and leaves the rest of the table untouched.
  if (items_.size() * rows_ < table_.size()) {
    for (const TContextItem& e : items_)
      std::fill_n(&table_[static_cast<std::size_t>(e.Bucket) * rows_], rows_, Slot{});
  } else {
    std::fill(table_.begin(), table_.end(), Slot{});
  }
  items_.clear();
}

Ref<IXMLContext> TXMLHashMap::CloneImpl() {
  Ref<TXMLHashMap> copy = MakeRef<TXMLHashMap>();
  // Table order: slot by slot, each slot row by row.
  for (std::size_t b = 0; b < (table_.empty() ? 0 : SlotCount); ++b) {
    for (int r = 0; r < rows_; ++r) {
      const std::uint32_t item = table_[b * rows_ + r].Item;
      if (!item) break;
      const TContextItem* e = &items_[item - 1];
      TContextItem& c = copy->FindOrAdd(e->Name);
      c.Value = e->Value;
      c.Origin = e->Origin;
    }
  }
  return Ref<IXMLContext>(copy.get());
}

std::string TXMLHashMap::GetNameImpl(int Index) { return ItemAt(Index).Name; }

TObject* TXMLHashMap::GetSelfImpl() { return this; }

std::string TXMLHashMap::GetValueImpl(const std::string& Name) {
  const TContextItem* e = Find(Name);
  return e ? e->Value : std::string();
}

std::string TXMLHashMap::GetValueAtImpl(int Index) { return ItemAt(Index).Value; }

std::string TXMLHashMap::ToXMLImpl(const std::string& RootName) {
  std::size_t size = 2 * RootName.size() + 8;
  for (const TContextItem& e : items_) size += 2 * e.Name.size() + e.Value.size() + 24;
  std::string xml;
  xml.reserve(size);
  if (!RootName.empty()) xml.append("<").append(RootName).append(">");
  for (const TContextItem& e : items_) {
    if (e.Name.empty()) continue;
    const std::string element = XMLNameSafe(e.Name);
    xml.append("<").append(element).append("><![CDATA[");
    xml.append(CDataSafe(e.Value));
    xml.append("]]></").append(element).append(">");
  }
  if (!RootName.empty()) xml.append("</").append(RootName).append(">");
  return xml;
}

int TXMLHashMap::IndexOfImpl(const std::string& Name) {
  const TContextItem* e = Find(Name);
  return e ? e->Index : -1;
}

void TXMLHashMap::SetValueImpl(const std::string& Name, const std::string& Value) {
  TContextItem& e = FindOrAdd(Name);
  e.Value = Value;
  e.Origin = TValueOrigin::Server;
}

std::string TXMLHashMap::ListText(bool Lines) {
  TWideStrings list;
  for (const TContextItem& e : items_) list.Add(e.Name + "=" + e.Value);
  return Lines ? list.GetTextStr() : list.GetCommaText();
}

void TXMLHashMap::ReplaceFromList(const std::string& Text, bool Lines) {
  Clear();
  TWideStrings list;
  if (Lines)
    list.SetTextStr(Text);
  else
    list.SetCommaText(Text);
  for (int i = 0; i < list.GetCount(); ++i) SetValue(list.GetName(i), list.GetValueFromIndex(i));
}

std::string TXMLHashMap::GetCommaTextImpl() { return ListText(false); }

void TXMLHashMap::SetCommaTextImpl(const std::string& Text) { ReplaceFromList(Text, false); }

int TXMLHashMap::GetCountImpl() { return static_cast<int>(items_.size()); }

std::string TXMLHashMap::GetTextImpl() { return ListText(true); }

void TXMLHashMap::SetTextImpl(const std::string& Text) { ReplaceFromList(Text, true); }

std::string TXMLHashMap::GetValuesImpl(const std::string& Name) { return GetValue(Name); }

void TXMLHashMap::SetValuesImpl(const std::string& Name, const std::string& Value) { SetValue(Name, Value); }

Ref<IXMLCursor> TXMLHashMap::GetCursorImpl(const std::string& Name) {
  const TContextItem* e = Find(Name);
  return e ? As<IXMLCursor>(e->Obj) : Ref<IXMLCursor>();
}

void TXMLHashMap::SetCursorImpl(const std::string& Name, const Ref<IXMLCursor>& Cursor) {
  SetObject(Name, Ref<IInterface>(Cursor.get()));
}

// --- IXMLContext2 ---

int TXMLHashMap::GetTag(const std::string& Name) {
  const TContextItem* e = Find(Name);
  return e ? e->Tag : 0;
}

int TXMLHashMap::GetTagAt(int Index) { return ItemAt(Index).Tag; }

Ref<IInterface> TXMLHashMap::GetObject(const std::string& Name) {
  const TContextItem* e = Find(Name);
  return e ? e->Obj : Ref<IInterface>();
}

Ref<IInterface> TXMLHashMap::GetObjectAt(int Index) { return ItemAt(Index).Obj; }

void TXMLHashMap::SetTag(const std::string& Name, int Tag) { FindOrAdd(Name).Tag = Tag; }

void TXMLHashMap::SetObject(const std::string& Name, const Ref<IInterface>& Obj) {
  Probe key(Name);
  TContextItem* e = FindItem(key);
  if (!e) {
    if (!Obj) return;
    e = AddItem(Name, std::move(key).Key());
  }
  e->Obj = Obj;
}

void TXMLHashMap::SetTagAt(int Index, int Tag) { ItemAt(Index).Tag = Tag; }

void TXMLHashMap::SetValueAt(int Index, const std::string& Value) {
  TContextItem& e = ItemAt(Index);
  e.Value = Value;
  e.Origin = TValueOrigin::Server;
}

void TXMLHashMap::SetValueAndObject(const std::string& Name, const std::string& Value, const Ref<IInterface>& Obj) {
  TContextItem& e = FindOrAdd(Name);
  e.Value = Value;
  e.Origin = TValueOrigin::Server;
  e.Obj = Obj;
}

void TXMLHashMap::SetValueAndTag(const std::string& Name, const std::string& Value, int Tag) {
  TContextItem& e = FindOrAdd(Name);
  e.Value = Value;
  e.Origin = TValueOrigin::Server;
  e.Tag = Tag;
}

void TXMLHashMap::SetClientValue(const std::string& Name, const std::string& Value) {
  TContextItem& e = FindOrAdd(Name);
  e.Value = Value;
  e.Origin = TValueOrigin::Client;
}

TValueOrigin TXMLHashMap::GetOriginAt(int Index) { return ItemAt(Index).Origin; }

bool TXMLHashMap::FindServerValue(const std::string& Name, std::string& Value) {
  const TContextItem* e = Find(Name);
  if (!e || e->Origin != TValueOrigin::Server) return false;
  Value = e->Value;
  return true;
}

}  // namespace voxa
