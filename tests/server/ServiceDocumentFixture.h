// What the tests of a service's input and output documents share: a service named "Orders" of
// module "Shop" in a collection that holds one request, and an application object (made
// current) whose folder is a fresh temporary one.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/WideStrings.h"
#include "foundation/XMLCursor.h"
#include "request/XMLRequest.h"
#include "server/XMLApplication.h"
#include "server/XMLService.h"
#include "tests/support/StubCollection.h"
#include "tests/support/TempDir.h"

namespace voxa::testing {

/// A collection whose request is always the one it holds.
class TRequestCollection : public TStubCollection {
 public:
  Ref<TXMLRequest> Request = MakeRef<TXMLRequest>(nullptr, nullptr);

 protected:
  Ref<IXMLRequest> GetXMLRequestImpl() override { return Request; }
};

class ServiceDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App = MakeRef<TXMLApplication>(Dir.Path().string());
    SetXMLApplication(App);
    Service = new TXMLService;
    Service->SetName("Orders");
    Service->SetXMLModule("Shop");
    Service->SetXMLCollection(Collection);
  }
  void TearDown() override {
    Service->Free();
    SetXMLApplication(nullptr);
  }

  /// The request's context.
  Ref<IXMLContext> Context() { return Collection->Request->GetContext(); }
  /// Sets the context values in the order given.
  void SetValues(const std::vector<std::pair<std::string, std::string>>& Values) {
    for (const auto& [name, value] : Values) Context()->SetValue(name, value);
  }
  /// Sets a value as the host copies request data in.
  void SetClientValue(const std::string& Name, const std::string& Value) {
    Supports<IXMLContext2>(Context())->SetClientValue(Name, Value);
  }
  /// The request's error list, one line per entry.
  std::vector<std::string> Errors() {
    std::vector<std::string> lines;
    if (TWideStrings* errors = Collection->Request->GetLogErrors())
      for (int i = 0; i < errors->GetCount(); ++i) lines.push_back(errors->Get(i));
    return lines;
  }
  /// The document's XML from its document element on, without the declaration and the line break.
  static std::string Body(const Ref<IXMLCursor>& Document) {
    std::string xml = Document->GetXML();
    if (xml.compare(0, 5, "<?xml") == 0) xml.erase(0, xml.find("?>") + 2);
    while (!xml.empty() && (xml.front() == '\r' || xml.front() == '\n')) xml.erase(0, 1);
    while (!xml.empty() && (xml.back() == '\r' || xml.back() == '\n')) xml.pop_back();
    return xml;
  }

  TempDir Dir{"voxa-service"};
  Ref<TXMLApplication> App;
  Ref<TRequestCollection> Collection = MakeRef<TRequestCollection>();
  TXMLService* Service = nullptr;
};

}  // namespace voxa::testing
