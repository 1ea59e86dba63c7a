// TXMLContext: a request context. Its own store (Local) plus two parent stores: reads fall
// back from Local to Profile and then to GlobalParams; every write goes to Local.
#pragma once

#include "foundation/XMLHashMap.h"

namespace voxa {

/// The request context.
class TXMLContext : public TAutoIntfObject, public IXMLContext3 {
 public:
  /// A context with a new, empty Local store and no parents.
  TXMLContext();
  ~TXMLContext() override;

  // IXMLContext
  void Assign(const Ref<IXMLContext>& Source) override;
  void Merge(const Ref<IXMLContext>& Source) override;
  void Clear() override;
  Ref<IXMLContext> Clone() override;
  std::string GetName(int Index) override;
  TObject* GetSelf() override;
  std::string GetValue(const std::string& Name) override;
  std::string GetValueAt(int Index) override;
  std::string ToXML(const std::string& RootName) override;
  int IndexOf(const std::string& Name) override;
  void SetValue(const std::string& Name, const std::string& Value) override;
  std::string GetCommaText() override;
  void SetCommaText(const std::string& Text) override;
  int GetCount() override;
  std::string GetText() override;
  void SetText(const std::string& Text) override;
  std::string GetValues(const std::string& Name) override;
  void SetValues(const std::string& Name, const std::string& Value) override;
  Ref<IXMLCursor> GetCursor(const std::string& Name) override;
  void SetCursor(const std::string& Name, const Ref<IXMLCursor>& Cursor) override;

  // IXMLContext2: Local alone, except the layered server-side read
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

  // IXMLContext3
  Ref<IXMLContext2> GetGlobalParams() override;
  Ref<IXMLContext2> GetProfile() override;
  void SetGlobalParams(const Ref<IXMLContext2>& Value) override;
  void SetProfile(const Ref<IXMLContext2>& Value) override;

 protected:
  const DispatchTableBase& DispatchMembers() const override { return ContextDispatchMembers(); }

 private:
  std::string LayeredValue(const std::string& Name);

  Ref<TXMLHashMap> local_;
  Ref<IXMLContext2> globalParams_;
  Ref<IXMLContext2> profile_;
};

}  // namespace voxa
