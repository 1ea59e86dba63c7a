// Published tables: lookups by name, the errors of setting and reading by name, and TComponent's table.
#include "server/PublishedTable.h"

#include "foundation/RaiseWithContext.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Walks the entries in published order. AddNamed lets no two names differ only in letter case, so
// the first match is the only one. The pointer refers into the vector and holds only until another
// entry is added.
template <class Info>
const Info* FindNamed(const std::vector<Info>& Items, std::string_view Name) {
  for (const Info& item : Items)
    if (SameText(item.Name, Name)) return &item;
  return nullptr;
}

template <class Info>
void AddNamed(std::vector<Info>& Items, Info Item) {
  // Compared without letter case: "name" after "Name" throws. A derived class's table starts with
  // its base's entries, so it cannot publish a base name a second time.
  if (FindNamed(Items, Item.Name)) throw std::logic_error("published name given twice: " + Item.Name);
  Items.push_back(std::move(Item));
}

std::string Where(const TComponent& Instance, std::string_view Name) {
  return std::string(Instance.ClassName()) + "." + std::string(Name);
}

}  // namespace

void RaisePublishedError(const TComponent& Instance, std::string_view Name, std::string_view Problem) {
  throw EConvertError(Where(Instance, Name) + ": " + std::string(Problem));
}

const TPropertyInfo* TPublishedTable::FindProperty(std::string_view Name) const { return FindNamed(properties_, Name); }

const TEventInfo* TPublishedTable::FindEvent(std::string_view Name) const { return FindNamed(events_, Name); }

void TPublishedTable::SetProperty(TComponent& Instance, std::string_view Name, const std::string& Value) const {
  const TPropertyInfo* info = FindProperty(Name);
  // RaisePublishedError does not return, so info is not null below this line.
  if (!info) RaisePublishedError(Instance, Name, "property not found");
  try {
    info->Set(Instance, Value);
  } catch (const Exception& e) {
    // The context takes the declared spelling, not the caller's: a bad value set through "sql" on
    // a property published as "SQL" is reported under "SQL".
    RaiseWithContext(e, Where(Instance, info->Name));
  }
}

std::string TPublishedTable::GetProperty(TComponent& Instance, std::string_view Name) const {
  const TPropertyInfo* info = FindProperty(Name);
  if (!info) RaisePublishedError(Instance, Name, "property not found");
  // No context is added here; an error from the getter reaches the caller as it was raised.
  return info->Get(Instance);
}

void TPublishedTable::SetEvent(TComponent& Instance, std::string_view Name, const TMethod& Method) const {
  const TEventInfo* info = FindEvent(Name);
  if (!info) RaisePublishedError(Instance, Name, "event not found");
  try {
    // The setter built by TPublished converts Method to the event's own handler type, so a handler
    // of another type fails here and gets the event's name as context.
    info->Set(Instance, Method);
  } catch (const Exception& e) {
    RaiseWithContext(e, Where(Instance, info->Name));
  }
}

bool TPublishedTable::EventAssigned(TComponent& Instance, std::string_view Name) const {
  const TEventInfo* info = FindEvent(Name);
  if (!info) RaisePublishedError(Instance, Name, "event not found");
  return info->Assigned(Instance);
}

void TPublishedTable::AddProperty(TPropertyInfo Info) { AddNamed(properties_, std::move(Info)); }

void TPublishedTable::AddEvent(TEventInfo Info) { AddNamed(events_, std::move(Info)); }

// TPublished::Enum casts the result to the enumeration, so Names must follow its values from 0
// without gaps. With Names {"Low", "High"}, "high" gives 1.
std::size_t PublishedEnumIndex(const TComponent& Instance, std::string_view Name, const std::vector<std::string>& Names,
                               std::string_view Value) {
  for (std::size_t i = 0; i < Names.size(); ++i)
    if (SameText(Names[i], Value)) return i;
  RaisePublishedError(Instance, Name, "invalid value \"" + std::string(Value) + "\"");
}

TComponent* PublishedReference(const TComponent& Instance, std::string_view Name, std::string_view Value,
                               bool (*IsTarget)(TComponent*)) {
  if (Value.empty()) return nullptr;
  TComponent* owner = Instance.GetOwner();
  TComponent* target = owner ? owner->FindComponent(Value) : nullptr;
  // Without an owner, no non-empty name can be resolved. The target must already exist under its
  // name when the reference is set. IsTarget checks its class here because the caller then uses a
  // static_cast.
  if (!target || !IsTarget(target)) RaisePublishedError(Instance, Name, "component \"" + std::string(Value) + "\" not found");
  return target;
}

const TPublishedTable& ComponentPublished() {
  // Built on the first call; C++ guarantees that a local static is initialized once even with
  // concurrent callers.
  static const TPublishedTable table =
      TPublished<TComponent>()
          .Property("Name", &TComponent::GetName, [](TComponent& C, const std::string& V) { C.SetName(V); })
          .Table();
  return table;
}

}  // namespace voxa
