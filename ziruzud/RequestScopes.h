// Scopes over a request's traces: a debugger stack item and a call-stack entry that close
// however the scope ends, so a failure never leaves the debugger tree or the call stack open.
// A null request makes either do nothing (callers pass null when the trace is off).
#pragma once

#include <exception>
#include <string>

#include "interfaces/IXMLRequest.h"

namespace voxa {

/// A debugger stack item of the request while the scope lives.
class TDebugFrame {
 public:
  TDebugFrame(IXMLRequest2* Request, const std::string& ClassName, const std::string& Operation,
              const std::string& Name)
      : request_(Request) {
    if (request_) request_->DebugStack(ClassName, Operation, Name, false, false);
  }
  ~TDebugFrame() {
    if (!request_) return;
    try {
      request_->DebugUnstack();
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the debugger never fails a run
    }
  }
  TDebugFrame(const TDebugFrame&) = delete;
  TDebugFrame& operator=(const TDebugFrame&) = delete;

 private:
  IXMLRequest2* request_;
};

/// A call-stack entry of the request while the scope lives.
class TCallStackEntry {
 public:
  TCallStackEntry(IXMLRequest* Request, const std::string& Name) : request_(Request) {
    if (request_) request_->PushCallStack(Name);
  }
  ~TCallStackEntry() {
    if (request_) request_->PopCallStack();
  }
  TCallStackEntry(const TCallStackEntry&) = delete;
  TCallStackEntry& operator=(const TCallStackEntry&) = delete;

 private:
  IXMLRequest* request_;
};

}  // namespace voxa
