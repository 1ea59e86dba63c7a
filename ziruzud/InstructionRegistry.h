// The instruction registry: which instruction class an element of a ZIRUzud names, in the order
// the classes were registered, and the XPath union of the registered names with which the gram
// selects a node's instruction children. Filled at start by RegisterZIRUzudInstructions() (the
// host and the tests call it); read by every request. Writes and reads take the registry's lock;
// an entry, once added, stays where it is until the process ends.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/Interface.h"

namespace voxa {

class TXMLInstruction;

/// Creates a new, unprepared instruction of one class (the class's virtual constructor).
using TXMLInstructionFactory = Ref<TXMLInstruction> (*)();

/// A registered instruction class.
struct TXMLInstructionClass {
  /// The class name ("TDBExtract").
  std::string ClassName;
  /// The element name it is registered under: the class name without a leading "T" or "t".
  std::string ElementName;
  TXMLInstructionFactory Create = nullptr;
};

/// Registers an instruction class under its element name. Raises "ZIRUzud.RegisterClass -
/// ClassName is empty" and "ZIRUzud.RegisterClass - Class already registered " + the name
/// (letter case ignored).
void RegisterClass(std::string_view ClassName, TXMLInstructionFactory Create);

/// Registers instruction class T (T::ClassName, a new T).
template <class T>
void RegisterClass() {
  RegisterClass(T::ClassName, [] { return Ref<TXMLInstruction>(new T()); });
}

/// The class registered under Name (letter case ignored; the first match), or null. The entry
/// stays valid until the process ends.
const TXMLInstructionClass* FindXMLInstructionClass(std::string_view Name);

/// The registered element names in registration order, joined by " | ": selected on a node, it
/// gives the node's instruction children in document order (names match case-sensitively).
/// Empty before the first registration.
std::string XMLInstructionsXPath();

/// Registers the engine's instruction classes in their fixed order. Only the first call
/// registers; later calls do nothing, so that the host and every test may call it.
void RegisterZIRUzudInstructions();

/// The words a full-text search text loses, in this order.
inline constexpr std::array<std::string_view, 6> FullTextStopWords = {"AND", "OR", "NOT", "ET", "OU", "NON"};

}  // namespace voxa
