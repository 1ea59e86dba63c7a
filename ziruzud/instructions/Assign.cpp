// TAssign: the fields read at preparation, the sources and destinations of a run.

#include "ziruzud/instructions/Assign.h"

#include <exception>
#include <utility>

#include "foundation/WideStrings.h"
#include "foundation/XMLCursor.h"
#include "interfaces/IXMLApplication.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Moves values between documents, request stores and the context, as directed by a list of
// prepared fields. Preparation turns the source and destination texts into enum values through
// keyword tables, so a run only has to switch on them. For each field a run evaluates the skip
// rule, reads the value, falls back to the field's template and writes, in that order, so a later
// field can read what an earlier one wrote. A document source travels beside its text in a
// separate cursor, and the two document destinations use that cursor instead of the text.
template <class T>
struct TKeyword {
  const char* Name;
  T Value;
};

// Only Text is upper-cased, so the table names must be in upper case or they can never match. For
// example "input" finds INPUT, while an empty or unknown text gives Default.
template <class T, std::size_t N>
T KeywordOf(const std::string& Text, const TKeyword<T> (&Table)[N], T Default) {
  const std::string upper = UpperCase(Text);
  for (const auto& item : Table)
    if (upper == item.Name) return item.Value;
  return Default;
}

constexpr TKeyword<TAssignSource> kSources[] = {
    {"INPUT", asInput},     {"OUTPUT", asOutput},   {"COOKIES", asCookies},   {"INITPARAMS", asInitParams},
    {"GLOBALPARAMS", asGlobalParams}, {"PROFILE", asProfile}, {"SESSION", asSession}, {"TEMPLATE", asTemplate},
    {"XMLCURSOR", asXMLCursor}};

constexpr TKeyword<TAssignDestination> kDestinations[] = {
    {"INPUT", adInput},     {"PARENTOUTPUT", adParentOutput}, {"CONTEXT", adContext}, {"COOKIES", adCookies},
    {"PROFILE", adProfile}, {"SESSION", adSession},           {"XMLCURSOR", adXMLCursor}, {"OUTPUTXML", adOutputXML}};

// A missing parameter store reads as empty, which lets DoProcess fall back to the field's
// template.
std::string ValueOf(const Ref<IXMLContext>& Store, const std::string& Name) {
  return Store ? Store->GetValue(Name) : std::string();
}

}  // namespace

TAssignSource AssignSourceOf(const std::string& Source) { return KeywordOf(Source, kSources, asContext); }

TAssignDestination AssignDestinationOf(const std::string& Destination) {
  return KeywordOf(Destination, kDestinations, adOutput);
}

void TAssign::PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) {
  try {
    TXMLInstruction::PrepareFromDOMElementImpl(Element);
    SkipContainer = Element->GetValue("SkipContainer") == "1";
    // Clearing first makes a repeated preparation replace the list instead of adding to it.
    fields_.clear();
    TWideStrings macros;  // given so that the trees read their placeholders at each run
    for (Ref<IXMLCursor> field = Element->Select("Fields/Field"); !field->GetEOF(); field->Next()) {
      TField item;
      item.Name = field->GetValue("Name");
      item.SourceField = field->GetValue("SourceField");
      // SourceField is needed only to rename: Name "id" alone reads and writes "id", while
      // SourceField "key" with Name "id" reads "key" and writes "id".
      if (item.SourceField.empty()) item.SourceField = item.Name;
      item.Value = field->GetValue("Value");
      item.Source = AssignSourceOf(field->GetValue("Source"));
      item.Destination = AssignDestinationOf(field->GetValue("Destination"));
      item.Skip = ParseProperty(field->GetValue("Skip"), &macros);
      // The item has to be moved, because its Skip is held by a unique_ptr and cannot be copied.
      fields_.push_back(std::move(item));
    }
  } catch (const std::exception&) {
    if (Ref<IXMLRequest2> request = XMLRequest()) request->LogError("TAssign.PrepareFromDOMElement - Name=" + Name);
    throw;
  }
}

// Absent sources are treated in two ways: without an input or output document the read falls
// through to the context, while an absent request, application or store gives an empty value.
// Context is used unchecked here, as DoProcess has already refused a null one.
std::string TAssign::ReadValue(const TField& Field, const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input,
                               const Ref<IXMLCursor>& Output, const Ref<IXMLRequest2>& Request,
                               Ref<IXMLCursor>& Held) {
  const std::string& name = Field.SourceField;
  switch (Field.Source) {
    case asInput:
      if (Input) return Input->GetValue(name);
      break;
    case asOutput:
      if (Output) return Output->GetValue(name);
      break;
    case asCookies: return Request ? Request->GetCookie(name) : std::string();
    case asInitParams: {
      IXMLApplication2* application = XMLApplication();
      return application ? ValueOf(application->GetInitParams(), name) : std::string();
    }
    case asGlobalParams: {
      IXMLApplication2* application = XMLApplication();
      return application ? ValueOf(application->GetGlobalParams(), name) : std::string();
    }
    case asProfile: {
      const Ref<IXMLCursor> profile = Request ? Request->GetDocument() : nullptr;
      return profile ? profile->GetValue(name) : std::string();
    }
    case asSession: {
      const Ref<IXMLCursor> session = Request ? Request->GetRequestSession() : nullptr;
      return session ? session->GetValue(name) : std::string();
    }
    // The template itself is the source here, so SourceField plays no part.
    case asTemplate: return ExpandWithApplication(Field.Value, Context);
    case asXMLCursor:
      // No document under that name reads as an empty value.
      Held = Context->GetCursor(name);
      // Held keeps the document for WriteValue, and the XML text returned serves the destinations
      // that take a string.
      return Held ? Held->GetXML() : std::string();
    case asContext: break;
  }
  return Context->GetValue(name);
}

// A missing input or parent output sends the value to the fallback at the end, whereas a missing
// request or profile drops it. Held is set only for a field whose source is XMLCURSOR.
void TAssign::WriteValue(const TField& Field, const std::string& Value, const Ref<IXMLCursor>& Held,
                         const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output,
                         const Ref<IXMLCursor>& Element, const Ref<IXMLRequest2>& Request) {
  const std::string& name = Field.Name;
  switch (Field.Destination) {
    case adInput:
      if (!Input) break;
      Input->SetValue(name, Value);
      return;
    case adParentOutput:
      if (!Output) break;
      Output->SetValue(name, Value);
      return;
    case adContext: Context->SetValue(name, Value); return;
    case adCookies:
      if (Request) Request->SetPermanentCookie(name, Value);
      return;
    case adProfile:
      if (const Ref<IXMLCursor> profile = Request ? Request->GetDocument() : nullptr) profile->SetValue(name, Value);
      return;
    case adSession: {
      if (!Request) return;
      Ref<IXMLCursor> session = Request->GetRequestSession();
      // The first write creates the session document. It is given a root element and handed to the
      // request before the value is set, so later fields find the same document.
      if (!session) {
        session = MakeRef<TXMLCursor>();
        session->LoadXML("<VOXA_RequestSession/>");
        Request->SetRequestSession(session);
      }
      session->SetValue(name, Value);
      return;
    }
    case adXMLCursor:
      // Only a document can be stored here; with any other source Held is null and the text in
      // Value is dropped.
      if (Held) Context->SetCursor(name, Held);
      return;
    case adOutputXML:
      if (!Element) break;
      if (Held) Element->AppendXMLCursor(Held);
      return;
    case adOutput: break;
  }
  // Element is null only when the run has no output document, and the context then takes the
  // value.
  if (Element)
    Element->SetValue(name, Value);
  else
    Context->SetValue(name, Value);
}

void TAssign::DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) {
  if (!Context) throw Exception("TAssign - Name=" + Name + ": no request context");
  // The new element is appended before any field is looked at, so it exists even if every field is
  // skipped.
  const Ref<IXMLCursor> element = !Output ? nullptr : SkipContainer ? Output : Output->AppendChild(Name, "");
  const Ref<IXMLRequest2> request = XMLRequest();
  for (const TField& field : fields_) {
    // A null Skip means the field has no condition. The rule is evaluated at the field's own turn,
    // after the earlier fields have been written, and a skipped field is not counted in Fetches.
    if (field.Skip && EvaluateRule(request, *field.Skip, Output, Input, "Skip")) continue;
    ++ProcessStats.Fetches;
    // Declared inside the loop so that a document read for one field cannot reach the next.
    Ref<IXMLCursor> held;
    std::string value = ReadValue(field, Context, Input, Output, request, held);
    // An empty cookie with Value "en" therefore writes "en". The template replaces only the text:
    // a document destination still depends on held.
    if (value.empty() && !field.Value.empty()) value = ExpandWithApplication(field.Value, Context);
    WriteValue(field, value, held, Context, Input, Output, element, request);
  }
  TXMLInstruction::DoProcess(Context, Input, element);
}

}  // namespace voxa
