// Name-based dispatch over the tables of script-visible interfaces.
#include "platform/Dispatch.h"

#include <algorithm>
#include <stdexcept>

namespace voxa {

// Keeps script members by name, ignoring ASCII case, each with up to three handlers: method, get
// and put. Tables are filled through Add, also when Include and Union merge them, so a clash shows
// while the table is built. Invoke finds the member, picks the handler for the kind of call and
// runs it on the object.
bool MemberNameLess::operator()(std::string_view a, std::string_view b) const noexcept {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) < lower(y);
  });
}

void DispatchTable::Add(std::string name, Handler Member::*slot, Handler handler) {
  // Indexing creates the member if needed, so a get and a put added under one name share an entry;
  // only a filled slot is refused.
  Handler& target = members_[name].*slot;
  if (target) throw std::logic_error("Dispatch member declared twice: " + name);
  target = std::move(handler);
}

DispatchTable& DispatchTable::Include(const DispatchTable& other) {
  for (const auto& [name, member] : other.members_)
    for (Handler Member::*slot : {&Member::method, &Member::get, &Member::put})
      if (member.*slot) Add(name, slot, member.*slot);
  return *this;
}

DispatchTable DispatchTable::Union(std::initializer_list<const DispatchTable*> tables) {
  DispatchTable table;
  for (const DispatchTable* t : tables) table.Include(*t);
  return table;
}

const DispatchTable::Member* DispatchTable::Find(std::string_view name) const {
  auto it = members_.find(name);
  return it == members_.end() ? nullptr : &it->second;
}

std::vector<std::string> DispatchTable::Names() const {
  std::vector<std::string> names;
  names.reserve(members_.size());
  for (const auto& entry : members_) names.push_back(entry.first);
  return names;
}

Variant DispatchTable::Invoke(IDispatch& self, std::string_view name, DispatchKind kind, DispatchArgs& args) const {
  const Member* m = Find(name);
  if (!m) throw EOleException("Unknown name: " + std::string(name));
  const Handler* h = nullptr;
  switch (kind) {
    // A method call falls back to the getter and a property read to the method, but a put has no
    // substitute.
    case DispatchKind::Method: h = m->method ? &m->method : &m->get; break;
    case DispatchKind::PropertyGet: h = m->get ? &m->get : &m->method; break;
    case DispatchKind::PropertyPut: h = &m->put; break;
  }
  // h may point to an empty handler, for example when a write-only property is read, and that is
  // caught here.
  if (!*h) throw EOleException("Member not found: " + std::string(name));
  return (*h)(self, args);
}

}  // namespace voxa
