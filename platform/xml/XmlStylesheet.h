// Our XSLT layer over libxslt (with the EXSLT functions), in place of MSXML 4.0's XSL templates
// and processors. Stylesheets may call msxsl:node-set (urn:schemas-microsoft-com:xslt) like
// exsl:node-set. Transformations run under security preferences that forbid writing files,
// creating folders and any network access, and that let them read local files only where the
// installed read check allows; documents they load never fetch DTDs or entities.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/xml/XmlDocument.h"

struct _xsltStylesheet;
struct _xmlDoc;
struct _xmlNode;

namespace voxa {

/// A compiled stylesheet; one transformation at a time.
class XmlStylesheet {
 public:
  /// Compiles the stylesheet held by `doc` (which stays unchanged); EXmlError with the engine's messages.
  static std::unique_ptr<XmlStylesheet> Compile(const XmlDocument& doc);
  ~XmlStylesheet();
  XmlStylesheet(const XmlStylesheet&) = delete;
  XmlStylesheet& operator=(const XmlStylesheet&) = delete;

  /// Transforms the whole document `input` and returns the serialised result as UTF-8.
  std::string Transform(_xmlDoc* input);
  /// Transforms the subtree of `node` (as the document element of a document of its own).
  std::string TransformNode(_xmlNode* node);

 private:
  explicit XmlStylesheet(_xsltStylesheet* style) : style_(style) {}
  std::string Run(_xmlDoc* input);

  _xsltStylesheet* style_;
};

/// Sets up libxml2 and libxslt for the process (safe loader, security, extension functions); idempotent.
void XmlInitialize();

/// Decides whether a stylesheet may read a local file (xsl:import, xsl:include, document()):
/// Path as the engine resolved it, Stylesheet the main stylesheet's file name (empty for one
/// compiled from text).
using XslReadCheck = std::function<bool(const std::string& Path, const std::string& Stylesheet)>;
/// Installs the check every local read of a stylesheet goes through; without one, every such read is refused.
void SetXslReadCheck(XslReadCheck Check);
/// The installed check's decision; false without a check.
bool XslReadAllowed(const std::string& Path, const std::string& Stylesheet);

}  // namespace voxa
