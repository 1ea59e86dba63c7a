// What the action component classes share: their published properties and events in published
// order, and the test whether an event has a handler. TXMLComponent and BusinessService name
// their event fields alike; only the handler types differ.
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

/// Adds the events of C in published order; BeforeXSL and AfterXSL (after AfterZIRUzud) only
/// when WithXSL.
template <class C>
TPublished<C>& PublishActionEvents(TPublished<C>& Table, bool WithXSL) {
  Table.Event("BeforeXMLService", &C::BeforeXMLService)
      .Event("BeforeZIRUzud", &C::BeforeZIRUzud)
      .Event("BeforeInstruction", &C::BeforeInstruction)
      .Event("BeforeInternalInstruction", &C::BeforeInternalInstruction)
      .Event("AfterInternalInstruction", &C::AfterInternalInstruction)
      .Event("AfterInstruction", &C::AfterInstruction)
      .Event("AfterZIRUzud", &C::AfterZIRUzud);
  if (WithXSL) Table.Event("BeforeXSL", &C::BeforeXSL).Event("AfterXSL", &C::AfterXSL);
  return Table.Event("AfterXMLService", &C::AfterXMLService)
      .Event("OnException", &C::OnException)
      .Event("OnCompensate", &C::OnCompensate)
      .Event("OnAbort", &C::OnAbort);
}

/// True when Component has a handler for Event.
template <class C>
bool ActionEventAssigned(const C& Component, TXMLComponentEvent Event) {
  const bool assigned[kXMLComponentEventCount] = {
      static_cast<bool>(Component.BeforeXMLService),
      static_cast<bool>(Component.BeforeXSL),
      static_cast<bool>(Component.AfterXSL),
      static_cast<bool>(Component.AfterXMLService),
      static_cast<bool>(Component.OnException),
      static_cast<bool>(Component.BeforeZIRUzud),
      static_cast<bool>(Component.AfterZIRUzud),
      static_cast<bool>(Component.OnCompensate),
      static_cast<bool>(Component.OnAbort),
      static_cast<bool>(Component.BeforeInstruction),
      static_cast<bool>(Component.BeforeInternalInstruction),
      static_cast<bool>(Component.AfterInternalInstruction),
      static_cast<bool>(Component.AfterInstruction),
  };
  return assigned[Event];
}

}  // namespace voxa::detail
