// Named events: events that other parts of the process open by name, as Windows named events
// are. A name stays known while someone holds its event.
#pragma once

#include <memory>
#include <string>

#include "platform/Sync.h"

namespace voxa {

/// The event of that name, made with ManualReset and InitialState when no live event has it.
std::shared_ptr<TEvent> CreateNamedEvent(const std::string& Name, bool ManualReset, bool InitialState);
/// Signals the live event of that name; false when there is none.
bool SetNamedEvent(const std::string& Name);

}  // namespace voxa
