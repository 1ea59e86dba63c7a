// The rule of script-visible members, written once per member in the interface that declares it:
// VOXA_SCRIPT_MEMBER declares a public non-virtual member that runs the rule (SafeCall) around a
// protected pure virtual `<Name>Impl`, which implementations override. Direct callers and the
// dispatch table both go through the public member, so no implementation repeats the rule.
#pragma once

#include <utility>

#include "platform/Exception.h"

namespace voxa {

/// Runs `f`; an exception leaving it becomes EOleException carrying the message only. The one
/// place of the rule: VOXA_SCRIPT_MEMBER and the dispatch table call it, nothing else needs to.
template <class F>
decltype(auto) SafeCall(F&& f) {
  try {
    return f();
  } catch (const EOleException&) {
    throw;
  } catch (const std::exception& e) {
    throw EOleException(e.what());
  }
}

}  // namespace voxa

// VOXA_PP_FOR_EACH(m, (a, b), (c, d)) expands to m(a, b), m(c, d): up to 16 pairs.
#define VOXA_PP_PARENS ()
#define VOXA_PP_EXPAND(...) VOXA_PP_EXPAND1(VOXA_PP_EXPAND1(VOXA_PP_EXPAND1(VOXA_PP_EXPAND1(__VA_ARGS__))))
#define VOXA_PP_EXPAND1(...) VOXA_PP_EXPAND0(VOXA_PP_EXPAND0(VOXA_PP_EXPAND0(VOXA_PP_EXPAND0(__VA_ARGS__))))
#define VOXA_PP_EXPAND0(...) __VA_ARGS__
#define VOXA_PP_FOR_EACH(m, ...) __VA_OPT__(VOXA_PP_EXPAND(VOXA_PP_FOR_EACH_STEP(m, __VA_ARGS__)))
#define VOXA_PP_FOR_EACH_STEP(m, pair, ...) m pair __VA_OPT__(, VOXA_PP_FOR_EACH_AGAIN VOXA_PP_PARENS(m, __VA_ARGS__))
#define VOXA_PP_FOR_EACH_AGAIN() VOXA_PP_FOR_EACH_STEP
#define VOXA_PP_PARAM(Type, Name) Type Name
#define VOXA_PP_FORWARD(Type, Name) std::forward<Type>(Name)

/// Declares a script-visible member in the public part of an interface:
///   VOXA_SCRIPT_MEMBER(std::string, GetValue, (const std::string&, Name));
/// gives the public `std::string GetValue(const std::string& Name)`, which applies the rule, and
/// the protected `virtual std::string GetValueImpl(const std::string& Name) = 0` to override.
/// Parameters are (type, name) pairs; a type holding a comma needs an alias.
#define VOXA_SCRIPT_MEMBER(Result, Name, ...)                                                       \
 public:                                                                                            \
  Result Name(VOXA_PP_FOR_EACH(VOXA_PP_PARAM, __VA_ARGS__)) {                                      \
    return ::voxa::SafeCall(                                                                        \
        [&]() -> Result { return this->Name##Impl(VOXA_PP_FOR_EACH(VOXA_PP_FORWARD, __VA_ARGS__)); }); \
  }                                                                                                 \
                                                                                                    \
 protected:                                                                                         \
  virtual Result Name##Impl(VOXA_PP_FOR_EACH(VOXA_PP_PARAM, __VA_ARGS__)) = 0;                      \
                                                                                                    \
 public:                                                                                            \
  static_assert(true, "")
