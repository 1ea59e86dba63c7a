// TXMLHashMap: the case-insensitive name/value store behind every context. A table of
// Rows x 256 slots holds the entries by the bucket of their upper-cased key; the entries
// are also kept in insertion order. Each entry has a value, an integer tag, an object
// and the origin of its value (client or server).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/IXMLContext.h"

namespace voxa {
/// One entry of a store.
struct TContextItem {
  int Index = 0;          ///< position in insertion order
  std::string Name;       ///< the name as first given, at most 256 characters
  std::string Key;        ///< the upper-cased name: the lookup key
  std::string Value;      ///< the value; empty for a new entry
  int Tag = 0;            ///< a number the caller attaches
  Ref<IInterface> Obj;    ///< an object the caller attaches
  TValueOrigin Origin = TValueOrigin::Server;  ///< who wrote the value last
  int Bucket = 0;         ///< the table slot of Key
};

/// A lookup key: the upper-cased first 256 characters of a name, its bucket and a check value.
struct THashKey {
  std::string Key;
  int Bucket = 0;
  std::uint32_t Check = 0;  ///< a hash of Key that tells most unequal keys apart without comparing them
};

/// Names are significant to this many characters.
inline constexpr std::size_t MaxNameLength = 256;

/// The key of `Name`: its first 256 characters upper-cased, with the bucket.
THashKey MakeHashKey(std::string_view Name);
/// Bucket (0..255) of an upper-cased key; 0 for the empty key.
int HashName(std::string_view Key);

/// The case-insensitive name/value store.
class TXMLHashMap : public TAutoIntfObject<IXMLContext2> {
 public:
  /// An empty store of 4 rows.
  TXMLHashMap();
  ~TXMLHashMap() override;

  // IXMLContext2
  int GetTag(const std::string& Name) override;
  int GetTagAt(int Index) override;
  Ref<IInterface> GetObject(const std::string& Name) override;
  Ref<IInterface> GetObjectAt(int Index) override;
  void SetTag(const std::string& Name, int Tag) override;
  void SetObject(const std::string& Name, const Ref<IInterface>& Obj) override;
  void SetTagAt(int Index, int Tag) override;
  void SetValueAt(int Index, const std::string& Value) override;
  void SetValueAndObject(const std::string& Name, const std::string& Value, const Ref<IInterface>& Obj) override;
  void SetValueAndTag(const std::string& Name, const std::string& Value, int Tag) override;
  void SetClientValue(const std::string& Name, const std::string& Value) override;
  TValueOrigin GetOriginAt(int Index) override;
  bool FindServerValue(const std::string& Name, std::string& Value) override;

  /// The entry of `Name`, or null; valid until the next entry is added.
  const TContextItem* Find(std::string_view Name);
  /// Number of rows of the table (4 when created; grows, never shrinks).
  int Rows() const noexcept { return rows_; }

 protected:
  // IXMLContext
  void AssignImpl(const Ref<IXMLContext>& Source) override;
  void MergeImpl(const Ref<IXMLContext>& Source) override;
  void ClearImpl() override;
  Ref<IXMLContext> CloneImpl() override;
  std::string GetNameImpl(int Index) override;
  TObject* GetSelfImpl() override;
  std::string GetValueImpl(const std::string& Name) override;
  std::string GetValueAtImpl(int Index) override;
  std::string ToXMLImpl(const std::string& RootName) override;
  int IndexOfImpl(const std::string& Name) override;
  void SetValueImpl(const std::string& Name, const std::string& Value) override;
  std::string GetCommaTextImpl() override;
  void SetCommaTextImpl(const std::string& Text) override;
  int GetCountImpl() override;
  std::string GetTextImpl() override;
  void SetTextImpl(const std::string& Text) override;
  std::string GetValuesImpl(const std::string& Name) override;
  void SetValuesImpl(const std::string& Name, const std::string& Value) override;
  Ref<IXMLCursor> GetCursorImpl(const std::string& Name) override;
  void SetCursorImpl(const std::string& Name, const Ref<IXMLCursor>& Cursor) override;

  /// Adds the entry for Name under Key; called only after a lookup found nothing.
  virtual TContextItem* AddItem(std::string_view Name, THashKey&& Key);

 private:
  struct Probe;
  friend THashKey MakeHashKey(std::string_view Name);
  // One element of the table: the entry's check value and its index + 1 (0: empty). The check
  // lets a lookup pass over other keys of the slot without touching their entries.
  struct Slot {
    std::uint32_t Check = 0;
    std::uint32_t Item = 0;
  };

  TContextItem* FindItem(const Probe& Key);
  TContextItem& FindOrAdd(std::string_view Name);
  TContextItem& ItemAt(int Index);
  void Grow();
  void ReplaceFromList(const std::string& Text, bool Lines);
  std::string ListText(bool Lines);

  int rows_ = 4;
  // Rows x 256 elements, stored slot by slot (the rows of slot b at b * rows_) so that a lookup
  // reads one contiguous run; allocated with the first entry.
  std::vector<Slot> table_;
  std::vector<TContextItem> items_;  // insertion order; the table refers to them by index
};

}  // namespace voxa
