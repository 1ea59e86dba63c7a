// Stand-in for the VCL's platform string list (TStrings/TStringList): items of text and an
// object reference, with line text and comma text. It is what components stream their list
// properties as, and what TWideStrings assigns to and from; it holds no more than that needs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/rtl/Persistent.h"

namespace voxa {

/// A plain list of strings, each with an object reference that the list never frees.
class TStrings : public TPersistent {
 public:
  /// Appends S; returns its index.
  int Add(std::string_view S);
  /// Appends S with an object; returns its index.
  int AddObject(std::string_view S, TObject* Obj);
  /// Number of items.
  int Count() const noexcept { return static_cast<int>(items_.size()); }
  /// The text of item Index; EStringListError "List index out of bounds (%d)" outside the list.
  const std::string& Strings(int Index) const;
  /// The object of item Index; the same index error.
  TObject* Objects(int Index) const;
  /// Removes every item.
  void Clear() noexcept { items_.clear(); }

  /// Every item followed by CR LF.
  std::string Text() const;
  /// Replaces the items by the lines of T (CR, LF or CR LF end a line).
  void SetText(std::string_view T);
  /// The items as comma text (quoted where needed).
  std::string CommaText() const;
  /// Replaces the items by those of the comma text T.
  void SetCommaText(std::string_view T);

  /// Separator of delimited text (",").
  char32_t Delimiter() const noexcept { return delimiter_; }
  void SetDelimiter(char32_t C) noexcept { delimiter_ = C; }
  /// Quote of delimited text ('"').
  char32_t QuoteChar() const noexcept { return quoteChar_; }
  void SetQuoteChar(char32_t C) noexcept { quoteChar_ = C; }
  /// Separator of name=value items ("=").
  char32_t NameValueSeparator() const noexcept { return nameValueSeparator_; }
  void SetNameValueSeparator(char32_t C) noexcept { nameValueSeparator_ = C; }

  /// Copies another TStrings (texts, objects and separators); other sources assign themselves.
  void Assign(const TPersistent& Source) override;
  const char* ClassName() const noexcept override { return "TStrings"; }

 private:
  struct Item {
    std::string text;
    TObject* object = nullptr;
  };
  void CheckIndex(int Index) const;

  std::vector<Item> items_;
  char32_t delimiter_ = U',';
  char32_t quoteChar_ = U'"';
  char32_t nameValueSeparator_ = U'=';
};

}  // namespace voxa
