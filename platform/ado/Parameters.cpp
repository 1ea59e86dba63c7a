// Parameter collection.
#include "platform/ado/Parameters.h"

#include "platform/rtl/SysUtils.h"

namespace voxa::ado {

// Finds, removes and builds a command's parameters. Name lookup goes through IndexOf, which
// answers -1 for no match, and Item turns that into kItemNotFound. A reference from Item points
// into items_, so don't keep it across Append, Delete or Clear.
Parameter& Parameters::Item(int index) {
  if (index < 0 || index >= Count()) throw EADOError(kItemNotFound);
  return items_[static_cast<std::size_t>(index)];
}

const Parameter& Parameters::Item(int index) const {
  if (index < 0 || index >= Count()) throw EADOError(kItemNotFound);
  return items_[static_cast<std::size_t>(index)];
}

Parameter& Parameters::Item(std::string_view name) {
  const int index = IndexOf(name);
  if (index < 0) throw EADOError(kItemNotFound);
  return items_[static_cast<std::size_t>(index)];
}

int Parameters::IndexOf(std::string_view name) const noexcept {
  // The first match wins, so of two parameters with the same name the later one can be reached by
  // index only.
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

void Parameters::Delete(int index) {
  if (index < 0 || index >= Count()) throw EADOError(kItemNotFound);
  items_.erase(items_.begin() + index);
}

Parameter CreateParameter(std::string name, DataTypeEnum type, ParameterDirectionEnum direction, int size, Variant value) {
  Parameter p;
  p.Name = std::move(name);
  p.Type = type;
  p.Direction = direction;
  p.Size = size;
  p.Value = std::move(value);
  return p;
}

}  // namespace voxa::ado
