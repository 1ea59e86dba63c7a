// Handler tables of module classes: lookups by name along the class chain.
#include "server/ModuleDescription.h"

#include <stdexcept>

#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Published method names are short strings: only the first 255 characters count.
constexpr std::size_t kMethodNameLength = 255;

}  // namespace

THandlerTable::THandlerTable(std::initializer_list<THandlerInfo> Handlers) {
  for (const THandlerInfo& handler : Handlers) {
    if (Find(handler.Name)) throw std::logic_error("handler published twice: " + handler.Name);
    items_.push_back(handler);
  }
}

const THandlerInfo* THandlerTable::Find(std::string_view Name) const {
  const std::string_view name = Name.substr(0, kMethodNameLength);
  for (const THandlerInfo& handler : items_)
    if (SameText(std::string_view(handler.Name).substr(0, kMethodNameLength), name)) return &handler;
  return nullptr;
}

const THandlerInfo* FindHandler(const TModuleDescription& Description, std::string_view MethodName) {
  for (const TModuleDescription* description = &Description; description; description = description->Parent)
    if (const THandlerInfo* handler = description->Handlers.Find(MethodName)) return handler;
  return nullptr;
}

}  // namespace voxa
