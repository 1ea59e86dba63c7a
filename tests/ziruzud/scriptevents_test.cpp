// Event definitions: which Events/Event element gives an owner's script or compiled handler.
#include <gtest/gtest.h>

#include "foundation/XMLCursor.h"
#include "ziruzud/ScriptEvents.h"

namespace voxa {
namespace {

// Joins the events into one Gram document. InitEvent therefore meets the definitions in the order
// the string lists them, which the cases with two definitions rely on.
Ref<IXMLCursor> Definition(const std::string& events) {
  Ref<IXMLCursor> cursor = MakeRef<TXMLCursor>();
  cursor->LoadXML("<Gram><Events>" + events + "</Events></Gram>");
  return cursor;
}

// A null script leaves the Script element out altogether, which is a different case from a Script
// holding "0". The method also names the file, so "Plain" gives scripts/Plain.js, a relative path
// that InitEvent must join to the base path.
std::string Event(const std::string& name, const char* script, const std::string& method) {
  std::string xml = "<Event><Name>" + name + "</Name>";
  if (script) xml += std::string("<Script>") + script + "</Script>";
  return xml + "<Language>JScript</Language><Module>M</Module><MethodName>" + method +
         "</MethodName><FileName>scripts/" + method + ".js</FileName><Code>ignored</Code></Event>";
}

TEST(InitEvent, ChoosesTheDefinitionOfTheMode) {
  const struct {
    const char* what;
    std::string events;
    bool scriptMode;
    const char* method;  // "" when no handler
  } cases[] = {
      {"no Script element: a script handler", Event("BeforeZIRUzud", nullptr, "Plain"), true, "Plain"},
      {"no Script element: no compiled handler", Event("BeforeZIRUzud", nullptr, "Plain"), false, ""},
      {"Script 0: found only in module mode", Event("BeforeZIRUzud", "0", "Compiled"), false, "Compiled"},
      {"Script 0: not a script handler", Event("BeforeZIRUzud", "0", "Compiled"), true, ""},
      {"both kinds: script mode takes 1",
       Event("BeforeZIRUzud", "0", "Compiled") + Event("BeforeZIRUzud", "1", "Scripted"), true, "Scripted"},
      {"both kinds: module mode takes 0",
       Event("BeforeZIRUzud", "1", "Scripted") + Event("BeforeZIRUzud", "0", "Compiled"), false, "Compiled"},
      {"the first with 1 counts", Event("BeforeZIRUzud", "1", "First") + Event("BeforeZIRUzud", "1", "Second"), true,
       "First"},
      {"without 1 the first of the name decides",
       Event("BeforeZIRUzud", "0", "Compiled") + Event("BeforeZIRUzud", "x", "Other"), true, ""},
      {"another value than 0 or 1 is a script handler", Event("BeforeZIRUzud", "yes", "Other"), true, "Other"},
      {"another event's definition", Event("AfterZIRUzud", "1", "After"), true, ""},
      {"names compare exactly", Event("beforezirUZUD", "1", "Lower"), true, ""},
  };
  for (const auto& c : cases) {
    // All four fields start out filled, so a case without a handler passes only if InitEvent
    // clears the event instead of leaving it untouched.
    TScriptEvent event{"stale", "stale", "stale", "stale"};
    InitEvent(Definition(c.events), "/app/grams", "BeforeZIRUzud", event, c.scriptMode);
    EXPECT_EQ(event.MethodName, c.method) << c.what;
    if (*c.method) {
      EXPECT_EQ(event, (TScriptEvent{"JScript", "M", c.method, "/app/grams/scripts/" + std::string(c.method) + ".js"}))
          << c.what;
    } else {
      EXPECT_EQ(event, TScriptEvent()) << c.what;
    }
  }
}

TEST(InitEvent, TheEventNameIsOnlyCompared) {
  // Were the name part of an XPath, this one would select every definition.
  TScriptEvent event;
  // Set between double quotes in a condition, this name would read Name="x" or "a"="a", whose
  // second half is true for every Event.
  InitEvent(Definition(Event("BeforeZIRUzud", "1", "Scripted")), "/app", "x\" or \"a\"=\"a", event, true);
  EXPECT_FALSE(event.IsSet());
}

// Without a FileName the base path must not be put in front, or the event would carry "/app/" as
// its script file. The method name alone makes the event set, and the absent Script element still
// counts as a script handler.
TEST(InitEvent, AnEmptyFileNameStaysEmpty) {
  TScriptEvent event;
  InitEvent(Definition("<Event><Name>E</Name><MethodName>Loaded</MethodName></Event>"), "/app", "E", event, true);
  EXPECT_EQ(event, (TScriptEvent{"", "", "Loaded", ""}));
  EXPECT_TRUE(event.IsSet());
}

}  // namespace
}  // namespace voxa
