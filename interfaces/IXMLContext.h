// The name/value store interfaces: IXMLContext (script-visible), IXMLContext2 (tags, objects
// and value origins, called directly) and IXMLContext3 (a context's two parent stores).
// Methods of IXMLContext follow the rule of script-visible methods: an exception leaves them
// as EOleException carrying the message. IXMLContext2 and IXMLContext3 raise unchanged.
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
  virtual void Assign(const Ref<IXMLContext>& Source) = 0;
  /// Copies every entry of Source (value, tag, object and origin) into this store.
  virtual void Merge(const Ref<IXMLContext>& Source) = 0;
  /// Removes all entries.
  virtual void Clear() = 0;
  /// A new store with the names and values of this one, in table order.
  virtual Ref<IXMLContext> Clone() = 0;
  /// Name of the entry at Index (insertion order).
  virtual std::string GetName(int Index) = 0;
  /// The object that holds the entries.
  virtual TObject* GetSelf() = 0;
  /// Value of the entry; empty when there is none.
  virtual std::string GetValue(const std::string& Name) = 0;
  /// Value of the entry at Index.
  virtual std::string GetValueAt(int Index) = 0;
  /// The entries as XML text inside an optional root element.
  virtual std::string ToXML(const std::string& RootName) = 0;
  /// Index of the entry; -1 when there is none.
  virtual int IndexOf(const std::string& Name) = 0;
  /// Finds or adds the entry and sets its value.
  virtual void SetValue(const std::string& Name, const std::string& Value) = 0;
  /// Comma text of the Name=Value items.
  virtual std::string GetCommaText() = 0;
  /// Replaces all entries from comma text.
  virtual void SetCommaText(const std::string& Text) = 0;
  /// Number of entries.
  virtual int GetCount() = 0;
  /// Line text of the Name=Value items (each followed by CR LF).
  virtual std::string GetText() = 0;
  /// Replaces all entries from line text.
  virtual void SetText(const std::string& Text) = 0;
  /// The same as GetValue (the indexed Values property).
  virtual std::string GetValues(const std::string& Name) = 0;
  /// The same as SetValue.
  virtual void SetValues(const std::string& Name, const std::string& Value) = 0;
  /// The entry's object as a cursor; none when there is no entry or no object.
  virtual Ref<IXMLCursor> GetCursor(const std::string& Name) = 0;
  /// The same as SetObject(Name, Cursor).
  virtual void SetCursor(const std::string& Name, const Ref<IXMLCursor>& Cursor) = 0;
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

}  // namespace voxa
