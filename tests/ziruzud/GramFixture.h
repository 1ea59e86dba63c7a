// What the gram's tests share: a collection with named databases, a request and a record of the
// hooks it ran; three small instruction classes (TestSQL runs a statement on its data source,
// TestFail fails, TestCall calls the test back); and a gram prepared from a document text.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dac/DacDatabase.h"
#include "dac/DacQuery.h"
#include "dac/DacRoutines.h"
#include "foundation/XMLCursor.h"
#include "platform/rtl/SysUtils.h"
#include "request/XMLRequest.h"
#include "tests/support/StubCollection.h"
#include "ziruzud/InstructionRegistry.h"
#include "ziruzud/XMLInstruction.h"
#include "ziruzud/ZIRUzud.h"

namespace voxa::testing {

/// A collection with a request and named databases (the empty name is the first).
class TGramCollection : public TStubCollection {
 public:
  Ref<TXMLRequest> Request = MakeRef<TXMLRequest>(nullptr, nullptr);
  std::vector<TDacDatabase*> Databases;
  /// The hook signatures run, in order.
  std::vector<std::string> Hooks;
  /// Called for each hook signature run, when set.
  std::function<void(const std::string& Signature)> OnHook;

  TDacDatabase* DatabaseByName(const std::string& Name) override {
    if (Name.empty()) return Databases.empty() ? nullptr : Databases.front();
    for (TDacDatabase* database : Databases)
      if (SameText(database->GetName(), Name)) return database;
    return nullptr;
  }
  void ExecuteHooks(const std::string& Signature, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override {
    Hooks.push_back(Signature);
    if (OnHook) OnHook(Signature);
  }

 protected:
  Ref<IXMLRequest> GetXMLRequestImpl() override { return Request; }
};

/// TestSQL: runs its SQL on its DataSource (the default one when empty), bound from the context.
class TTestSQL : public TXMLInstruction {
 public:
  static constexpr const char* ClassName = "TTestSQL";
  TTestSQL() : TXMLInstruction(ClassName) {}

 protected:
  void PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) override {
    TXMLInstruction::PrepareFromDOMElementImpl(Element);
    dataSource_ = GetPropertyValue(Element, "DataSource");
    sql_ = GetPropertyValue(Element, "SQL");
    Gram->RegisterDataSource(dataSource_);
  }
  void DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) override {
    TDacQuery query;
    query.SetName(Name);
    query.SetDatabase(Gram->GetXMLCollection()->DatabaseByName(dataSource_));
    query.SQL().SetTextStr(sql_);
    DAC::Batch(query, Context);
    TXMLInstruction::DoProcess(Context, Input, Output);
  }

 private:
  std::string dataSource_;
  std::string sql_;
};

/// TestFail: fails with its Message.
class TTestFail : public TXMLInstruction {
 public:
  static constexpr const char* ClassName = "TTestFail";
  TTestFail() : TXMLInstruction(ClassName) {}

 protected:
  void PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) override {
    TXMLInstruction::PrepareFromDOMElementImpl(Element);
    message_ = GetPropertyValue(Element, "Message");
  }
  void DoProcess(const Ref<IXMLContext>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override {
    throw Exception(message_);
  }

 private:
  std::string message_;
};

/// TestCall: calls OnRun() with its name.
class TTestCall : public TXMLInstruction {
 public:
  static constexpr const char* ClassName = "TTestCall";
  TTestCall() : TXMLInstruction(ClassName) {}
  /// Set by the test before the gram runs.
  static std::function<void(const std::string& Name)>& OnRun() {
    static std::function<void(const std::string&)> run;
    return run;
  }

 protected:
  void DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) override {
    if (OnRun()) OnRun()(Name);
    TXMLInstruction::DoProcess(Context, Input, Output);
  }
};

/// Registers the engine's instructions and the three test classes, once per program.
inline void RegisterTestInstructions() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterZIRUzudInstructions();
    RegisterClass<TTestSQL>();
    RegisterClass<TTestFail>();
    RegisterClass<TTestCall>();
  });
}

/// A gram named by EventPrefix ("Orders"), prepared on Collection from the document Xml.
inline Ref<TZIRUzud> PreparedGram(const Ref<TGramCollection>& Collection, const std::string& Xml) {
  RegisterTestInstructions();
  Ref<IXMLCursor> document = MakeRef<TXMLCursor>();
  document->LoadXML(Xml);
  Ref<TZIRUzud> gram = MakeRef<TZIRUzud>();
  gram->FileName = "Orders.ziruzud";
  gram->SetEventPrefix("Orders");
  try {
    gram->Prepare(Collection, document);
  } catch (...) {
    gram->Free();
    throw;
  }
  return gram;
}

/// Frees the gram when it goes out of scope, as its owning service does.
class GramOwner {
 public:
  explicit GramOwner(Ref<TZIRUzud> Gram) : gram_(std::move(Gram)) {}
  GramOwner(const GramOwner&) = delete;
  GramOwner& operator=(const GramOwner&) = delete;
  ~GramOwner() {
    if (gram_) gram_->Free();
  }
  TZIRUzud* operator->() const { return gram_.get(); }
  TZIRUzud& operator*() const { return *gram_; }

 private:
  Ref<TZIRUzud> gram_;
};

/// The request's error lines, in the order they were recorded.
inline std::vector<std::string> ErrorLines(TXMLRequest& Request) {
  std::vector<std::string> lines;
  if (TWideStrings* errors = Request.GetLogErrors())
    for (int i = 0; i < errors->GetCount(); ++i) lines.push_back(errors->Get(i));
  return lines;
}

}  // namespace voxa::testing
