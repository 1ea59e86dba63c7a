// The instruction registry and the engine's registration of its instruction classes.
#include "ziruzud/InstructionRegistry.h"

#include <deque>
#include <mutex>

#include "foundation/WideStrings.h"
#include "ziruzud/XMLInstruction.h"
#include "ziruzud/instructions/Assign.h"
#include "ziruzud/instructions/Branching.h"
#include "ziruzud/instructions/Copy.h"
#include "ziruzud/instructions/GenID.h"

namespace voxa {

namespace {

// Never destroyed: grams read it until the process ends. A deque keeps the entries in place.
struct InstructionRegistry {
  std::mutex Lock;
  std::deque<TXMLInstructionClass> Classes;
  std::string UnionXPath;
};

InstructionRegistry& Registry() {
  static InstructionRegistry* registry = new InstructionRegistry();
  return *registry;
}

const TXMLInstructionClass* FindLocked(InstructionRegistry& Registry, std::string_view Name) {
  for (const TXMLInstructionClass& item : Registry.Classes)
    if (WideCompareText(item.ElementName, Name) == 0) return &item;
  return nullptr;
}

}  // namespace

void RegisterClass(std::string_view ClassName, TXMLInstructionFactory Create) {
  if (ClassName.empty()) throw Exception("ZIRUzud.RegisterClass - ClassName is empty");
  std::string name(ClassName);
  if (name[0] == 'T' || name[0] == 't') name.erase(0, 1);
  InstructionRegistry& registry = Registry();
  std::lock_guard guard(registry.Lock);
  if (FindLocked(registry, name)) throw Exception("ZIRUzud.RegisterClass - Class already registered " + name);
  if (!registry.UnionXPath.empty()) registry.UnionXPath += " | ";
  registry.UnionXPath += name;
  registry.Classes.push_back({std::string(ClassName), std::move(name), Create});
}

const TXMLInstructionClass* FindXMLInstructionClass(std::string_view Name) {
  InstructionRegistry& registry = Registry();
  std::lock_guard guard(registry.Lock);
  return FindLocked(registry, Name);
}

std::string XMLInstructionsXPath() {
  InstructionRegistry& registry = Registry();
  std::lock_guard guard(registry.Lock);
  return registry.UnionXPath;
}

void RegisterZIRUzudInstructions() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The fixed order of the engine's classes; each family adds its line at its place
    // (GenID first, then Block, Assign, Cache, ResetCache, CheckConstraints, Copy, Invoke, ...).
    RegisterClass<TGenID>();
    RegisterClass<TBlock>();
    RegisterClass<TAssign>();
    RegisterClass<TCopy>();
    RegisterClass<TCase>();
    RegisterClass<TSwitch>();
  });
}

}  // namespace voxa
