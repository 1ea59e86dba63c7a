// The published properties that the action component classes share, in their published order.
#pragma once

#include "server/PublishedTable.h"
#include "server/XMLComponent.h"

namespace voxa::detail {

/// Adds DataSource, ExceptionAction, InputParams, NextAction, XSL (when WithXSL), Scope and
/// ZIRUzud to the table of action component class C.
template <class C>
TPublished<C>& PublishActionProperties(TPublished<C>& Table, bool WithXSL) {
  using A = TCustomXMLComponent;
  Table.Property("DataSource", &A::GetDataSource, &A::SetDataSource)
      .Property("ExceptionAction", &A::GetExceptionAction, &A::SetExceptionAction)
      .Property("InputParams", &A::GetInputParams, &A::SetInputParams)
      .Property("NextAction", &A::GetNextAction, &A::SetNextAction);
  if (WithXSL) Table.Property("XSL", &A::GetXSL, &A::SetXSL);
  return Table.Enum("Scope", &A::GetScope, &A::SetScope, XMLServiceScopeNames())
      .Property("ZIRUzud", &A::GetZIRUzud, &A::SetZIRUzud);
}

}  // namespace voxa::detail
