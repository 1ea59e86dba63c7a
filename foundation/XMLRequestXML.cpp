// The XML form of a request: the part of it that survives without a client (action and flags,
// stacks and lists, the context with its profile, the error state, the waiting time and the
// identification), written as one "Request" element and read back, directly or through a file.
//
// Beside each store's comma text the form lists the names of the entries the server wrote
// ("ProfileServerNames", "ContextServerNames"). A rebuilt request trusts exactly those as server
// values; every other entry, and every entry of a form without the list, comes back as a client
// value, so that a value a client once sent never turns into one that checks rely on. The global
// parameters are written for inspection only, with their secrets masked.
#include <set>

#include "foundation/DateReading.h"
#include "foundation/FileUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/SecretNames.h"
#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "foundation/XMLRequest.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// The names of the entries whose value the server wrote, as comma text.
std::string ServerNames(IXMLContext2& store) {
  TWideStrings names;
  for (int i = 0; i < store.GetCount(); ++i)
    if (store.GetOriginAt(i) == TValueOrigin::Server) names.Add(store.GetName(i));
  return names.GetCommaText();
}

// A store just filled from comma text holds server values only; those the form does not name
// as server-written become client values.
void MarkClientValues(IXMLContext2& store, const std::string& serverNames) {
  TWideStrings list;
  list.SetCommaText(serverNames);
  std::set<std::string> trusted;
  for (int i = 0; i < list.GetCount(); ++i) trusted.insert(UpperCase(list.Get(i)));
  for (int i = 0; i < store.GetCount(); ++i) {
    const std::string name = store.GetName(i);
    if (!trusted.count(UpperCase(name))) store.SetClientValue(name, store.GetValueAt(i));
  }
}

// The global parameters are written for inspection only (nothing reads them back), so their
// secrets are masked.
std::string MaskedCommaText(IXMLContext2& store) {
  TWideStrings list;
  for (int i = 0; i < store.GetCount(); ++i) {
    const std::string name = store.GetName(i);
    list.Add(name + "=" + MaskSecret(name, store.GetValueAt(i)));
  }
  return list.GetCommaText();
}

// StartTime is written in the system's short date and long time format; it is read back with
// that format and the system separators, whatever culture the rebuilt context names.
TDateTime ReadSystemDateTime(const std::string& text) {
  const TFormatSettings& system = FormatSettings();
  return StrToDateTimeByFormat(text, system.ShortDateFormat, std::string(1, system.DateSeparator),
                               std::string(1, system.TimeSeparator), 0);
}

}  // namespace

void TXMLRequest::InternalSaveToXML(const Ref<IXMLCursor>& Cursor) {
  try {
    if (!Cursor) throw Exception("No cursor to save to");
    const Ref<IXMLCursor> node = Cursor->AppendChild("Request", "");
    auto add = [&](const char* name, const std::string& value) { node->AppendChildElement(name, value); };
    add("Action", Action);
    add("Async", Async ? "1" : "0");
    add("CallStack", CallStack.GetCommaText());
    if (const Ref<IXMLContext2> global = Context->GetGlobalParams()) add("GlobalParams", MaskedCommaText(*global));
    if (const Ref<IXMLContext2> profile = Context->GetProfile()) {
      add("Profile", profile->GetCommaText());
      add("ProfileServerNames", ServerNames(*profile));
    }
    add("Context", Context->GetCommaText());
    add("ContextServerNames", ServerNames(*Context));
    add("Cookies", Cookies.GetCommaText());
    add("EntryContext", EntryContext);
    add("ErrorCode", ErrorCode);
    add("HTTPFields", HTTPFields.GetCommaText());
    add("Killed", Killed ? "1" : "0");
    if (LogErrors) add("LogErrors", LogErrors->GetCommaText());
    add("MaxWaitingTime", IntToStr(MaxWaitingTime));
    add("RequestNo", IntToStr(RequestNo));
    add("RemoteHost", RemoteHost);
    add("StartTime", DateTimeToStr(StartTime));
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLRequest.InternalSaveToXML");
  }
}

void TXMLRequest::InternalLoadFromXML(const Ref<IXMLCursor>& Cursor) {
  try {
    if (!Cursor) throw Exception("No cursor to load from");
    auto value = [&](const char* name) { return Cursor->GetValue(name); };
    Action = value("Action");
    Async = StrToIntDef(value("Async"), 0) == 1;
    CallStack.SetCommaText(value("CallStack"));
    Ref<TXMLHashMap> profile = MakeRef<TXMLHashMap>();
    Context->SetProfile(profile);
    profile->SetCommaText(value("Profile"));
    MarkClientValues(*profile, value("ProfileServerNames"));
    Context->SetCommaText(value("Context"));
    MarkClientValues(*Context, value("ContextServerNames"));
    Cookies.SetCommaText(value("Cookies"));
    EntryContext = value("EntryContext");
    ErrorCode = value("ErrorCode");
    HTTPFields.SetCommaText(value("HTTPFields"));
    Killed = StrToIntDef(value("Killed"), 0) == 1;
    if (const std::string errors = value("LogErrors"); !errors.empty()) {
      if (!LogErrors) LogErrors = std::make_unique<TWideStrings>();
      LogErrors->SetCommaText(errors);
    }
    MaxWaitingTime = StrToIntDef(value("MaxWaitingTime"), 2000);
    RemoteHost = value("RemoteHost");
    StartTime = ReadSystemDateTime(value("StartTime"));
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLRequest.InternalLoadFromXML");
  }
}

void TXMLRequest::SaveToXMLFile(const std::string& FileName) {
  const Ref<IXMLCursor> doc = NewXMLCursor();
  InternalSaveToXML(doc);
  WriteXMLToFile(doc->GetRoot()->GetXML(), FileName);
}

void TXMLRequest::LoadFromXMLFile(const std::string& FileName) {
  const Ref<IXMLCursor> doc = NewXMLCursor();
  doc->Load(FileName);
  InternalLoadFromXML(doc);
}

}  // namespace voxa
