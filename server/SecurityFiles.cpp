// The security file (users and groups) and the by-pass file: where the host finds them, their
// loading and reloading, the copy-on-write change and the save of the security document.
#include <utility>

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "foundation/XSLProc.h"
#include "platform/rtl/SysUtils.h"
#include "server/XMLApplication.h"

namespace voxa {

namespace {

// Group ID to the field name that marks membership (FieldName, else Name).
Ref<IXMLContext> BuildGroupsMap(const Ref<IXMLCursor>& Document) {
  Ref<IXMLContext> groups = MakeRef<TXMLHashMap>();
  for (Ref<IXMLCursor> group = Document->Select("Groups/Group"); !group->GetEOF(); group->Next()) {
    std::string field = group->GetValue("FieldName");
    // A group with ID 7, Name "Editors" and no FieldName gives 7 -> "Editors".
    if (field.empty()) field = group->GetValue("Name");
    groups->SetValue(group->GetValue("ID"), field);
  }
  return groups;
}

// Whether the comma list List holds Value as one of its entries.
bool ListHolds(const std::string& List, const std::string& Value) {
  std::size_t start = 0;
  while (start <= List.size()) {
    const std::size_t comma = List.find(',', start);
    const std::size_t end = comma == std::string::npos ? List.size() : comma;
    if (List.compare(start, end - start, Value) == 0) return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

TByPassEntries LoadByPassFile(const std::string& FileName) {
  const Ref<IXMLCursor> document = NewXMLCursor();
  document->Load(FileName);
  TByPassEntries entries{MakeRef<TXMLHashMap>(), MakeRef<TXMLHashMap>()};
  for (Ref<IXMLCursor> action = document->Select("Actions/Action"); !action->GetEOF(); action->Next()) {
    std::string name = action->GetValue("Name");
    if (name.empty()) name = action->GetValue("text()");
    // Upper case here matches the lookup in TByPassEntries::Allow, which converts the requested
    // action the same way.
    name = WideUpperCase(Trim(name));
    // Enters the action with an empty list before its IPs are added. An action without IP elements
    // keeps that empty list, which Allow reads as open to every client. A repeated action name
    // starts over, so its last element decides.
    TXMLApplication::AddToParamList(*entries.Actions, name, "", true);
    for (Ref<IXMLCursor> ip = action->Select("IP"); !ip->GetEOF(); ip->Next())
      TXMLApplication::AddToParamList(*entries.Actions, name, Trim(ip->GetValue(".")), false);
  }
  for (Ref<IXMLCursor> ip = document->Select("IPs/IP"); !ip->GetEOF(); ip->Next())
    TXMLApplication::AddToParamList(*entries.Addresses, ip->GetValue("."), "", true);
  return entries;
}

}  // namespace

bool TByPassEntries::Allow(const std::string& Action, const std::string& Address, const std::string& Host) const {
  // Default-constructed entries, as CheckByPassFile returns when no file is set, allow nothing.
  if (!Actions || !Addresses) return false;
  const auto listed = [&](const std::string& Value) { return !Value.empty() && Addresses->IndexOf(Value) >= 0; };
  // A client listed under IPs passes for every action, even an empty or unknown one.
  if (listed(Address) || listed(Host)) return true;
  const int at = Action.empty() ? -1 : Actions->IndexOf(WideUpperCase(Action));
  if (at < 0) return false;
  const std::string allowed = Actions->GetValueAt(at);
  return allowed.empty() || (!Address.empty() && ListHolds(allowed, Address)) ||
         (!Host.empty() && ListHolds(allowed, Host));
}

void TXMLApplication::ReadSecuritySettings() {
  // A blank setting stays blank instead of being expanded against RootDir, because the check and
  // save methods take an empty name to mean that no file is configured.
  const auto fileName = [this](const char* Setting) {
    const std::string name = InitParams->GetServerValue(Setting);
    return name.empty() ? std::string() : ExpandPath(name, RootDir);
  };
  SecurityFileName = fileName("VOXA_SecurityFile");
  ByPassFileName = fileName("VOXA_ByPassFile");
}

// Builds a comma list without duplicates: adding "a", "b" and "a" again under one name leaves
// "a,b". Reset empties the list first, and an empty Value adds nothing, so Reset with an empty
// Value just enters the name.
void TXMLApplication::AddToParamList(IXMLContext& List, const std::string& Name, const std::string& Value, bool Reset) {
  const std::string name = Trim(Name);
  if (name.empty()) return;
  if (Reset) List.SetValue(name, "");
  if (Value.empty()) return;
  const std::string current = List.GetValue(name);
  if (current.empty())
    List.SetValue(name, Value);
  else if (!ListHolds(current, Value))
    List.SetValue(name, current + "," + Value);
}

// ---- the security file ----

void TXMLApplication::CheckSecurityFile() {
  if (SecurityFileName.empty()) return;
  try {
    std::int64_t loadedTime = 0;
    {
      std::lock_guard guard(SecurityLock);
      // With age checks off, a loaded document is kept without looking at the disk.
      if (SecurityDoc && !CheckFileAge.load(std::memory_order_relaxed)) return;
      loadedTime = SecurityDoc ? SecurityFileTime : 0;
    }
    // The file time is read outside the lock, so requests that find the file unchanged do not hold
    // up others during disk access. A loadedTime of 0 means nothing is loaded yet and goes
    // straight on to the load.
    if (loadedTime != 0 && GetFileWriteTime(SecurityFileName) == loadedTime) return;
    std::lock_guard guard(SecurityLock);
    // Tested again: another request may have loaded it meanwhile.
    const std::int64_t fileTime = GetFileWriteTime(SecurityFileName);
    if (SecurityDoc && fileTime == SecurityFileTime) return;
    const Ref<IXMLCursor> document = NewXMLCursor();
    document->Load(SecurityFileName);
    // Published only once it is completely loaded.
    GroupsMap = BuildGroupsMap(document);
    SecurityDoc = document;
    // This time was read before the load, so a write that lands during the load shows a different
    // time at the next check and is picked up then.
    SecurityFileTime = fileTime;
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLApplication.CheckSecurityFile");
  }
}

TSecuritySnapshot TXMLApplication::SecuritySnapshot() {
  // Both references are taken under one lock, so the map always belongs to the document. Later
  // changes replace the published pair, and a snapshot keeps the one it took. Nothing is loaded
  // here: both are null until CheckSecurityFile has succeeded.
  std::lock_guard guard(SecurityLock);
  return {SecurityDoc, GroupsMap};
}

void TXMLApplication::ChangeSecurityDoc(const std::function<void(const Ref<IXMLCursor>& Document)>& Change) {
  try {
    // Called before the guard below because it takes SecurityLock itself.
    CheckSecurityFile();
    std::lock_guard guard(SecurityLock);
    if (!SecurityDoc) throw Exception("No security document");
    const Ref<IXMLCursor> copy = NewXMLCursor();
    // Copied through its XML text, so snapshots already handed out do not see the change.
    copy->LoadXML(SecurityDoc->GetXML());
    // Runs with SecurityLock held. If it throws, the copy is dropped and the published document
    // and map stay as they were.
    Change(copy);
    GroupsMap = BuildGroupsMap(copy);
    // The change is in memory only until SaveSecurityFile writes it. SecurityFileTime is left
    // alone, so an unchanged file does not cause a reload over it.
    SecurityDoc = copy;
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLApplication.ChangeSecurityDoc");
  }
}

void TXMLApplication::SaveSecurityFile() {
  try {
    std::lock_guard guard(SecurityLock);
    if (SecurityFileName.empty() || !SecurityDoc) return;
    SecurityDoc->Save(SecurityFileName);
    // Takes over the time of the file just written; otherwise the next check would see it as
    // changed and load it again.
    SecurityFileTime = GetFileWriteTime(SecurityFileName);
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLApplication.SaveSecurityFile");
  }
}

// ---- the by-pass file ----

TByPassEntries TXMLApplication::CheckByPassFile() {
  if (ByPassFileName.empty()) return {};
  try {
    return ByPassMap.Refresh(ByPassFileName, LoadByPassFile).Document;
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLApplication.CheckByPassFile");
  }
}

}  // namespace voxa
