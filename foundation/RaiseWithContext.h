// The rule by which a routine adds its own context to an exception: the caught exception is
// raised again as a new exception of the same class whose message is the context, CR LF and
// the caught message. Routines catch Exception (the general class) and leave others alone.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/Exception.h"

namespace voxa {

/// Raises a new exception of E's class with the message Where + CR LF + E's message.
[[noreturn]] inline void RaiseWithContext(const Exception& E, std::string_view Where) {
  std::string message;
  message.reserve(Where.size() + 2 + E.Message().size());
  message.append(Where).append("\r\n").append(E.Message());
  E.RaiseWithMessage(std::move(message));
  // RaiseWithMessage always throws; the compiler cannot see that through the virtual call.
  std::terminate();
}

}  // namespace voxa
