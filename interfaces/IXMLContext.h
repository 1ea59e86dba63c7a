// The name/value store interfaces: IXMLContext (script-visible: an exception leaves each member
// as EOleException carrying the message), IXMLContext2 (tags, objects and value origins) and
// IXMLContext3 (a context's two parent stores), both called directly and raising unchanged.
// Thread safety: none; a store serves one thread at a time (a request's, or its owner's under its
// lock). Texts are returned by value; objects, cursors and stores as shared references.
#pragma once

#include <string>

#include "interfaces/IXMLCursor.h"
#include "platform/Dispatch.h"

namespace voxa {

/// GUIDs kept as named constants only.
inline constexpr const char* IID_IXMLContext = "{18537E02-2B5A-11D5-88C0-0060087D03E0}";
inline constexpr const char* IID_IXMLContext2 = "{1FBF2D9C-F88C-4AF7-9935-1F02AEF02CA4}";
inline constexpr const char* IID_IXMLContext3 = "{A1B19C95-04BA-4DC7-B68A-B64ECEE6CED5}";

/// Where an entry's value came from. Values the host copies in from the request
/// (parameters, form fields, cookies, headers) are client values; any write by the
/// system's own code makes the entry a server value. Checks read server values only.
enum class TValueOrigin { Server, Client };

/// A case-insensitive name/value store; names are significant to their first 256 characters.
class IXMLContext : public virtual IDispatch {
 public:
  /// Clear, then Merge(Source).
  VOXA_SCRIPT_MEMBER(void, Assign, (const Ref<IXMLContext>&, Source));
  /// Copies every entry of Source (value, tag, object and origin) into this store.
  VOXA_SCRIPT_MEMBER(void, Merge, (const Ref<IXMLContext>&, Source));
  /// Removes all entries.
  VOXA_SCRIPT_MEMBER(void, Clear);
  /// A new store with the names and values of this one, in table order.
  VOXA_SCRIPT_MEMBER(Ref<IXMLContext>, Clone);
  /// Name of the entry at Index (insertion order).
  VOXA_SCRIPT_MEMBER(std::string, GetName, (int, Index));
  /// The object that holds the entries.
  VOXA_SCRIPT_MEMBER(TObject*, GetSelf);
  /// Value of the entry; empty when there is none.
  VOXA_SCRIPT_MEMBER(std::string, GetValue, (const std::string&, Name));
  /// Value of the entry at Index.
  VOXA_SCRIPT_MEMBER(std::string, GetValueAt, (int, Index));
  /// The entries as XML text inside an optional root element.
  VOXA_SCRIPT_MEMBER(std::string, ToXML, (const std::string&, RootName));
  /// Index of the entry; -1 when there is none.
  VOXA_SCRIPT_MEMBER(int, IndexOf, (const std::string&, Name));
  /// Finds or adds the entry and sets its value.
  VOXA_SCRIPT_MEMBER(void, SetValue, (const std::string&, Name), (const std::string&, Value));
  /// Comma text of the Name=Value items.
  VOXA_SCRIPT_MEMBER(std::string, GetCommaText);
  /// Replaces all entries from comma text.
  VOXA_SCRIPT_MEMBER(void, SetCommaText, (const std::string&, Text));
  /// Number of entries.
  VOXA_SCRIPT_MEMBER(int, GetCount);
  /// Line text of the Name=Value items (each followed by CR LF).
  VOXA_SCRIPT_MEMBER(std::string, GetText);
  /// Replaces all entries from line text.
  VOXA_SCRIPT_MEMBER(void, SetText, (const std::string&, Text));
  /// The same as GetValue (the indexed Values property).
  VOXA_SCRIPT_MEMBER(std::string, GetValues, (const std::string&, Name));
  /// The same as SetValue.
  VOXA_SCRIPT_MEMBER(void, SetValues, (const std::string&, Name), (const std::string&, Value));
  /// The entry's object as a cursor; none when there is no entry or no object.
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, GetCursor, (const std::string&, Name));
  /// The same as SetObject(Name, Cursor).
  VOXA_SCRIPT_MEMBER(void, SetCursor, (const std::string&, Name), (const Ref<IXMLCursor>&, Cursor));

  /// The members scripts reach by name.
  static const DispatchTable& ScriptMembers();
};

/// Directly-called extension: tags, objects, index writes and value origins.
class IXMLContext2 : public IXMLContext {
 public:
  /// Tag of the entry; 0 when there is none.
  virtual int GetTag(const std::string& Name) = 0;
  /// Tag of the entry at Index.
  virtual int GetTagAt(int Index) = 0;
  /// Object of the entry; none when there is none.
  virtual Ref<IInterface> GetObject(const std::string& Name) = 0;
  /// Object of the entry at Index.
  virtual Ref<IInterface> GetObjectAt(int Index) = 0;
  /// Finds or adds the entry and sets its tag.
  virtual void SetTag(const std::string& Name, int Tag) = 0;
  /// Sets the entry's object; adds an entry only when Obj is not none.
  virtual void SetObject(const std::string& Name, const Ref<IInterface>& Obj) = 0;
  /// Sets the tag of the entry at Index.
  virtual void SetTagAt(int Index, int Tag) = 0;
  /// Sets the value of the entry at Index.
  virtual void SetValueAt(int Index, const std::string& Value) = 0;
  /// One lookup (adding when needed), then sets value and object.
  virtual void SetValueAndObject(const std::string& Name, const std::string& Value, const Ref<IInterface>& Obj) = 0;
  /// One lookup (adding when needed), then sets value and tag.
  virtual void SetValueAndTag(const std::string& Name, const std::string& Value, int Tag) = 0;

  /// Stores a value the host copied in from the request; the entry becomes a client value.
  virtual void SetClientValue(const std::string& Name, const std::string& Value) = 0;
  /// Origin of the entry at Index.
  virtual TValueOrigin GetOriginAt(int Index) = 0;
  /// The read for checks: true and the value when a server-origin entry answers Name.
  /// A client-origin entry counts as absent; a context then falls back to its parents.
  virtual bool FindServerValue(const std::string& Name, std::string& Value) = 0;

  /// The server-side value of Name; empty when no server-origin entry answers it.
  std::string GetServerValue(const std::string& Name) {
    std::string value;
    FindServerValue(Name, value);
    return value;
  }

  /// The members of IXMLContext and GetServerValue.
  static const DispatchTable& ScriptMembers();
};

/// A request context: reads fall back to Profile, then GlobalParams.
class IXMLContext3 : public IXMLContext2 {
 public:
  /// The parent consulted last (or none).
  virtual Ref<IXMLContext2> GetGlobalParams() = 0;
  /// The parent consulted second (or none).
  virtual Ref<IXMLContext2> GetProfile() = 0;
  /// Replaces the GlobalParams parent (none allowed).
  virtual void SetGlobalParams(const Ref<IXMLContext2>& Value) = 0;
  /// Replaces the Profile parent (none allowed).
  virtual void SetProfile(const Ref<IXMLContext2>& Value) = 0;
};

inline const DispatchTable& IXMLContext::ScriptMembers() {
  using C = IXMLContext;
  static const DispatchTable table = DispatchTable()
      .Method("Assign", &C::Assign)
      .Method("Merge", &C::Merge)
      .Method("Clear", &C::Clear)
      .Method("Clone", &C::Clone)
      .Method("GetName", &C::GetName)
      .Method("GetValue", &C::GetValue)
      .Method("GetValueAt", &C::GetValueAt)
      .Method("ToXML", &C::ToXML)
      .Method("IndexOf", &C::IndexOf)
      .Method("SetValue", &C::SetValue)
      .Method("GetCommaText", &C::GetCommaText)
      .Method("SetCommaText", &C::SetCommaText)
      .Method("GetCount", &C::GetCount)
      .Method("GetText", &C::GetText)
      .Method("SetText", &C::SetText)
      .Method("GetValues", &C::GetValues)
      .Method("SetValues", &C::SetValues)
      .Method("GetCursor", &C::GetCursor)
      .Method("SetCursor", &C::SetCursor)
      .Property("Values", &C::GetValues, &C::SetValues)
      .Property("CommaText", &C::GetCommaText, &C::SetCommaText)
      .Property("Text", &C::GetText, &C::SetText)
      .Property("Count", &C::GetCount)
      .Property("Cursor", &C::GetCursor, &C::SetCursor);
  return table;
}

inline const DispatchTable& IXMLContext2::ScriptMembers() {
  static const DispatchTable table =
      DispatchTable(IXMLContext::ScriptMembers()).Method("GetServerValue", &IXMLContext2::GetServerValue);
  return table;
}

}  // namespace voxa
