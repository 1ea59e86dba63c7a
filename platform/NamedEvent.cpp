// The process-wide table of named events.
#include "platform/NamedEvent.h"

#include <map>
#include <mutex>

namespace voxa {

namespace {

// Maps names to events through weak pointers, so the table never keeps an event alive: callers own
// it, and its name lapses with the last holder.
struct NamedEvents {
  std::mutex Lock;  // guards Events
  std::map<std::string, std::weak_ptr<TEvent>> Events;
};

NamedEvents& Table() {
  static NamedEvents table;
  return table;
}

}  // namespace

std::shared_ptr<TEvent> CreateNamedEvent(const std::string& Name, bool ManualReset, bool InitialState) {
  NamedEvents& table = Table();
  std::lock_guard guard(table.Lock);
  std::erase_if(table.Events, [](const auto& entry) { return entry.second.expired(); });
  // A live event is returned as it is, ignoring ManualReset and InitialState; an unknown name gets
  // an empty entry here, filled below.
  if (std::shared_ptr<TEvent> event = table.Events[Name].lock()) return event;
  auto event = std::make_shared<TEvent>(ManualReset, InitialState);
  table.Events[Name] = event;
  return event;
}

bool SetNamedEvent(const std::string& Name) {
  std::shared_ptr<TEvent> event;
  {
    NamedEvents& table = Table();
    std::lock_guard guard(table.Lock);
    const auto found = table.Events.find(Name);
    // Locking the weak pointer keeps the event alive for SetEvent, which runs after the table's
    // lock is released.
    if (found != table.Events.end()) event = found->second.lock();
  }
  if (!event) return false;
  event->SetEvent();
  return true;
}

}  // namespace voxa
