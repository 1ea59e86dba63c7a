// TCase (element Case) and TSwitch (element Switch): branching on request-context values.
// A Case runs its children when every test of its Template holds; each test element compares
// its text (on the left) with the context value named by the element, as its attribute Test
// says. A Switch runs its Case children in order until one matches. Both report through the
// context value CaseMatched ("1" after a Case that matched, else "0").
#pragma once

#include <string>
#include <vector>

#include "ziruzud/XMLInstruction.h"

namespace voxa {

/// The context value through which a Case tells whether it matched.
inline constexpr const char* CaseMatchedName = "CaseMatched";

/// The comparisons of a Case test; tcNever for a missing or unknown Test.
enum TCaseTest { tcNever, tcEqual, tcNotEqual, tcGreater, tcGreaterOrEqual, tcLess, tcLessOrEqual };

/// The comparison named by Test (upper-cased; "EQUAL", "NOTEQUAL", ...), else tcNever.
TCaseTest CaseTestOf(const std::string& Test);
/// Whether Test holds for the gram's Text and the context's Value, compared as UTF-16 code
/// units (case counts, numbers compare as text).
bool CaseTestHolds(TCaseTest Test, const std::string& Text, const std::string& Value);

class TCase : public TXMLInstruction {
 public:
  static constexpr const char* ClassName = "TCase";
  TCase() : TXMLInstruction(ClassName) {}

 protected:
  void PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) override;
  void DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) override;

 private:
  struct TTest {
    std::string Name;  // the context value
    std::string Text;  // the value it is compared with
    TCaseTest Test = tcNever;
  };
  // The Template's child elements, in document order.
  std::vector<TTest> tests_;
};

class TSwitch : public TXMLInstruction {
 public:
  static constexpr const char* ClassName = "TSwitch";
  TSwitch() : TXMLInstruction(ClassName) {}

 protected:
  void PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) override;
  /// Runs the Case children through the gram until one matches; other children never run.
  void DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) override;
};

}  // namespace voxa
