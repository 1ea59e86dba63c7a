// Application event components and compiled application handlers belong to the application's own
// instance of their module class: two collections adding the module at once, on two threads,
// leave one entry in AppEvents, taken from that instance and from neither collection.
// Labels: threads
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "server/ApplicationEvents.h"
#include "server/ComponentClasses.h"
#include "tests/server/DescribedModules.h"

namespace voxa {
namespace {

using testing::CollectionHolder;
using testing::CurrentApplication;

// An event component whose handlers all do nothing: the test checks where the component comes from
// and which entry it leaves, not what it does on an event.
class TOrderEvents : public TCustomXMLApplicationEvents {
 public:
  using TCustomXMLApplicationEvents::TCustomXMLApplicationEvents;
  void DoAfterDispatch(const Ref<IDispatch>&, TObject&) override {}
  void DoBeforeDispatch(const Ref<IDispatch>&, TObject&) override {}
  void DoActionNotFound(const Ref<IDispatch>&, TActionNotFoundEventArgs&) override {}
  void DoCreate(const Ref<IDispatch>&, TObject&) override {}
  void DoDestroy(const Ref<IDispatch>&, TObject&) override {}
  void DoEnqueueAsyncRequest(const Ref<IDispatch>&, TEnqueueAsyncRequestEventArgs&) override {}
  void DoException(const Ref<IDispatch>&, TXMLApplicationOnExceptionEventArgs&) override {}
  void DoInitialize(const Ref<IDispatch>&, TObject&) override {}
  const char* ClassName() const noexcept override { return "TOrderEvents"; }
  // The function-local static is built on first use and initialised by one thread even when two
  // ask at once, which matters here because modules are created on two threads.
  static const TPublishedTable& Published() {
    static const TPublishedTable table = TPublished<TOrderEvents>(ComponentPublished()).Table();
    return table;
  }
};

class TOrderEventsWM : public TXMLModule {
 public:
  explicit TOrderEventsWM(TComponent* Owner) : TXMLModule(Owner) {}
  const char* ClassName() const noexcept override { return "TOrderEventsWM"; }
  static const TModuleDescription& Description() {
    // The strings are what the test looks up later: Name and the component name give the entry
    // "OrderEventsWM.AppEvents", "Ping" is the key read from ActionPools, and "Who" is the handler
    // name.
    static const TModuleDescription description{
        .ClassName = "TOrderEventsWM",
        .Parent = &TXMLModule::Description(),
        .Name = "OrderEventsWM",
        .Components = {{"TOrderEvents", "AppEvents", {}}, {"TXMLComponent", "Ping", {}}},
        .Handlers = {Handler<&TOrderEventsWM::Who>("Who")}};
    return description;
  }
  const TModuleDescription& GetClassDescription() const noexcept override { return Description(); }
  /// A compiled application handler: tells which module instance it is bound to.
  void Who(TXMLModule*& Module) { Module = this; }
};

// The static flag makes the registration run once per process, however many tests call this.
void RegisterClasses() {
  static const bool registered = [] {
    // The module description refers to this component class by the string "TOrderEvents", so both
    // spellings must stay equal.
    RegisterComponentClass({"TOrderEvents", &NewComponent<TOrderEvents>, &TOrderEvents::Published});
    TXMLApplication::AddModuleClass(ModuleClassItem<TOrderEventsWM>("TOrderEventsWM"));
    return true;
  }();
  (void)registered;
}

// Calls the handler, which writes its own instance into the variable passed by reference. An empty
// method is not called, so nullptr stands for "no handler found".
TXMLModule* BoundModule(const TMethod& Method) {
  TXMLModule* module = nullptr;
  if (Method) Method.As<std::function<void(TXMLModule*&)>>()(module);
  return module;
}

TEST(ApplicationEvents, ComeFromTheApplicationsOwnModuleInstance) {
  RegisterClasses();
  CurrentApplication application;
  CollectionHolder<> first;
  CollectionHolder<> second;
  // Sized before the threads start: each thread writes its own element and nothing reallocates, so
  // no lock is needed.
  std::vector<TXMLModule*> modules(2);
  {
    // The jthreads join at the end of this block, so the checks below read modules after both
    // writes are done.
    std::vector<std::jthread> threads;
    int n = 0;
    for (TXMLCollection* collection : {first.get().get(), second.get().get()}) {
      // The collection and n are captured by value because both change with the next pass; the
      // threads get indexes 0 and 1.
      threads.emplace_back([collection, &modules, n] {
        // Both collections use the same pool name, so the expected pool of "Ping" does not depend
        // on which thread comes first.
        collection->PoolName = "Orders";
        modules[static_cast<std::size_t>(n)] = TXMLModule::Create<TOrderEventsWM>(nullptr);
        collection->Add(modules[static_cast<std::size_t>(n)]);
      });
      ++n;
    }
  }

  // Spelled in other letters than the registered "TOrderEventsWM": the lookup must ignore case.
  TXMLModule* own = application->ApplicationModule("torderEventsWM");
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(own->GetXMLCollection()) << "attached to no collection";
  EXPECT_NE(own, modules[0]);
  EXPECT_NE(own, modules[1]);
  ASSERT_EQ(application->AppEvents.GetCount(), 1);
  EXPECT_EQ(application->AppEvents.Get(0), "OrderEventsWM.AppEvents");
  EXPECT_EQ(application->AppEvents.GetObject(0), own->FindComponent("AppEvents"));
  EXPECT_EQ(application->ActionPools->GetValue("Ping"), "Orders");

  // Compiled application handlers found through either collection's module run on the same instance.
  EXPECT_EQ(BoundModule(application->FindApplicationHandler(*modules[0], "", "Who")), own);
  // The module is named here by the description's Name, not by its class name.
  EXPECT_EQ(BoundModule(application->FindApplicationHandler(*modules[1], "OrderEventsWM", "Who")), own);
  // "Who" exists, but an unknown module name must not fall back to the module passed in.
  EXPECT_EQ(BoundModule(application->FindApplicationHandler(*modules[1], "NoSuchWM", "Who")), nullptr);
  EXPECT_EQ(BoundModule(application->FindApplicationHandler(*modules[1], "", "Missing")), nullptr);
}

}  // namespace
}  // namespace voxa
