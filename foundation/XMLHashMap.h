// TXMLHashMap: the case-insensitive name/value store behind every context. Entries are kept
// in insertion order in blocks that never move, and found through an open-addressing index
// on a hash of the upper-cased name. Each key also has a bucket (0..255, the rule of HashName):
// the table of Rows x 256 slots that the buckets describe decides the order of Clone and the
// growth of Rows; it is worked out from the entries when asked for, never stored. Each entry
// has a value, an integer tag, an object and the origin of its value (client or server).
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
  /// The upper-cased name when Name is not all ASCII; empty otherwise (the key of an ASCII
  /// name is Name in ASCII upper case, compared on the fly).
  std::string Key;
  std::string Value;      ///< the value; empty for a new entry
  Ref<IInterface> Obj;    ///< an object the caller attaches
  int Tag = 0;            ///< a number the caller attaches
  TValueOrigin Origin = TValueOrigin::Server;  ///< who wrote the value last
};

/// Names are significant to this many characters.
inline constexpr std::size_t MaxNameLength = 256;

/// Bucket (0..255) of an upper-cased key; 0 for the empty key.
int HashName(std::string_view Key);

/// The case-insensitive name/value store.
class TXMLHashMap : public TAutoIntfObject<IXMLContext2> {
 public:
  /// An empty store of 4 rows.
  TXMLHashMap();
  ~TXMLHashMap() override;
  TXMLHashMap(const TXMLHashMap&) = delete;
  TXMLHashMap& operator=(const TXMLHashMap&) = delete;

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

  /// The entry of `Name`, or null; valid until the store is cleared.
  const TContextItem* Find(std::string_view Name);
  /// Number of rows of the table (4 when created; grows, never shrinks).
  int Rows() const noexcept;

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

  /// The lookup key of a name (defined with the store's code).
  struct Probe;
  /// Adds the entry for Name under Key; called only after a lookup found nothing.
  virtual TContextItem* AddItem(std::string_view Name, const Probe& Key);

 private:
  // One element of the index: the entry's hash and its index + 1 (0: empty). The hash lets a
  // lookup pass over other keys without touching their entries.
  struct Slot {
    std::uint32_t Hash = 0;
    std::uint32_t Item = 0;
  };

  TContextItem* FindItem(const Probe& Key);
  TContextItem& FindOrAdd(std::string_view Name);
  TContextItem* Entry(std::size_t Index) const noexcept;
  TContextItem& ItemAt(int Index);
  TContextItem* NewItem();
  void GrowIndex();
  void ReplaceFromList(const std::string& Text, bool Lines);
  std::string ListText(bool Lines);
  template <class F>
  void ForEachItem(F&& f) const;

  int rows_ = 4;             // the rows before the first entry since the last Clear came
  std::vector<Slot> index_;  // a power of two long, at most 3/4 full
  // Blocks of 8 entries, constructed in place; an entry never moves.
  std::vector<TContextItem*> blocks_;
  std::size_t count_ = 0;
};

}  // namespace voxa
