// Thread-local collection of libxml2/libxslt error reports.
#include "platform/xml/detail/XmlErrors.h"

#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>

namespace voxa {
namespace {

// Collects libxml2 and libxslt error reports in the innermost live capture of the thread. The
// captures form a stack that is linked through previous_ and headed by this pointer. The outermost
// one saves the thread's handlers, installs the hooks and puts the handlers back at its end, while
// nested ones only move the pointer. Captures must therefore end on their own thread, in reverse
// order of creation.
thread_local XmlErrorCapture* current = nullptr;

std::string TrimLineEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

void StructuredHook(void*, xmlErrorPtr error) {
  if (!current || !error) return;
  current->AddError(error->level, error->code, error->line, error->int2, error->message);
}

void GenericHook(void*, const char* format, ...) {
  if (!current) return;
  // A longer report is cut to 2047 characters plus the terminator.
  char buffer[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  current->AddText(buffer);
}

// The thread's handlers before the outermost capture, put back when it ends.
thread_local xmlStructuredErrorFunc savedStructured = nullptr;
thread_local void* savedStructuredContext = nullptr;
thread_local xmlGenericErrorFunc savedGeneric = nullptr;
thread_local void* savedGenericContext = nullptr;

}  // namespace

XmlErrorCapture::XmlErrorCapture() : previous_(current) {
  current = this;
  if (previous_) return;
  savedStructured = xmlStructuredError;
  savedStructuredContext = xmlStructuredErrorContext;
  savedGeneric = xmlGenericError;
  savedGenericContext = xmlGenericErrorContext;
  xmlSetStructuredErrorFunc(nullptr, StructuredHook);
  xmlSetGenericErrorFunc(nullptr, GenericHook);
}

XmlErrorCapture::~XmlErrorCapture() {
  current = previous_;
  if (previous_) return;
  xmlSetStructuredErrorFunc(savedStructuredContext, savedStructured);
  xmlSetGenericErrorFunc(savedGenericContext, savedGeneric);
}

std::string XmlErrorCapture::Messages() const { return TrimLineEnd(messages_); }

std::string XmlErrorCapture::Describe(const std::string& fallback) const {
  if (first_.Valid && !first_.Message.empty()) return first_.Message;
  std::string all = Messages();
  return all.empty() ? fallback : all;
}

void XmlErrorCapture::AddError(int level, int code, int line, int column, const char* message) {
  std::string text = TrimLineEnd(message ? message : "");
  // Generic text can leave a line open, so it is closed first: text "abc" followed by error "x"
  // gives "abc", CR LF, "x", CR LF.
  if (!messages_.empty() && messages_.back() != '\n') messages_ += "\r\n";
  messages_ += text;
  messages_ += "\r\n";
  // Warnings go into the text only, and later errors never replace the first.
  if (first_.Valid || level < XML_ERR_ERROR) return;
  first_ = Error{true, code, line, column, text};
}

// The hook is process-wide, but it writes to the calling thread's capture and drops the text when
// there is none.
void XmlInstallGlobalErrorHooks() { xsltSetGenericErrorFunc(nullptr, GenericHook); }

void XmlErrorCapture::AddText(const char* text) { messages_ += text; }

}  // namespace voxa
