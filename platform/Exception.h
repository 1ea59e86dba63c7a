// Exception root of the system and the run-time's own exception classes.
// Every class can re-raise itself with a new message (RaiseWithMessage), which is
// how a routine adds its context to a caught exception without changing its class.
#pragma once

#include <exception>
#include <string>

namespace voxa {

/// Root of every exception the system raises; Message() is UTF-8.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

  /// The Delphi-style class name ("Exception", "EConvertError", ...).
  virtual const char* ClassName() const noexcept { return "Exception"; }
  /// Throws a copy of this exception (same class, same fields) carrying `message`.
  [[noreturn]] virtual void RaiseWithMessage(std::string message) const {
    Exception copy(*this);
    copy.SetMessage(std::move(message));
    throw copy;
  }

 private:
  std::string message_;
};

}  // namespace voxa

/// Declares an exception class `Name` deriving from `Base` with the class-preserving re-raise.
#define VOXA_DECLARE_EXCEPTION(Name, Base)                                    \
  class Name : public Base {                                                  \
   public:                                                                    \
    using Base::Base;                                                         \
    const char* ClassName() const noexcept override { return #Name; }         \
    [[noreturn]] void RaiseWithMessage(std::string message) const override {  \
      Name copy(*this);                                                       \
      copy.SetMessage(std::move(message));                                    \
      throw copy;                                                             \
    }                                                                         \
  }

namespace voxa {

VOXA_DECLARE_EXCEPTION(EStringListError, Exception);
/// An index outside a list of objects ("List index out of bounds (N)").
VOXA_DECLARE_EXCEPTION(EListError, Exception);
VOXA_DECLARE_EXCEPTION(EConvertError, Exception);
VOXA_DECLARE_EXCEPTION(EIntfCastError, Exception);
VOXA_DECLARE_EXCEPTION(EOleException, Exception);
VOXA_DECLARE_EXCEPTION(EAbort, Exception);
VOXA_DECLARE_EXCEPTION(EUser, Exception);
VOXA_DECLARE_EXCEPTION(EConstraint, EUser);
VOXA_DECLARE_EXCEPTION(EVOXAExit, Exception);
/// An index or value outside its range ("Range check error").
VOXA_DECLARE_EXCEPTION(ERangeError, Exception);
/// An object of another class than the one asked for ("Invalid class typecast").
VOXA_DECLARE_EXCEPTION(EInvalidCast, Exception);

/// An operating-system failure; ErrorCode is the errno (or the mapped Windows code).
class EOSError : public Exception {
 public:
  EOSError(std::string message, int errorCode = 0) : Exception(std::move(message)), errorCode_(errorCode) {}
  int ErrorCode() const noexcept { return errorCode_; }
  const char* ClassName() const noexcept override { return "EOSError"; }
  [[noreturn]] void RaiseWithMessage(std::string message) const override {
    EOSError copy(*this);
    copy.SetMessage(std::move(message));
    throw copy;
  }

 private:
  int errorCode_;
};

/// Raises EOSError for errno `code` with the system's text for it ("System Error.  Code: n.\r\n<text>").
[[noreturn]] void RaiseLastOSError(int code);

}  // namespace voxa
