// The XML fragment updater: definition reading, the walk over fragments, records and fields, and
// the XPath template of a RECORD fragment.
#include "ziruzud/XMLUpdater.h"

#include <charconv>

#include "foundation/Culture.h"
#include "foundation/WideStrings.h"
#include "interfaces/IXMLApplication.h"
#include "platform/xml/XmlDocument.h"
#include "ziruzud/ExpressionScanner.h"
#include "ziruzud/VOXAGenerator.h"

namespace voxa {

namespace {

// Passed to NewIdentifier when ApplyRecord has to make the key of a new record.
constexpr const char* kKeyGenerator = "GENERAL";

// Both arguments must already be in upper case; a name shorter than the prefix simply fails to
// match.
bool StartsUpper(const std::string& UpperName, const std::string& UpperPrefix) {
  return UpperName.compare(0, UpperPrefix.size(), UpperPrefix) == 0;
}

// The first child element of Parent named Name for which Match holds, or a cursor at its end.
template <typename TMatch>
Ref<IXMLCursor> FindChild(const Ref<IXMLCursor>& Parent, const std::string& Name, TMatch Match) {
  // Names are compared here, letter case included, and not put into the path, because ApplyRecord
  // passes a request's key value as Name.
  Ref<IXMLCursor> children = Parent->Select("*");
  while (!children->GetEOF() && !(children->GetName() == Name && Match(children))) children->Next();
  return children;
}

Ref<IXMLCursor> FindChild(const Ref<IXMLCursor>& Parent, const std::string& Name) {
  return FindChild(Parent, Name, [](const Ref<IXMLCursor>&) { return true; });
}

}  // namespace

// Scans Text once, so a substituted value is never searched for quotes or placeholders itself.
// Outside quotes, characters go straight to out; inside, they collect in literal and pieces until
// the closing quote. With A = 5, 'x{$A}y' gives the pieces 'x', the literal of 5 and 'y', joined
// as concat('x', ..., 'y').
std::string ExpandXPathTemplate(const std::string& Text, const std::function<std::string(const std::string&)>& Read) {
  std::string out;
  char quote = 0;
  std::string literal;              // text of the open literal since its last placeholder
  std::vector<std::string> pieces;  // XPath pieces of the open literal, when it holds placeholders
  const auto quoted = [&] { return std::string(1, quote) + literal + quote; };
  for (std::size_t i = 0; i < Text.size();) {
    // A "{$" with no "}" after it is ordinary text and is copied character by character.
    const std::size_t close = Text.compare(i, 2, "{$") == 0 ? Text.find('}', i + 2) : std::string::npos;
    if (close != std::string::npos) {
      const std::string name = Text.substr(i + 2, close - i - 2);
      const std::string value = Read(name);
      i = close + 1;
      if (quote) {
        // The text before the placeholder must become a piece first, or the pieces would lose
        // their order. Adjacent placeholders leave no empty piece between them.
        if (!literal.empty()) pieces.push_back(quoted());
        literal.clear();
        pieces.push_back(XPathLiteral(value));
      } else if (TExpressionScanner::IsOneNameToken(value)) {
        out += value;
      } else {
        // The value stays out of the message: it is a client's text.
        throw Exception("Placeholder {$" + name + "} in XPath \"" + Text + "\" must give one name or number");
      }
      continue;
    }
    const char c = Text[i++];
    if (!quote) {
      if (c == '\'' || c == '"')
        quote = c;
      else
        out += c;
    } else if (c != quote) {
      literal += c;
    } else {
      // A literal without placeholders is copied as written, the empty literal '' included.
      if (pieces.empty()) {
        out += quoted();
      } else {
        if (!literal.empty()) pieces.push_back(quoted());
        // XPath's concat() needs at least two arguments, so a literal that is just one placeholder
        // stands alone.
        if (pieces.size() == 1) {
          out += pieces.front();
        } else {
          out += "concat(";
          for (std::size_t p = 0; p < pieces.size(); ++p) out += (p ? ", " : "") + pieces[p];
          out += ")";
        }
      }
      quote = 0;
      literal.clear();
      pieces.clear();
    }
  }
  // The open literal's text has not reached out yet, so returning here would silently drop it.
  if (quote) throw Exception("Unterminated string in XPath \"" + Text + "\"");
  return out;
}

void TXMLUpdater::Update(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) {
  // With no definition, data or context the call does nothing and raises nothing.
  if (!fragments_ || fragments_->GetEOF() || !data_ || !Context) return;
  context_ = Context;
  try {
    ApplyTopFragments();
  } catch (...) {
    // Value reads through context_, which is set only while Update runs; it is released on failure
    // as well, so the updater does not hold on to the request's context.
    context_.reset();
    throw;
  }
  context_.reset();
}

// Picks the starting fragments: those without a Container element, else those whose Container is
// empty, else all of them. The others are reached through ApplyChildFragments. The pointers in top
// refer into definition_, which must not change until the loop ends.
void TXMLUpdater::ApplyTopFragments() {
  ReadDefinition();
  std::vector<const TFragmentDef*> top;
  for (const TFragmentDef& f : definition_)
    if (!f.HasContainer) top.push_back(&f);
  if (top.empty())
    for (const TFragmentDef& f : definition_)
      if (f.Container.empty()) top.push_back(&f);
  if (top.empty())
    for (const TFragmentDef& f : definition_) top.push_back(&f);
  for (const TFragmentDef* f : top) ApplyFragment(*f, data_, {}, 0);
}

// Rebuilds the definition on each Update. Defaults depend on order: RecordName falls back to Name
// first, then a DATASET takes its DatasetName from RecordName, so LINE gives LINES.
void TXMLUpdater::ReadDefinition() {
  definition_.clear();
  for (Ref<IXMLCursor> f = fragments_->Select("Fragment"); !f->GetEOF(); f->Next()) {
    TFragmentDef def;
    def.Name = f->GetValue("Name");
    def.Kind = WideUpperCase(f->GetValue("Kind"));
    def.RecordName = f->GetValue("RecordName");
    if (def.RecordName.empty()) def.RecordName = def.Name;
    def.DatasetName = f->GetValue("DatasetName");
    if (def.DatasetName.empty() && def.Kind == "DATASET") def.DatasetName = def.RecordName + "S";
    def.KeyField = f->GetValue("KeyField");
    def.KeyIsName = def.KeyField == "name()";
    // Keeps an absent Container apart from an empty one: only a fragment that has the element can
    // be a child in ApplyChildFragments.
    def.HasContainer = !f->Select("Container")->GetEOF();
    def.Container = f->GetValue("Container");
    def.XPath = f->GetValue("XPath");
    for (Ref<IXMLCursor> field = f->Select("Fields/Field"); !field->GetEOF(); field->Next()) {
      TFieldDef fd;
      fd.Name = field->GetValue("Name");
      fd.SourceField = field->GetValue("SourceField");
      if (fd.SourceField.empty()) fd.SourceField = fd.Name;
      fd.Value = field->GetValue("Value");
      fd.Attribute = field->GetValue("Attribute") == "1";
      fd.CData = field->GetValue("CData") == "1";
      def.Fields.push_back(std::move(fd));
    }
    definition_.push_back(std::move(def));
  }
}

// Tells whether the request uses the record's name as a prefix: with P "ORDER." and record LINE it
// looks for values such as ORDER.LINE.QTY. Only the fragment's own fields count.
bool TXMLUpdater::RecordHasValues(const TFragmentDef& F, const std::string& P) const {
  for (const TFieldDef& field : F.Fields)
    if (!Value(P + F.RecordName + "." + field.SourceField).empty()) return true;
  return false;
}

bool TXMLUpdater::DatasetHasValues(const TFragmentDef& F, const std::string& P) const {
  // Searched for anywhere in the name, not just at its start, and with letter case ignored.
  const std::string part = WideUpperCase(P + F.DatasetName + "." + F.RecordName);
  for (int i = 0; i < context_->GetCount(); ++i)
    if (WideUpperCase(context_->GetName(i)).find(part) != std::string::npos && !context_->GetValueAt(i).empty())
      return true;
  return false;
}

// C is the node to write below and P the prefix of the request names that belong to it. Names may
// leave out the record or dataset level: when no value is found under the longer prefix, P itself
// is used.
void TXMLUpdater::ApplyFragment(const TFragmentDef& F, const Ref<IXMLCursor>& C, const std::string& P, int Depth) {
  // A chain of containers without a loop is never longer than the definition.
  if (Depth > static_cast<int>(definition_.size()))
    throw Exception("TXMLUpdater.ApplyFragment - Fragment " + F.Name + " is its own container");
  // Data without a document gets its root element here, named by Kind even when an XPath makes the
  // fragment a RECORD below.
  if (!C->GetDOMDocument()) C->AppendChildElement(F.Kind == "DATASET" ? F.DatasetName : F.RecordName, "");
  if (C->GetEOF()) return;  // stands on no node: every write would be ignored
  const std::string kind = F.XPath.empty() ? F.Kind : "RECORD";
  if (kind == "RECORD") {
    const std::string R = RecordHasValues(F, P) ? P + F.RecordName + "." : P;
    Ref<IXMLCursor> T;
    if (!F.XPath.empty()) {
      IXMLApplication2* application = XMLApplication();
      // Each placeholder is expanded alone, so that ExpandXPathTemplate can quote or check its
      // value; expanding the whole template at once would mix values into the path's syntax.
      T = C->Select(ExpandXPathTemplate(F.XPath, [&](const std::string& Name) {
        return application ? application->ExpandMacrosIntf("{$" + Name + "}", context_) : std::string();
      }));
    } else if (F.Container.empty()) {
      // Without a container the node itself is the record, so nothing is searched for or appended.
      T = C;
    } else {
      T = FindChild(C, F.RecordName);
    }
    // DELETE keeps a missing record from being created; ApplyFields then returns at once on the
    // cursor at its end.
    if (WideUpperCase(Value(R + "VOXA_Operation")) != "DELETE" && T->GetEOF()) T = C->AppendChild(F.RecordName, "");
    ApplyFields(F, T, R);
    ApplyChildFragments(F, T, R, Depth);
  } else if (kind == "DATASET") {
    const std::string D = DatasetHasValues(F, P) ? P + F.DatasetName + "." : P;
    Ref<IXMLCursor> S = F.Container.empty() ? C : FindChild(C, F.DatasetName);
    if (S->GetEOF()) S = C->AppendChild(F.DatasetName, "");
    const std::string rows = D + F.RecordName + "[";
    const std::string upperRows = WideUpperCase(rows);
    bool anyRow = false;
    long previous = 0;
    // Finds the rows from the request's names: with rows "ORDER.LINE[", the name ORDER.LINE[2].QTY
    // gives n = 2 and the prefix "ORDER.LINE[2].". The count is read on each turn because
    // ApplyRecord may set a key in the same context.
    for (int i = 0; i < context_->GetCount(); ++i) {
      const std::string name = WideUpperCase(context_->GetName(i));
      if (!StartsUpper(name, upperRows)) continue;
      const std::size_t close = name.find(']', upperRows.size());
      if (close == std::string::npos) continue;
      long n = 0;
      const char* first = name.data() + upperRows.size();
      const char* last = name.data() + close;
      const auto [end, error] = std::from_chars(first, last, n);
      // The whole text between the brackets must be a number: "[]", "[2a]" and numbers too large
      // for a long are passed over.
      if (error != std::errc() || end != last || first == last) continue;
      // Neighbouring names of one row apply it once; this relies on the context listing a row's
      // names together.
      if (!anyRow || n != previous) ApplyRecord(F, S, rows + std::to_string(n) + "].", Depth);
      anyRow = true;
      previous = n;
    }
    // Without numbered rows the request holds at most one record, named with or without the record
    // level.
    if (!anyRow)
      ApplyRecord(F, S, RecordHasValues(F, D) || !F.Container.empty() ? D + F.RecordName + "." : D, Depth);
  }
}

void TXMLUpdater::ApplyRecord(const TFragmentDef& F, const Ref<IXMLCursor>& S, const std::string& X, int Depth) {
  const TFieldDef* keyDef = nullptr;
  for (const TFieldDef& field : F.Fields)
    if (field.Name == F.KeyField) {
      keyDef = &field;
      break;
    }
  // The old key wins, so a changed key still finds its record: OLD_ID = 5 with ID = 7 looks for 5,
  // and ApplyFields can then write 7. The names built from SourceField are tried last.
  std::string K = Value(X + "OLD_" + F.KeyField);
  if (K.empty()) K = Value(X + F.KeyField);
  if (K.empty() && keyDef) {
    K = Value(X + "OLD_" + keyDef->SourceField);
    if (K.empty()) K = Value(X + keyDef->SourceField);
  }
  const std::string operation = WideUpperCase(Value(X + "VOXA_Operation"));
  // Without a key only an INSERT may go on; anything else could not tell which record is meant.
  if (K.empty() && operation != "INSERT") return;
  // Here the key becomes the element's name, so even an INSERT cannot do without it.
  if (F.KeyIsName && K.empty()) return;
  if (F.KeyIsName && !XmlDocument::IsValidName(K))
    throw Exception("TXMLUpdater.ApplyRecord - The key of " + X + " is not an XML name");

  // The record is found by comparing key values here, never by an XPath made of the key. An
  // insert without a key always makes a new record.
  Ref<IXMLCursor> T;
  if (F.KeyIsName) {
    T = FindChild(S, K);
  } else if (!K.empty()) {
    const std::string keyPath = (keyDef && keyDef->Attribute ? "@" : "") + F.KeyField;
    T = FindChild(S, F.RecordName, [&](const Ref<IXMLCursor>& Record) { return Record->GetValue(keyPath) == K; });
  }
  // T is null when there was no key to search by, and at its end when no record matched.
  const bool found = T && !T->GetEOF();
  if (operation == "DELETE") {
    if (found) T->Delete();
    return;
  }
  // A key that matches no record creates one, whatever the operation, DELETE having returned
  // above.
  if (!found) {
    if (K.empty() && !F.KeyField.empty()) {
      K = NewIdentifier(kKeyGenerator);
      // Stored in the context before ApplyFields runs, so that a field whose source is the key's
      // name picks up the new key.
      context_->SetValue(X + F.KeyField, K);
    }
    T = S->AppendChild(F.KeyIsName ? K : F.RecordName, "");
  }
  ApplyFields(F, T, X);
  if (operation != "INSERT") ApplyChildFragments(F, T, X, Depth);
}

// T is taken by reference because a "name()" field replaces the element; the caller's child
// fragments must then go into the new one.
void TXMLUpdater::ApplyFields(const TFragmentDef& F, Ref<IXMLCursor>& T, const std::string& X) {
  if (T->GetEOF()) return;  // writes on no node are ignored
  IXMLApplication2* application = XMLApplication();
  for (const TFieldDef& field : F.Fields) {
    std::string value;
    // The definition's own Value comes first and the request's value only fills in when that is
    // empty. A result that is still empty is passed to the setters all the same.
    if (!field.Value.empty()) value = application ? application->ExpandMacrosIntf(field.Value, context_) : field.Value;
    if (value.empty()) value = Value(X + field.SourceField);
    if (field.Name == "name()") {
      if (!XmlDocument::IsValidName(value))
        throw Exception("TXMLUpdater.ApplyFields - The value of " + X + field.SourceField + " is not an XML name");
      if (T->GetName() == value) continue;  // the same name: nothing to rename, the content stays
      // The new element is inserted while the old one still marks the place, and only then is the
      // old one deleted. The old content is not carried over; later fields are written into the
      // new element.
      Ref<IXMLCursor> renamed = T->InsertBefore(value, "");
      if (!renamed) throw Exception("TXMLUpdater.ApplyFields - The record to rename is not in the document");
      T->Delete();
      T = renamed;
    } else if (field.Attribute) {
      T->SetAttribute(field.Name, value);
    } else if (field.CData) {
      T->SetCDATA(field.Name, value);
    } else {
      T->SetValue(field.Name, value);
    }
  }
}

void TXMLUpdater::ApplyChildFragments(const TFragmentDef& F, const Ref<IXMLCursor>& T, const std::string& X,
                                      int Depth) {
  // HasContainer is tested too, since an absent Container reads as empty and would match a
  // fragment without a name. Depth + 1 feeds the loop check in ApplyFragment.
  for (const TFragmentDef& child : definition_)
    if (child.HasContainer && child.Container == F.Name) ApplyFragment(child, T, X, Depth + 1);
}

}  // namespace voxa
