// TXMLContext: a request context. Its own store (Local) plus two parent stores: reads fall
// back from Local to Profile and then to GlobalParams; every write goes to Local.
#pragma once

#include "foundation/XMLHashMap.h"

namespace voxa {

/// The request context.
class TXMLContext : public TAutoIntfObject<IXMLContext3> {
 public:
  /// A context with a new, empty Local store and no parents.
  TXMLContext();
  ~TXMLContext() override;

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

 private:
  std::string LayeredValue(const std::string& Name);

  Ref<TXMLHashMap> local_;
  Ref<IXMLContext2> globalParams_;
  Ref<IXMLContext2> profile_;
};

}  // namespace voxa
