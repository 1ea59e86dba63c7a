// What the dispatch tests share: two module classes described in code whose action components
// answer BeforeXMLService with one handler (noting the action, following their NextAction,
// writing a row, failing, queuing a sub-request or waiting on the test), the collection and
// module event handlers the configuration binds, and an application read from
// tests/server/data/dispatch with pool "User" of a given number of collections.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dac/DacDatabase.h"
#include "dac/DacDrivers.h"
#include "dac/DacQuery.h"
#include "request/XMLRequest.h"
#include "server/ConfigurationFiles.h"
#include "server/EventArgs.h"
#include "server/XMLCollection.h"
#include "tests/server/DescribedModules.h"
#include "tests/server/ServiceRunFixture.h"
#include "tests/support/DacQueries.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace voxa::testing {

/// Called by the action "Slow" with its module (the threaded tests make it wait).
inline std::function<void(TXMLModule&)>& SlowAction() {
  static std::function<void(TXMLModule&)> action;
  return action;
}

/// The handlers both module classes share. Every action notes its name in the context value
/// "Order" (the events note theirs there too) and is handled by its BeforeXMLService handler.
class TDispatchBaseWM : public TXMLModule {
 public:
  explicit TDispatchBaseWM(TComponent* Owner) : TXMLModule(Owner) {}
  static const TModuleDescription& Description() {
    static const TModuleDescription description{
        .ClassName = "TDispatchBaseWM",
        .Parent = &TXMLModule::Description(),
        .Handlers = {Handler<&TDispatchBaseWM::Run>("Run"),
                     Handler<&TDispatchBaseWM::CollectionBefore>("CollectionBefore"),
                     Handler<&TDispatchBaseWM::CollectionAfter>("CollectionAfter"),
                     Handler<&TDispatchBaseWM::CollectionException>("CollectionException"),
                     Handler<&TDispatchBaseWM::ModuleBefore>("ModuleBefore"),
                     Handler<&TDispatchBaseWM::ModuleAfter>("ModuleAfter")}};
    return description;
  }

  void Run(TObject*, const Ref<IXMLService>& Service, bool& Handled) {
    const Ref<IXMLContext> context = GetContext();
    const std::string name = Service->GetName();
    Note(context, name);
    Handled = true;
    if (name == "Write") {
      // A row in an open transaction of Main; the road decides whether it stays.
      TDacDatabase* database = GetXMLCollection()->DatabaseByName("Main");
      if (!database->GetConnected()) database->Open();
      database->StartTransaction();
      NewQuery(*database, "INSERT INTO Items (Label) VALUES ('" + context->GetValue("Label") + "')")->ExecSQL();
      if (context->GetValue("Fail") == "1") throw Exception("write failed");
    } else if (name == "Boom") {
      GetXMLCollection()->AddSubRequest("Hello");
      throw Exception("boom");
    } else if (name == "Slow") {
      if (SlowAction()) SlowAction()(*this);
    }
  }
  void CollectionBefore(const Ref<IXMLCollection>& Sender, TXMLCollectionBeforeDispatchEventArgs& e) {
    const Ref<IXMLContext> context = Sender->GetXMLRequest()->GetContext();
    Note(context, "collection:before");
    if (context->GetValue("Stop") == "collection") e.Handled = true;
  }
  void CollectionAfter(const Ref<IXMLCollection>& Sender, TXMLCollectionAfterDispatchEventArgs&) {
    Note(Sender->GetXMLRequest()->GetContext(), "collection:after");
  }
  void CollectionException(const Ref<IXMLCollection>& Sender, TXMLCollectionExceptionEventArgs& e) {
    const Ref<IXMLContext> context = Sender->GetXMLRequest()->GetContext();
    Note(context, "collection:exception(" + e.ExceptionMessage + ")");
    if (context->GetValue("Stop") == "exception") e.Handled = true;
  }
  void ModuleBefore(TObject*, bool& Handled) {
    Note(GetContext(), "before:" + GetName());
    if (GetContext()->GetValue("Stop") == GetName()) Handled = true;
  }
  void ModuleAfter(TObject*, bool&) { Note(GetContext(), "after:" + GetName()); }
};

/// An action component answered by Run, with NextAction Next when given.
inline TComponentDescription Action(const std::string& Name, const std::string& Next = "") {
  TComponentDescription action{"TXMLComponent", Name, {}, {{"BeforeXMLService", "Run"}}};
  if (!Next.empty()) action.Properties.push_back({"NextAction", Next});
  return action;
}

class TDispatchWM : public TDispatchBaseWM {
 public:
  explicit TDispatchWM(TComponent* Owner) : TDispatchBaseWM(Owner) {}
  const char* ClassName() const noexcept override { return "TDispatchWM"; }
  static const TModuleDescription& Description() {
    static const TModuleDescription description{
        .ClassName = "TDispatchWM",
        .Parent = &TDispatchBaseWM::Description(),
        .Components = {Action("Hello"), Action("Lead", "Hello"), Action("Again", "Again"), Action("Ping", "Pong"),
                       Action("Pong", "Ping"), Action("Cross", "Elsewhere"), Action("Write"), Action("Boom"),
                       Action("Slow")}};
    return description;
  }
  const TModuleDescription& GetClassDescription() const noexcept override { return Description(); }
};

class TOtherWM : public TDispatchBaseWM {
 public:
  explicit TOtherWM(TComponent* Owner) : TDispatchBaseWM(Owner) {}
  const char* ClassName() const noexcept override { return "TOtherWM"; }
  static const TModuleDescription& Description() {
    static const TModuleDescription description{.ClassName = "TOtherWM",
                                                .Parent = &TDispatchBaseWM::Description(),
                                                .Components = {Action("Elsewhere", "Hello")}};
    return description;
  }
  const TModuleDescription& GetClassDescription() const noexcept override { return Description(); }
};

/// The application of the dispatch tests: the configuration folder copied to a temporary
/// folder with data source Main (driver Middleware, parameters Params as "Name=Value" lines),
/// read as the host reads it, and pool "User" of Collections collections.
class DispatchApplication {
 public:
  using TParams = std::vector<std::pair<std::string, std::string>>;
  DispatchApplication(const std::string& Middleware, const TParams& Params, int Collections = 1) {
    static const bool registered = [] {
      RegisterDacDrivers();
      TXMLApplication::AddModuleClass(ModuleClassItem<TDispatchWM>("TDispatchWM"));
      TXMLApplication::AddModuleClass(ModuleClassItem<TOtherWM>("TOtherWM"));
      return true;
    }();
    (void)registered;
    std::string params;
    for (const auto& [name, value] : Params) params += "<Param><Name>" + name + "</Name><Value>" + value + "</Value></Param>";
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(fs::path(VOXA_SOURCE_DIR) / "tests/server/data/dispatch")) {
      std::string text = ReadFile(entry.path());
      for (const auto& [from, to] : {std::pair<std::string, std::string>{"@DIR@", Dir.Path().string()},
                                     {"@MIDDLEWARE@", Middleware},
                                     {"@PARAMS@", params}})
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
          text.replace(at, from.size(), to);
      WriteFile(Dir / entry.path().filename().string(), text);
    }
    Application->RootDir = Dir.Path().string();
    LoadConfigurationFiles(*Application, Dir.Path().string(), "voxa-server");
    Pool = std::make_shared<TXMLCollectionPool>("User");
    Application->AddPool(Pool);
    AddCollections(Collections);
  }

  /// Builds Count more collections for pool User.
  void AddCollections(int Count) {
    for (int i = 0; i < Count; ++i) Application->AddNewXMLCollection(NewRequest(""), "User");
  }

  /// A request for Action (a server value, as the host writes it; none when empty).
  Ref<TXMLRequest> NewRequest(const std::string& Action) const {
    Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
    request->SetParams(Application->InitParams);
    request->SetMaxWaitingTime(10000);
    if (!Action.empty()) request->GetContext()->SetValue("Action", Action);
    return request;
  }

  /// The whole road of Request on pool User; Handled comes back.
  bool Dispatch(const Ref<TXMLRequest>& Request) {
    bool handled = false;
    Application->GetAvailableXMLCollectionAndDispatchRequest(*Pool, Request, handled);
    return handled;
  }

  /// The database Main of the pool's first collection.
  TDacDatabase& Main() const { return *Pool->GetXMLCollection(0)->DatabaseByName("Main"); }

  TempDir Dir{"dispatch"};
  CurrentApplication Application{"/srv/app"};
  std::shared_ptr<TXMLCollectionPool> Pool;
};

/// The request's context with its server-side members.
inline Ref<IXMLContext2> ContextOf(const Ref<TXMLRequest>& Request) {
  return Supports<IXMLContext2>(Request->GetContext());
}

/// The text of "Order" after Request ran.
inline std::string OrderOf(const Ref<TXMLRequest>& Request) { return Request->GetContext()->GetValue("Order"); }

}  // namespace voxa::testing
