// Collects the error reports of libxml2 and libxslt on the current thread while a capture is
// alive, instead of letting the libraries print them to standard error. Captures nest.
#pragma once

#include <string>

namespace voxa {

class XmlErrorCapture {
 public:
  /// The first error (not warning) reported during the capture.
  struct Error {
    bool Valid = false;
    int Code = 0;
    int Line = 0;
    int Column = 0;
    std::string Message;
  };

  XmlErrorCapture();
  ~XmlErrorCapture();
  XmlErrorCapture(const XmlErrorCapture&) = delete;
  XmlErrorCapture& operator=(const XmlErrorCapture&) = delete;

  /// Every message reported so far, in order, joined by CR LF.
  std::string Messages() const;
  const Error& First() const { return first_; }
  /// The first error's message, else all messages, else `fallback`.
  std::string Describe(const std::string& fallback) const;

  /// Called by the library hooks.
  void AddError(int level, int code, int line, int column, const char* message);
  void AddText(const char* text);

 private:
  XmlErrorCapture* previous_;
  std::string messages_;
  Error first_;
};

/// Routes libxslt's process-wide error output to the captures (called once at start).
void XmlInstallGlobalErrorHooks();

}  // namespace voxa
