// Test helpers for collections: a module class made from a description function (so a test
// writes only the description), and a collection that its holder ends with Free, as a pool does.
#pragma once

#include "interfaces/IXMLApplication.h"
#include "server/XMLApplication.h"
#include "server/XMLCollection.h"
#include "server/XMLModule.h"

namespace voxa::testing {

/// A module class whose description Describe gives.
template <const TModuleDescription& (*Describe)()>
class TDescribedWM : public TXMLModule {
 public:
  explicit TDescribedWM(TComponent* Owner) : TXMLModule(Owner) {}
  const char* ClassName() const noexcept override { return Describe().ClassName.c_str(); }
  const TModuleDescription& GetClassDescription() const noexcept override { return Describe(); }
};

/// A new module of the class Describe gives.
template <const TModuleDescription& (*Describe)()>
TXMLModule* NewModule() {
  return TXMLModule::Create<TDescribedWM<Describe>>(nullptr);
}

/// A collection ended with Free when the holder goes.
template <class T = TXMLCollection>
class CollectionHolder {
 public:
  CollectionHolder() : collection_(MakeRef<T>()) {}
  ~CollectionHolder() { collection_->Free(); }
  CollectionHolder(const CollectionHolder&) = delete;
  CollectionHolder& operator=(const CollectionHolder&) = delete;
  T* operator->() const noexcept { return collection_.get(); }
  const Ref<T>& get() const noexcept { return collection_; }

 private:
  Ref<T> collection_;
};

/// Makes a new application the current one while it lives.
class CurrentApplication {
 public:
  explicit CurrentApplication(const std::string& Dir = "/srv/app") : application_(MakeRef<TXMLApplication>(Dir)) {
    SetXMLApplication(application_);
  }
  ~CurrentApplication() { SetXMLApplication(nullptr); }
  CurrentApplication(const CurrentApplication&) = delete;
  CurrentApplication& operator=(const CurrentApplication&) = delete;
  TXMLApplication* operator->() const noexcept { return application_.get(); }
  TXMLApplication& operator*() const noexcept { return *application_; }

 private:
  Ref<TXMLApplication> application_;
};

}  // namespace voxa::testing
