// TXMLUpdater: writes flat request values (ORDER.LINE[2].QTY) into a data document by a
// declarative Fragments definition of records, datasets, keys and fields. Used by the document,
// data, K-table and file instructions.
//
// No XPath is ever built from request values: records are found by comparing their key values
// in code, an element-name key must be an XML name, and a fragment's XPath template takes its
// placeholders as string literals (inside quotes) or as one name or number (elsewhere).
// Thread safety: none; an updater serves one request.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "interfaces/IXMLContext.h"
#include "interfaces/IXMLCursor.h"

namespace voxa {

class TXMLUpdater {
 public:
  static constexpr const char* ClassName = "TXMLUpdater";

  /// The cursor on the definition's Fragments element.
  void SetFragments(const Ref<IXMLCursor>& Value) { fragments_ = Value; }
  const Ref<IXMLCursor>& GetFragments() const noexcept { return fragments_; }
  /// The cursor on the data to update (its document element, or an empty cursor).
  void SetData(const Ref<IXMLCursor>& Value) { data_ = Value; }
  const Ref<IXMLCursor>& GetData() const noexcept { return data_; }

  /// Applies the top-level fragments with the values of Context (InputDoc and OutputDoc are not read).
  void Update(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc);

 private:
  struct TFieldDef {
    std::string Name, SourceField, Value;
    bool Attribute = false, CData = false;
  };
  struct TFragmentDef {
    std::string Name, Kind, RecordName, DatasetName, KeyField, Container, XPath;
    bool HasContainer = false;
    bool KeyIsName = false;
    std::vector<TFieldDef> Fields;
  };

  void ApplyTopFragments();
  void ReadDefinition();
  void ApplyFragment(const TFragmentDef& F, const Ref<IXMLCursor>& C, const std::string& P, int Depth);
  void ApplyRecord(const TFragmentDef& F, const Ref<IXMLCursor>& S, const std::string& X, int Depth);
  void ApplyFields(const TFragmentDef& F, Ref<IXMLCursor>& T, const std::string& X);
  void ApplyChildFragments(const TFragmentDef& F, const Ref<IXMLCursor>& T, const std::string& X, int Depth);
  bool RecordHasValues(const TFragmentDef& F, const std::string& P) const;
  bool DatasetHasValues(const TFragmentDef& F, const std::string& P) const;
  std::string Value(const std::string& Name) const { return context_->GetValue(Name); }

  Ref<IXMLCursor> fragments_;
  Ref<IXMLCursor> data_;
  Ref<IXMLContext> context_;  // during Update
  std::vector<TFragmentDef> definition_;
};

/// Text with its "{$name}" placeholders filled for use as an XPath: inside a string literal a value
/// adds text only (the literal becomes a concat() of its pieces); elsewhere it must be one name or
/// number, else raises. Read gives the value of a placeholder.
std::string ExpandXPathTemplate(const std::string& Text, const std::function<std::string(const std::string&)>& Read);

}  // namespace voxa
