// The XML form of a request: the part of it that survives without a client (action and flags,
// stacks and lists, the context with its profile, the error state, the waiting time and the
// identification), written as one "Request" element and read back, directly or through a file.
//
// Beside each store's comma text the form records the origin of every item ("ProfileOrigins",
// "ContextOrigins": one letter per item). A rebuilt request trusts exactly the items marked as
// the server's; every other item, and every item of a form without origins, comes back as a
// client value, so that a value a client once sent never turns into one that checks rely on. A
// name holding "=" is not written (it would read back as another entry). The global parameters
// are written for inspection only, with their secrets masked.
#include "foundation/DateReading.h"
#include "foundation/FileUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/SecretNames.h"
#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"
#include "request/XMLRequest.h"

namespace voxa {

namespace {

// A store's entries as comma text, with their origins beside it: one letter per item written,
// "S" for a value the server wrote, "C" for a client's. A name holding the list's separator
// cannot be written as Name=Value (it would come back as another entry): it is left out.
struct StoreForm {
  std::string CommaText;
  std::string Origins;
};

StoreForm FormOf(TXMLRequest& request, IXMLContext2& store) {
  TWideStrings items;
  StoreForm form;
  for (int i = 0; i < store.GetCount(); ++i) {
    const std::string name = store.GetName(i);
    if (name.find('=') != std::string::npos) {
      if (LogWarningEnabled)
        WriteLog(Logger, &request, 2, "TXMLRequest", "InternalSaveToXML - entry left out, its name holds \"=\": " + name);
      continue;
    }
    items.Add(name + "=" + store.GetValueAt(i));
    form.Origins += store.GetOriginAt(i) == TValueOrigin::Server ? 'S' : 'C';
  }
  form.CommaText = items.GetCommaText();
  return form;
}

// Replaces the store's entries by the form's items; an item the origins do not mark as written
// by the server (every item of a form without origins) comes back as a client value.
void LoadStore(IXMLContext2& store, const std::string& commaText, const std::string& origins) {
  store.Clear();
  TWideStrings items;
  items.SetCommaText(commaText);
  for (int i = 0; i < items.GetCount(); ++i) {
    const std::string name = items.GetName(i), value = items.GetValueFromIndex(i);
    if (static_cast<std::size_t>(i) < origins.size() && origins[static_cast<std::size_t>(i)] == 'S')
      store.SetValue(name, value);
    else
      store.SetClientValue(name, value);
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
      const StoreForm form = FormOf(*this, *profile);
      add("Profile", form.CommaText);
      add("ProfileOrigins", form.Origins);
    }
    const StoreForm context = FormOf(*this, *Context);
    add("Context", context.CommaText);
    add("ContextOrigins", context.Origins);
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
    LoadStore(*profile, value("Profile"), value("ProfileOrigins"));
    LoadStore(*Context, value("Context"), value("ContextOrigins"));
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
