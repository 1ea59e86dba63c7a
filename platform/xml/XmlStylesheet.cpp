// Our XSLT layer over libxslt: compiling, transforming and serialising, with the process set-up
// shared with the DOM (safe document loader, security preferences, extension functions).
#include "platform/xml/XmlStylesheet.h"

#include <libexslt/exslt.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>
#include <libxslt/documents.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <mutex>

#include "platform/xml/detail/XmlErrors.h"

namespace voxa {
namespace {

// Compiles a copy of a document into a libxslt stylesheet, applies it to a document or to a single
// copied node, and returns the output as UTF-8. Both public transformations end in Run, which
// builds a context for each call, applies the stylesheet and serialises the result. Compile calls
// XmlInitialize first, because loading and the read checks depend on the process-wide loader and
// preferences set there. Failures are raised as EXmlError, with the text an XmlErrorCapture
// gathered where the engine reported one.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Written once in XmlInitialize and only read afterwards, so neither pointer needs a lock.
xsltDocLoaderFunc defaultLoader = nullptr;
xsltSecurityPrefsPtr securityPrefs = nullptr;

std::mutex readCheckLock;
XslReadCheck readCheck;
// The main stylesheet being compiled on this thread: imports and includes are read before any
// transformation context exists.
thread_local const char* compiling = nullptr;

// A running transformation names its stylesheet through the context; without one, the name set by
// Compile on this thread is used.
std::string MainStylesheet(xsltTransformContextPtr ctxt) {
  if (ctxt && ctxt->style && ctxt->style->doc && ctxt->style->doc->URL)
    return reinterpret_cast<const char*>(ctxt->style->doc->URL);
  return compiling ? compiling : "";
}

// The engine's read check for local files (the network is forbidden outright).
int CheckFileRead(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char* path) {
  // For libxslt 1 permits the read and 0 refuses it; a null path is refused.
  return path && XslReadAllowed(path, MainStylesheet(ctxt)) ? 1 : 0;
}

// Every document the engine loads (imports, includes, document()) is parsed without DTDs,
// external entities or network access, whatever options the engine asks for.
xmlDocPtr SafeLoader(const xmlChar* uri, xmlDictPtr dict, int options, void* ctxt, xsltLoadType type) {
  // Other options pass through: libxslt's usual XSLT_PARSE_OPTIONS comes down to
  // XML_PARSE_NOCDATA, to which the next line adds XML_PARSE_NONET.
  options &= ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID | XML_PARSE_XINCLUDE);
  options |= XML_PARSE_NONET;
  return defaultLoader(uri, dict, options, ctxt, type);
}

// The serialised result converted from the stylesheet's output encoding to UTF-8.
std::string ToUtf8(const xmlChar* bytes, int length, const xmlChar* encoding) {
  std::string raw(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  // Without a declared encoding the serialiser writes UTF-8, so there is nothing to convert.
  if (!encoding || xmlStrcasecmp(encoding, X("UTF-8")) == 0 || xmlStrcasecmp(encoding, X("UTF8")) == 0) return raw;
  xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(reinterpret_cast<const char*>(encoding));
  if (!handler) return raw;
  // The static buffer may refer to raw's bytes instead of copying them, so raw must stay unchanged
  // until the conversion is over.
  xmlBufferPtr in = xmlBufferCreateStatic(const_cast<char*>(raw.data()), raw.size());
  xmlBufferPtr out = xmlBufferCreate();
  const int done = xmlCharEncInFunc(handler, out, in);
  std::string result = done < 0 ? raw : std::string(reinterpret_cast<const char*>(xmlBufferContent(out)),
                                                    static_cast<std::size_t>(xmlBufferLength(out)));
  xmlBufferFree(out);
  xmlBufferFree(in);
  xmlCharEncCloseFunc(handler);
  return result;
}

}  // namespace

void XmlInitialize() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    exsltRegisterAll();
    // Stylesheets written for MSXML build node-sets with msxsl:node-set.
    xsltRegisterExtModuleFunction(X("node-set"), X("urn:schemas-microsoft-com:xslt"), xsltFunctionNodeSet);
    // Must be read before the next line replaces it; in the other order SafeLoader would call
    // itself without end.
    defaultLoader = xsltDocDefaultLoader;
    xsltSetLoaderFunc(SafeLoader);
    securityPrefs = xsltNewSecurityPrefs();
    xsltSetSecurityPrefs(securityPrefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(securityPrefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(securityPrefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(securityPrefs, XSLT_SECPREF_READ_FILE, CheckFileRead);
    xsltSetSecurityPrefs(securityPrefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    // Compilation has no transformation context to carry preferences, so imports and includes are
    // checked against this default.
    xsltSetDefaultSecurityPrefs(securityPrefs);
    XmlInstallGlobalErrorHooks();
  });
}

void SetXslReadCheck(XslReadCheck Check) {
  std::lock_guard lock(readCheckLock);
  readCheck = std::move(Check);
}

bool XslReadAllowed(const std::string& Path, const std::string& Stylesheet) {
  XslReadCheck check;
  {
    std::lock_guard lock(readCheckLock);
    // The check is copied and then called outside the lock, so a slow check blocks nobody and it
    // may itself install another. A replaced check can still be running on another thread after
    // SetXslReadCheck returns, so whatever it refers to must live long enough.
    check = readCheck;
  }
  return check && check(Path, Stylesheet);
}

std::unique_ptr<XmlStylesheet> XmlStylesheet::Compile(const XmlDocument& doc) {
  XmlInitialize();
  XmlErrorCapture errors;
  // The engine takes the document over and rewrites it; it gets a copy.
  xmlDocPtr copy = xmlCopyDoc(doc.Doc(), 1);
  if (!copy) throw EXmlError("Out of memory");
  // Kept in a local string so that the pointer in `compiling` stays valid for the whole parse.
  const std::string url = doc.Doc()->URL ? reinterpret_cast<const char*>(doc.Doc()->URL) : "";
  compiling = url.c_str();
  xsltStylesheetPtr style = xsltParseStylesheetDoc(copy);
  compiling = nullptr;
  if (!style) {
    // Without a stylesheet the copy still belongs to this function. In the next branch the
    // stylesheet owns it, and xsltFreeStylesheet frees both.
    xmlFreeDoc(copy);
    throw EXmlError(errors.Describe("The stylesheet could not be compiled."));
  }
  if (style->errors > 0) {
    xsltFreeStylesheet(style);
    throw EXmlError(errors.Describe("The stylesheet could not be compiled."));
  }
  return std::unique_ptr<XmlStylesheet>(new XmlStylesheet(style));
}

XmlStylesheet::~XmlStylesheet() { xsltFreeStylesheet(style_); }

std::string XmlStylesheet::Transform(xmlDocPtr input) { return Run(input); }

std::string XmlStylesheet::TransformNode(xmlNodePtr node) {
  xmlDocPtr doc = xmlNewDoc(X("1.0"));
  // The copy belongs to the new document but is not yet linked into it, hence the attachment
  // below; the caller's tree is not touched.
  xmlNodePtr copy = xmlDocCopyNode(node, doc, 1);
  if (!copy) {
    xmlFreeDoc(doc);
    throw EXmlError("The node cannot be copied.");
  }
  if (copy->type == XML_ELEMENT_NODE)
    xmlDocSetRootElement(doc, copy);
  else
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), copy);
  // Run never frees the document it is given, so the temporary one is released here on success and
  // on failure.
  try {
    std::string out = Run(doc);
    xmlFreeDoc(doc);
    return out;
  } catch (...) {
    xmlFreeDoc(doc);
    throw;
  }
}

std::string XmlStylesheet::Run(xmlDocPtr input) {
  XmlErrorCapture errors;
  xmlDocPtr source = input;
  xsltTransformContextPtr ctxt = xsltNewTransformContext(style_, source);
  if (!ctxt) throw EXmlError("Out of memory");
  // xsl:strip-space removes text nodes from the source in place; cursors may hold them.
  if (xsltNeedElemSpaceHandling(ctxt)) {
    // This context is bound to the caller's document, so it is dropped and a new one is made for
    // the copy.
    xsltFreeTransformContext(ctxt);
    source = xmlCopyDoc(input, 1);
    ctxt = source ? xsltNewTransformContext(style_, source) : nullptr;
    if (!ctxt) {
      if (source) xmlFreeDoc(source);
      throw EXmlError("Out of memory");
    }
  }
  xsltSetCtxtSecurityPrefs(securityPrefs, ctxt);
  xmlDocPtr result = xsltApplyStylesheetUser(style_, source, nullptr, nullptr, nullptr, ctxt);
  // A result tree can exist although the run failed, for instance after xsl:message with
  // terminate="yes", so the state counts too. It must be read before the context is freed.
  const bool failed = !result || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED;
  xsltFreeTransformContext(ctxt);
  if (source != input) xmlFreeDoc(source);
  if (failed) {
    if (result) xmlFreeDoc(result);
    throw EXmlError(errors.Describe("The transformation failed."));
  }
  xmlChar* bytes = nullptr;
  int length = 0;
  const int saved = xsltSaveResultToString(&bytes, &length, result, style_);
  xmlFreeDoc(result);
  if (saved < 0) throw EXmlError(errors.Describe("The transformation result could not be written."));
  const xmlChar* encoding = nullptr;
  // Looks through the imported stylesheets as well, so an xsl:output encoding declared in an
  // import is found.
  XSLT_GET_IMPORT_PTR(encoding, style_, encoding);
  // An empty result tree leaves bytes null, which becomes an empty string.
  std::string out = bytes ? ToUtf8(bytes, length, encoding) : std::string();
  xmlFree(bytes);
  return out;
}

}  // namespace voxa
