// TCase and TSwitch: reading the tests, comparing them and choosing the branch.

#include "ziruzud/instructions/Branching.h"

#include <exception>

#include "platform/Utf8.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

// Branches on context values: a case runs its children only if all its tests hold, and a switch
// tries its case children until one reports a match. Test names become enum values at preparation,
// so a run only compares strings. The outcome passes through one shared context value, which a
// case clears before testing and sets after its children, and which the switch reads after each
// case.
TCaseTest CaseTestOf(const std::string& Test) {
  static constexpr struct {
    const char* Name;
    TCaseTest Test;
  } kTests[] = {{"EQUAL", tcEqual}, {"NOTEQUAL", tcNotEqual}, {"GREATER", tcGreater},
                {"GREATEROREQUAL", tcGreaterOrEqual}, {"LESS", tcLess}, {"LESSOREQUAL", tcLessOrEqual}};
  const std::string upper = UpperCase(Test);
  for (const auto& item : kTests)
    if (upper == item.Name) return item.Test;
  return tcNever;
}

// Text is the left operand. With tcGreater, Text "10" and Value "9" the result is false, because
// the first characters decide and "1" sorts before "9".
bool CaseTestHolds(TCaseTest Test, const std::string& Text, const std::string& Value) {
  if (Test == tcNever) return false;
  // UTF-8 byte order is code point order, which differs from UTF-16 order above U+D7FF.
  const int order = Utf8ToUtf16(Text).compare(Utf8ToUtf16(Value));
  switch (Test) {
    case tcEqual: return order == 0;
    case tcNotEqual: return order != 0;
    case tcGreater: return order > 0;
    case tcGreaterOrEqual: return order >= 0;
    case tcLess: return order < 0;
    case tcLessOrEqual: return order <= 0;
    case tcNever: break;
  }
  return false;
}

void TCase::PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) {
  try {
    TXMLInstruction::PrepareFromDOMElementImpl(Element);
    tests_.clear();
    for (Ref<IXMLCursor> test = Element->Select("Template/*"); !test->GetEOF(); test->Next())
      tests_.push_back({test->GetName(), test->GetValue("."), CaseTestOf(test->GetValue("@Test"))});
  } catch (const std::exception&) {
    if (Ref<IXMLRequest2> request = XMLRequest()) request->LogError("TCase.PrepareFromDOMElement - Name=" + Name);
    throw;
  }
}

void TCase::DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) {
  try {
    if (!Context) throw Exception("TCase - Name=" + Name + ": no request context");
    Context->SetValue(CaseMatchedName, "0");
    // With no tests the loop ends at once and the children run, so such a case can serve as the
    // default branch when placed last.
    for (const TTest& test : tests_) {
      ++ProcessStats.Fetches;
      if (!CaseTestHolds(test.Test, test.Text, Context->GetValue(test.Name))) return;
    }
    TXMLInstruction::DoProcess(Context, Input, Output);
    // Set only after the children have run, because a Case or Switch among them writes the same
    // context value and could leave "0" in it.
    Context->SetValue(CaseMatchedName, "1");
  } catch (const std::exception&) {
    if (Ref<IXMLRequest2> request = XMLRequest()) request->LogError("TCase.Process - Name=" + Name);
    throw;
  }
}

void TSwitch::PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) {
  try {
    TXMLInstruction::PrepareFromDOMElementImpl(Element);
  } catch (const std::exception&) {
    if (Ref<IXMLRequest2> request = XMLRequest()) request->LogError("TSwitch.PrepareFromDOMElement - Name" + Name);
    throw;
  }
}

void TSwitch::DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) {
  // This comes before the context check, so a switch without children or gram returns quietly even
  // when Context is null.
  if (!Children || !Gram) return;
  if (!Context) throw Exception("TSwitch - Name=" + Name + ": no request context");
  for (int i = 0; i < Children->GetCount(); ++i) {
    ++ProcessStats.Fetches;
    TXMLInstruction& child = Children->GetItem(i);
    if (UpperCase(child.Operation) != "CASE") continue;
    // Clears any earlier "1", so that a match read below can only come from this child's run.
    Context->SetValue(CaseMatchedName, "0");
    Gram->ExecuteXMLInstruction(Ref<IXMLInstruction>(&child), Input, Output);
    if (Context->GetValue(CaseMatchedName) == "1") {
      // The match is used up here, so it does not stay visible to whatever runs after the switch.
      Context->SetValue(CaseMatchedName, "0");
      return;
    }
  }
}

}  // namespace voxa
