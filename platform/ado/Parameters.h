// ADO's Parameter object and Parameters collection: the typed values a command binds to its
// "?" placeholders, in order (or by name for ":name" and "@name" placeholders).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Dispatch.h"  // completes Variant's dispatch member
#include "platform/ado/AdoTypes.h"

namespace voxa::ado {

/// One command parameter; Type adEmpty binds the value by its own kind.
struct Parameter {
  std::string Name;
  DataTypeEnum Type = adEmpty;
  ParameterDirectionEnum Direction = adParamInput;
  int Size = 0;
  int Precision = 0;
  int NumericScale = 0;
  Variant Value;
};

/// The parameters of a command, in placeholder order.
class Parameters {
 public:
  /// Number of parameters.
  int Count() const noexcept { return static_cast<int>(items_.size()); }
  /// The parameter at 0-based `index`; raises ADO's item-not-found error when out of range.
  Parameter& Item(int index);
  const Parameter& Item(int index) const;
  /// The parameter named `name` (letter case ignored); raises ADO's item-not-found error when absent.
  Parameter& Item(std::string_view name);
  /// The index of the parameter named `name`, or -1.
  int IndexOf(std::string_view name) const noexcept;
  /// Appends a parameter at the end.
  void Append(Parameter parameter) { items_.push_back(std::move(parameter)); }
  /// Removes the parameter at `index`; raises when out of range.
  void Delete(int index);
  /// Removes every parameter.
  void Clear() noexcept { items_.clear(); }

 private:
  std::vector<Parameter> items_;
};

/// A parameter from its parts (ADO's Command.CreateParameter).
Parameter CreateParameter(std::string name, DataTypeEnum type, ParameterDirectionEnum direction = adParamInput,
                          int size = 0, Variant value = Variant());

}  // namespace voxa::ado
