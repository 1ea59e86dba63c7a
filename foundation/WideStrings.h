// TWideStrings: the list of strings used by every subsystem. Each item holds a text, an
// object reference (never owned) and a 64-bit Data value. The list can keep itself sorted,
// accept, ignore or refuse duplicates, and gives name=value access, comma text, delimited
// text and line text. Comparisons are locale-aware and ignore case unless CaseSensitive.
// Also the wide-text helpers WideCompareStr, WideCompareText, WideUpperCase, WideLowerCase.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/rtl/Persistent.h"

namespace voxa {

class TStream;

/// Locale-aware three-way comparison (-1, 0, 1) of the configured collation.
int WideCompareStr(std::string_view A, std::string_view B);
/// The same comparison ignoring case.
int WideCompareText(std::string_view A, std::string_view B);
/// S mapped to upper case, code point by code point.
std::string WideUpperCase(std::string_view S);
/// S mapped to lower case, code point by code point.
std::string WideLowerCase(std::string_view S);

/// What an insertion into a sorted list does with a string already present.
enum TDuplicates { dupIgnore = 0, dupAccept = 1, dupError = 2 };

class TWideStrings;

/// A sort comparison over two item indexes of List: negative, zero or positive.
using TWideStringListSortCompare = std::function<int(TWideStrings& List, int Index1, int Index2)>;

/// The list of strings. Indexes are 0-based; a bad index raises EStringListError.
class TWideStrings : public TPersistent {
 public:
  TWideStrings() = default;
  ~TWideStrings() override;
  TWideStrings(const TWideStrings&) = delete;
  TWideStrings& operator=(const TWideStrings&) = delete;

  /// The text of item Index.
  const std::string& Get(int Index) const;
  /// Replaces the text of item Index; refused on a sorted list.
  void Put(int Index, std::string_view S);
  /// The object of item Index.
  TObject* GetObject(int Index) const;
  /// Replaces the object of item Index.
  void PutObject(int Index, TObject* Obj);
  /// The Data value of item Index.
  std::int64_t GetData(int Index) const;
  /// Replaces the Data value of item Index.
  void SetData(int Index, std::int64_t Data);
  /// Number of items.
  int GetCount() const noexcept { return static_cast<int>(strings_.size()); }
  /// Number of item places set aside; grows by 4, 16 or a quarter when an insertion finds it full.
  int GetCapacity() const noexcept { return capacity_; }
  /// Sets aside N item places; EStringListError "List capacity out of bounds (%d)" below Count.
  void SetCapacity(int N);

  /// AddObject(S, nullptr).
  int Add(std::string_view S) {
    // The common case inline: an unsorted list without objects or listeners, with room left.
    if (sorted_ || !tags_.empty() || GetCount() >= capacity_ || (updateCount_ == 0 && (OnChanging || OnChange)))
      return AddText(S);
    strings_.emplace_back(S);
    return GetCount() - 1;
  }
  /// Adds an item (at its sorted position on a sorted list) and returns its index.
  int AddObject(std::string_view S, TObject* Obj);
  /// Adds an item with a Data value and returns its index.
  int AddData(std::string_view S, std::int64_t Data);
  /// Appends every item of Source with its object (not its Data), as one change.
  void AddStrings(const TWideStrings& Source);
  /// InsertObject(Index, S, nullptr).
  void Insert(int Index, std::string_view S);
  /// Inserts at Index (0..Count); refused on a sorted list.
  void InsertObject(int Index, std::string_view S, TObject* Obj);
  /// Removes item Index.
  void Delete(int Index);
  /// Removes every item and releases the item array.
  void Clear();
  /// Swaps two whole items (text, object and Data).
  void ExchangeItems(int I, int J);

  /// Index of the first item equal to S under the list comparison, or -1.
  int IndexOf(std::string_view S) const;
  /// Index of the first item whose name part equals Name, or -1.
  int IndexOfName(std::string_view Name) const;
  /// Index of the first item holding exactly Obj, or -1.
  int IndexOfObject(const TObject* Obj) const;
  /// Binary search of a sorted list: true when found; Index is the item or the insert position.
  bool Find(std::string_view S, int& Index) const;
  /// Data of IndexOf(S), 0 when absent.
  std::int64_t GetDataByName(std::string_view S) const;
  /// Sets the Data of IndexOf(S), or adds S with Data when absent.
  void SetDataByName(std::string_view S, std::int64_t Data);

  /// The name part of item Index (text before the first separator; empty without one).
  std::string GetName(int Index) const;
  /// The value of the first item named Name; empty when none.
  std::string GetValue(std::string_view Name) const;
  /// Sets the item named Name to Name=Value, adds it, or deletes it when Value is empty.
  void SetValue(std::string_view Name, std::string_view Value);
  /// The value part of item Index (empty for Index < 0 or an item without a separator).
  std::string GetValueFromIndex(int Index) const;
  /// Replaces the value part of item Index, adds an item (Index < 0), or deletes it (empty Value).
  void SetValueFromIndex(int Index, std::string_view Value);

  /// The items as comma text (delimiter "," and the double quote, whatever the list's).
  std::string GetCommaText() const;
  /// Sets the delimiter to "," and the quote to '"', then reads T as delimited text.
  void SetCommaText(std::string_view T);
  /// The items joined by Delimiter, quoted with QuoteChar where needed.
  std::string GetDelimitedText() const;
  /// Replaces the items by those of the delimited text T, as one change.
  void SetDelimitedText(std::string_view T);
  /// Every item followed by CR LF.
  std::string GetTextStr() const;
  /// Replaces the items by the lines of T (CR, LF or CR LF end a line), as one change.
  void SetTextStr(std::string_view T);

  /// CustomSort with the list comparison.
  void Sort();
  /// Sorts an unsorted list with Compare (not stable); nothing on a sorted list.
  void CustomSort(const TWideStringListSortCompare& Compare);
  /// Same count and every text equal byte for byte.
  bool Equals(const TWideStrings& Other) const;
  /// Starts a group of changes that listeners see as one.
  void BeginUpdate();
  /// Ends a group of changes.
  void EndUpdate();
  /// The list comparison: WideCompareStr when case-sensitive, else WideCompareText.
  int CompareStrings(std::string_view A, std::string_view B) const;

  bool GetCaseSensitive() const noexcept { return caseSensitive_; }
  /// Changes the comparison; a sorted list is sorted again under the new one.
  void SetCaseSensitive(bool Value);
  bool GetSorted() const noexcept { return sorted_; }
  /// Switching Sorted on sorts the list first, so that Find and IndexOf hold.
  void SetSorted(bool Value);
  TDuplicates GetDuplicates() const noexcept { return duplicates_; }
  void SetDuplicates(TDuplicates Value) noexcept { duplicates_ = Value; }
  /// Separator of delimited text; "," until set.
  char32_t GetDelimiter() const;
  void SetDelimiter(char32_t Value) { delimiter_ = Value; }
  /// Quote of delimited text; the double quote until set.
  char32_t GetQuoteChar() const;
  void SetQuoteChar(char32_t Value) { quoteChar_ = Value; }
  /// Separator of name and value; "=" until set.
  char32_t GetNameValueSeparator() const;
  void SetNameValueSeparator(char32_t Value) { nameValueSeparator_ = Value; }

  /// Writes the line text to Stream (no byte-order mark, no terminator).
  void SaveToStream(TStream& Stream) const;
  /// Creates or truncates the file Name and saves the line text to it.
  void SaveToFile(const std::string& Name) const;

  /// Copies a TWideStrings (texts, objects, separators) or a platform TStrings (texts, separators).
  void Assign(const TPersistent& Source) override;
  const char* ClassName() const noexcept override { return "TWideStrings"; }

  /// Called before each change (not within BeginUpdate/EndUpdate).
  TNotifyEvent OnChanging;
  /// Called after each change (not within BeginUpdate/EndUpdate).
  TNotifyEvent OnChange;

 protected:
  /// Copies the list into a platform TStrings (texts and separators).
  void AssignTo(TPersistent& Dest) const override;
  /// Streams the items as the list property "Strings".
  void DefineProperties(TFiler& Filer) override;
  void Changing();
  void Changed();

 private:
  void CheckIndex(int Index) const;
  void CheckNotSorted() const;
  int AddItem(std::string&& S, TObject* Obj, std::int64_t Data);
  int AddText(std::string_view S);
  void InsertItem(int Index, std::string&& S, TObject* Obj, std::int64_t Data);
  void Grow();
  void ReplaceText(int Index, std::string&& S);
  void NeedTags();
  void SwapItems(std::size_t I, std::size_t J) noexcept;
  template <class Compare>
  void QuickSort(int L, int R, Compare&& compare);
  std::string WriteDelimited(std::string_view delimiter, std::string_view quote) const;

  // The texts, and beside them the objects and Data values: kept apart, so that searches run
  // over texts alone and a list that holds no object or Data pays nothing for them.
  struct TItemTag {
    TObject* Object = nullptr;
    std::int64_t Data = 0;
  };
  std::vector<std::string> strings_;
  std::vector<TItemTag> tags_;  // empty while every item has no object and Data 0; else one per item
  int capacity_ = 0;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool caseSensitive_ = false;
  mutable std::optional<char32_t> delimiter_;
  mutable std::optional<char32_t> quoteChar_;
  mutable std::optional<char32_t> nameValueSeparator_;
  int updateCount_ = 0;
};

}  // namespace voxa
