// Test helpers that turn what a call raised into its message, so that a test compares texts.
#pragma once

#include <exception>
#include <string>

#include "platform/Exception.h"

namespace voxa::testing {

/// The message of the exception `call` raised, or "" when it raised none.
template <class Call>
std::string MessageOf(Call&& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

/// The message of the EOleException a script-visible `call` raised: any other class shows as
/// "unexpected class: ..." (the call let an exception escape with its class), none as "no failure".
template <class Call>
std::string FailureOf(Call&& call) {
  try {
    call();
  } catch (const EOleException& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return std::string("unexpected class: ") + e.what();
  }
  return "no failure";
}

}  // namespace voxa::testing
