// Name-based dispatch over per-class tables.
#include "platform/Dispatch.h"

#include <algorithm>

namespace voxa {

bool MemberNameLess::operator()(std::string_view a, std::string_view b) const noexcept {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) < lower(y);
  });
}

const DispatchTableBase::Member* DispatchTableBase::Find(std::string_view name) const {
  auto it = members_.find(name);
  return it == members_.end() ? nullptr : &it->second;
}

const Variant& DispatchArg(const DispatchArgs& args, std::size_t i) {
  if (i >= args.size()) throw EOleException("Invalid number of parameters");
  return args[i];
}

Variant TAutoIntfObject::Invoke(std::string_view name, DispatchKind kind, DispatchArgs& args) {
  return SafeCall([&]() -> Variant {
    const DispatchTableBase::Member* m = DispatchMembers().Find(name);
    if (!m) throw EOleException("Unknown name: " + std::string(name));
    const DispatchTableBase::Handler* h = nullptr;
    switch (kind) {
      case DispatchKind::Method: h = m->method ? &m->method : &m->get; break;
      case DispatchKind::PropertyGet: h = m->get ? &m->get : &m->method; break;
      case DispatchKind::PropertyPut: h = &m->put; break;
    }
    if (!*h) throw EOleException("Member not found: " + std::string(name));
    return (*h)(*this, args);
  });
}

bool TAutoIntfObject::HasMember(std::string_view name) const { return DispatchMembers().Find(name) != nullptr; }

const DispatchTableBase& TAutoIntfObject::DispatchMembers() const {
  static const DispatchTableBase empty;
  return empty;
}

}  // namespace voxa
