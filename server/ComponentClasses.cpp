// The component class registry: the server's own classes in one table, the applications' added
// at start-up; and the published table of a component.
#include "server/ComponentClasses.h"

#include <deque>
#include <mutex>

#include "dac/DacDatabase.h"
#include "dac/DacQuery.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "server/BusinessService.h"
#include "server/DacPublished.h"
#include "server/XMLComponent.h"
#include "server/XMLModule.h"

namespace voxa {

namespace {

// The server's own component classes.
const TComponentClass kServerClasses[] = {
    {"TDacDatabase", &NewComponent<TDacDatabase>, &DacDatabasePublished},
    {"TDacQuery", &NewComponent<TDacQuery>, &DacQueryPublished},
    {"TXMLComponent", &NewComponent<TXMLComponent>, &TXMLComponent::Published},
    {"BusinessService", &NewComponent<BusinessService>, &BusinessService::Published},
    {"WebForm", &NewComponent<WebForm>, &WebForm::Published},
};

// Never destroyed: applications register during start-up and lookups go on until exit. A deque
// keeps every entry in place.
struct ApplicationClasses {
  std::mutex Lock;
  std::deque<TComponentClass> Items;
};

ApplicationClasses& Registered() {
  static ApplicationClasses* classes = new ApplicationClasses();
  return *classes;
}

const TComponentClass* FindIn(const ApplicationClasses& Classes, std::string_view ClassName) {
  for (const TComponentClass& item : Classes.Items)
    if (SameText(item.ClassName, ClassName)) return &item;
  return nullptr;
}

const TComponentClass* FindServerClass(std::string_view ClassName) {
  for (const TComponentClass& item : kServerClasses)
    if (SameText(item.ClassName, ClassName)) return &item;
  return nullptr;
}

}  // namespace

void RegisterComponentClass(TComponentClass Class) {
  ApplicationClasses& classes = Registered();
  std::lock_guard guard(classes.Lock);
  if (FindServerClass(Class.ClassName) || FindIn(classes, Class.ClassName))
    throw EFilerError("A class named " + Class.ClassName + " already exists");
  classes.Items.push_back(std::move(Class));
}

const TComponentClass* FindComponentClass(std::string_view ClassName) {
  if (const TComponentClass* item = FindServerClass(ClassName)) return item;
  ApplicationClasses& classes = Registered();
  std::lock_guard guard(classes.Lock);
  return FindIn(classes, ClassName);
}

const TComponentClass& GetComponentClass(std::string_view ClassName) {
  if (const TComponentClass* item = FindComponentClass(ClassName)) return *item;
  throw EFilerError("Class " + std::string(ClassName) + " not found");
}

const TPublishedTable* FindPublishedTable(TComponent& Instance) {
  if (dynamic_cast<TXMLModule*>(&Instance)) return &TXMLModule::Published();
  const TComponentClass* item = FindComponentClass(Instance.ClassName());
  return item ? &item->Published() : nullptr;
}

const TPublishedTable& GetPublishedTable(TComponent& Instance) {
  if (const TPublishedTable* table = FindPublishedTable(Instance)) return *table;
  throw EFilerError("Class " + std::string(Instance.ClassName()) + " not found");
}

}  // namespace voxa
