// The name/value store: bucket hashing, lookup, insertion, growth and the store operations.
#include "foundation/XMLHashMap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/TextUtils.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLText.h"
#include "interfaces/IXMLCursor.h"
#include "platform/Unicode.h"
#include "platform/Utf8.h"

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

namespace {

constexpr std::uint64_t kBytes01 = 0x0101010101010101ull;
constexpr std::uint64_t kBytes80 = 0x8080808080808080ull;

// The eight bytes at p; the n < 8 bytes there padded with zeros.
std::uint64_t LoadWord(const char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

std::uint32_t Load4(const char* p) noexcept {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

std::uint64_t LoadTail(const char* p, std::size_t n) noexcept {
  const auto byte = [p](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
  if (n >= 4)  // two loads that overlap: a byte read twice lands on the same place
    return Load4(p) | (static_cast<std::uint64_t>(Load4(p + n - 4)) << (8 * (n - 4)));
  if (n == 0) return 0;
  return byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
}

// The eight bytes of w with 'a'..'z' turned into 'A'..'Z'; every other byte is kept.
std::uint64_t FoldWord(std::uint64_t w) noexcept {
  const std::uint64_t low = w & ~kBytes80;
  const std::uint64_t fromA = low + (0x80 - 'a') * kBytes01;      // top bit set: byte >= 'a'
  const std::uint64_t pastZ = low + (0x80 - 'z' - 1) * kBytes01;  // top bit set: byte > 'z'
  const std::uint64_t lower = (fromA ^ pastZ) & ~w & kBytes80;
  return w - (lower >> 2);
}

std::uint64_t MixWord(std::uint64_t h, std::uint64_t w) noexcept {
  h = (h ^ w) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 32);
}

constexpr std::uint64_t kLanes = 0x00FF00FF00FF00FFull;

// The sum of the four 16-bit lanes of x, and the sum of lane k times k (each below 2^16).
std::uint32_t LaneSum(std::uint64_t x) noexcept { return static_cast<std::uint32_t>((x * 0x0001000100010001ull) >> 48); }
std::uint32_t LaneWeights(std::uint64_t x) noexcept { return static_cast<std::uint32_t>((x * 0x0000000100020003ull) >> 48); }

// The bucket rule's sum over the eight bytes of f (each below 128) standing from position
// `base` (0-based) on: the sum of (base + 1 + j) x byte j, times 256.
std::uint32_t WordSum(std::uint64_t f, std::size_t base) noexcept {
  const std::uint64_t even = f & kLanes, odd = (f >> 8) & kLanes;
  const std::uint32_t bytes = LaneSum(even) + LaneSum(odd);
  const std::uint32_t weighted = 2 * LaneWeights(even) + 2 * LaneWeights(odd) + LaneSum(odd);
  return (static_cast<std::uint32_t>(base + 1) * bytes + weighted) * 256u;
}

// The sum of the bucket rule over an ASCII key given in any case, eight bytes at a time.
std::uint32_t AsciiSum(std::string_view s) noexcept {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) sum += WordSum(FoldWord(LoadWord(s.data() + i)), i);
  if (i < s.size()) sum += WordSum(FoldWord(LoadTail(s.data() + i, s.size() - i)), i);
  return sum;
}

// The hash of s in ASCII upper case: the same for every spelling of an ASCII name and for the
// upper-cased key of any name. Sets `ascii` when no byte of s is above 127.
std::uint32_t FoldedHash(std::string_view s, bool& ascii) noexcept {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::uint64_t h = 0x243F6A8885A308D3ull ^ n, high = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t w = LoadWord(p + i);
    high |= w;
    h = MixWord(h, FoldWord(w));
  }
  if (i < n) {
    const std::uint64_t w = LoadTail(p + i, n - i);
    high |= w;
    h = MixWord(h, FoldWord(w));
  }
  ascii = (high & kBytes80) == 0;
  h *= 0xD6E8FEB86659FD93ull;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// True when a and b are equal once both are in ASCII upper case.
bool EqualFolded(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  const std::size_t n = a.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (FoldWord(LoadWord(a.data() + i)) != FoldWord(LoadWord(b.data() + i))) return false;
  return i == n || FoldWord(LoadTail(a.data() + i, n - i)) == FoldWord(LoadTail(b.data() + i, n - i));
}

// Entries per block: a block stays below the allocator's large sizes (1 KiB), so that blocks
// come and go like the small allocations around them.
constexpr std::size_t kBlockShift = 3;
constexpr std::size_t kBlockSize = std::size_t{1} << kBlockShift;

}  // namespace

// The key of a name being looked up: the name's first 256 characters and the hash of their
// upper-cased form. ASCII names are folded on the fly, so that a lookup builds no string;
// other names are upper-cased per code point once.
struct TXMLHashMap::Probe {
  std::string_view cut;  // the name's first 256 characters
  std::string folded;    // the upper-cased cut, for names that are not ASCII
  std::uint32_t hash = 0;
  bool ascii = false;

  explicit Probe(std::string_view name) {
    // When the first 256 bytes are all ASCII they are the first 256 characters.
    cut = name.substr(0, MaxNameLength);
    hash = FoldedHash(cut, ascii);
    if (ascii) return;
    cut = name.substr(0, Utf8Offset(name, MaxNameLength));
    folded = UnicodeUpperCase(cut);
    bool unused = false;
    hash = FoldedHash(folded, unused);
  }


  // The upper-cased key, ASCII or not.
  std::string_view Key() const noexcept { return ascii ? cut : std::string_view(folded); }

  // Upper-cased keys are compared exactly. Keys that a locale counts equal although their
  // characters differ (ignorable characters, composed and decomposed accents) have different
  // hashes: a locale-aware equality would join them only by chance.
  bool Matches(const TContextItem& e) const noexcept {
    return EqualFolded(Key(), e.Key.empty() ? std::string_view(e.Name) : std::string_view(e.Key));
  }
};

int HashName(std::string_view Key) { return BucketOfSum(KeySum(Key)); }

namespace {

int BucketOf(const TContextItem& e) noexcept { return e.Key.empty() ? BucketOfSum(AsciiSum(e.Name)) : HashName(e.Key); }

}  // namespace

TXMLHashMap::TXMLHashMap() = default;

TXMLHashMap::~TXMLHashMap() {
  ForEachItem([](TContextItem& e) { e.~TContextItem(); });
  for (TContextItem* block : blocks_) ::operator delete(block);
}

template <class F>
void TXMLHashMap::ForEachItem(F&& f) const {
  for (std::size_t i = 0; i < count_; ++i) f(*Entry(i));
}

TContextItem* TXMLHashMap::Entry(std::size_t Index) const noexcept {
  return blocks_[Index >> kBlockShift] + (Index & (kBlockSize - 1));
}

TContextItem& TXMLHashMap::ItemAt(int Index) {
  if (Index < 0 || static_cast<std::size_t>(Index) >= count_) RaiseIndexError(Index);
  return *Entry(static_cast<std::size_t>(Index));
}

TContextItem* TXMLHashMap::FindItem(const Probe& key) {
  if (index_.empty()) return nullptr;
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = key.hash & mask;; i = (i + 1) & mask) {
    const Slot slot = index_[i];
    if (!slot.Item) return nullptr;
    if (slot.Hash != key.hash) continue;
    TContextItem* e = Entry(slot.Item - 1);
    if (key.Matches(*e)) return e;
  }
}

const TContextItem* TXMLHashMap::Find(std::string_view Name) { return FindItem(Probe(Name)); }

void TXMLHashMap::GrowIndex() {
  std::vector<Slot> index(index_.empty() ? 16 : 2 * index_.size());
  const std::size_t mask = index.size() - 1;
  for (const Slot& slot : index_) {
    if (!slot.Item) continue;
    std::size_t i = slot.Hash & mask;
    while (index[i].Item) i = (i + 1) & mask;
    index[i] = slot;
  }
  index_.swap(index);
}

// Raw storage for the next entry; a new block when the blocks are full.
TContextItem* TXMLHashMap::NewItem() {
  if (count_ == blocks_.size() * kBlockSize) {
    // Room first, so that the new block cannot be lost to a failed push_back.
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(std::max<std::size_t>(8, 2 * blocks_.size()));
    blocks_.push_back(static_cast<TContextItem*>(::operator new(kBlockSize * sizeof(TContextItem))));
  }
  return Entry(count_);
}

TContextItem* TXMLHashMap::AddItem(std::string_view Name, const Probe& Key) {
  // Everything that can fail comes before the store changes.
  std::string name = Key.ascii ? std::string(Key.cut) : Utf8Left(Name, MaxNameLength);
  std::string key = Key.ascii ? std::string() : Key.folded;
  if (4 * (count_ + 1) > 3 * index_.size()) GrowIndex();
  TContextItem* e =
      new (NewItem()) TContextItem{static_cast<int>(count_), std::move(name), std::move(key), {}, {}, 0, TValueOrigin::Server};
  ++count_;
  const std::size_t mask = index_.size() - 1;
  std::size_t i = Key.hash & mask;
  while (index_[i].Item) i = (i + 1) & mask;
  index_[i] = Slot{Key.hash, static_cast<std::uint32_t>(count_)};
  return e;
}

// The entries of a slot fill its rows from row 0, and the last row of every slot stays empty:
// an entry that lands in the last row adds a quarter of the rows at once. So the rows are the
// first of 4, 5, 6, 7, 8, 10, 12, 15 ... (from the rows at the last Clear on) that exceeds the
// entries of the fullest slot.
int TXMLHashMap::Rows() const noexcept {
  if (count_ < static_cast<std::size_t>(rows_)) return rows_;
  std::array<std::uint32_t, SlotCount> counts{};
  std::uint32_t fullest = 0;
  ForEachItem([&](const TContextItem& e) { fullest = std::max(fullest, ++counts[static_cast<std::size_t>(BucketOf(e))]); });
  int rows = rows_;
  while (fullest >= static_cast<std::uint32_t>(rows)) rows += rows / 4;
  return rows;
}

TContextItem& TXMLHashMap::FindOrAdd(std::string_view Name) {
  Probe key(Name);
  if (TContextItem* e = FindItem(key)) return *e;
  return *AddItem(Name, key);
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
  // The blocks and the index keep their size for the entries to come; Rows is kept.
  rows_ = Rows();
  ForEachItem([](TContextItem& e) { e.~TContextItem(); });
  count_ = 0;
  std::fill(index_.begin(), index_.end(), Slot{});
}

Ref<IXMLContext> TXMLHashMap::CloneImpl() {
  Ref<TXMLHashMap> copy = MakeRef<TXMLHashMap>();
  // Table order: slot by slot, and within a slot in the order the entries came (row by row).
  std::vector<std::uint8_t> buckets;
  buckets.reserve(count_);
  std::array<std::size_t, SlotCount + 1> start{};
  ForEachItem([&](const TContextItem& e) {
    buckets.push_back(static_cast<std::uint8_t>(BucketOf(e)));
    ++start[buckets.back() + 1u];
  });
  for (std::size_t b = 1; b <= SlotCount; ++b) start[b] += start[b - 1];
  std::vector<const TContextItem*> order(count_);
  std::size_t i = 0;
  ForEachItem([&](const TContextItem& e) { order[start[buckets[i++]]++] = &e; });
  for (const TContextItem* e : order) {
    TContextItem& c = copy->FindOrAdd(e->Name);
    c.Value = e->Value;
    c.Origin = e->Origin;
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
  ForEachItem([&](const TContextItem& e) { size += 2 * e.Name.size() + e.Value.size() + 24; });
  std::string xml;
  xml.reserve(size);
  if (!RootName.empty()) xml.append("<").append(RootName).append(">");
  ForEachItem([&](const TContextItem& e) {
    if (e.Name.empty()) return;
    const std::string element = XMLNameSafe(e.Name);
    xml.append("<").append(element).append("><![CDATA[");
    xml.append(CDataSafe(e.Value));
    xml.append("]]></").append(element).append(">");
  });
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
  list.SetCapacity(static_cast<int>(count_));
  ForEachItem([&](const TContextItem& e) { list.Add(e.Name + "=" + e.Value); });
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

int TXMLHashMap::GetCountImpl() { return static_cast<int>(count_); }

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
    e = AddItem(Name, key);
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
