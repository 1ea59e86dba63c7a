// The XML document cursor and the XSL processor side by side with libxml2 and libxslt used
// directly, on one generated 5 MB document: parse + 1,000 XPath selections, and one transform.
// Prints the ratio of each pair (ours / raw library) after the runs.
#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "foundation/XMLCursor.h"
#include "foundation/XSLProc.h"

namespace {

using namespace voxa;

// Times two pairs of benchmarks, each pair doing the same job through the project's wrapper and
// through direct library calls. Document supplies one cached input to all four, Query yields the
// same sequence of paths to both selection loops, and kStylesheet serves both transforms.
// RatioReporter collects the times by function name while the benchmarks run, and main then looks
// the pairs up by those names. Main also touches Document and InvoiceCount before the runs, so
// that building the input falls outside the timings.
constexpr int kSelections = 1000;

// About 5 MB of invoices, each with a customer and a few lines.
const std::string& Document() {
  // Built by the first call and shared afterwards. The loop checks the size only between invoices,
  // so the text ends a little over 5,000,000 bytes and always with a complete invoice.
  static const std::string doc = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Invoices xmlns:d=\"urn:dealer\">\n";
    for (int i = 0; s.size() < 5'000'000; ++i) {
      const std::string n = std::to_string(i);
      s += "  <Invoice no=\"F-" + n + "\" date=\"2026-03-" + std::to_string(1 + i % 28) + "\" workshop=\"" +
           (i % 3 ? "M" : "B") + "\">\n    <d:Customer id=\"C" + std::to_string(i % 997) + "\">Customer " + n +
           "</d:Customer>\n";
      // Prices run from 10.5 to 99.5. Invoice 1 gets (7 + l) % 90 + 10, that is 17.5, 18.5 and
      // 19.5.
      for (int l = 0; l < 3; ++l)
        s += "    <Line qty=\"" + std::to_string(1 + l) + "\" price=\"" + std::to_string(10 + (i * 7 + l) % 90) +
             ".5\">Part " + std::to_string(l) + "</Line>\n";
      s += "  </Invoice>\n";
    }
    return s + "</Invoices>\n";
  }();
  return doc;
}

int InvoiceCount() {
  static const int count = [] {
    int n = 0;
    // The space in the pattern keeps the root element <Invoices out of the count, and a closing
    // tag does not match because of its slash. The ++p moves past the match just found; without
    // it, find would return the same place forever.
    for (std::size_t p = 0; (p = Document().find("<Invoice ", p)) != std::string::npos; ++p) ++n;
    return n;
  }();
  return count;
}

// The i-th query: an invoice's customer or line price by position, spread over the document
// (a search by attribute value would scan the whole document and hide the parse).
std::string Query(int i) {
  // XPath positions start at 1, hence the added 1 after the modulo. Query 0 reads the second
  // line's price of invoice 1, query 1 the customer of invoice 7,920. The largest product, 999 *
  // 7919, fits easily in an int.
  const std::string invoice = "Invoice[" + std::to_string(1 + (i * 7919) % InvoiceCount()) + "]";
  return i % 2 ? invoice + "/d:Customer" : invoice + "/Line[2]/@price";
}

// Makes one table row per invoice. Invoice 1 becomes a row of class M with F-1, Customer 1 and
// 55.50, the sum of its three prices. The prefix d must be bound to the same URI as in Document,
// or d:Customer would select nothing.
const char* kStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" xmlns:d=\"urn:dealer\">"
    "<xsl:output method=\"html\" encoding=\"UTF-8\"/>"
    "<xsl:template match=\"/\"><html><body><table><xsl:apply-templates select=\"Invoices/Invoice\"/></table></body></html>"
    "</xsl:template>"
    "<xsl:template match=\"Invoice\"><tr class=\"{@workshop}\"><td><xsl:value-of select=\"@no\"/></td>"
    "<td><xsl:value-of select=\"d:Customer\"/></td><td><xsl:value-of select=\"format-number(sum(Line/@price), '0.00')\"/>"
    "</td></tr></xsl:template></xsl:stylesheet>";

void CursorParseAndSelect(benchmark::State& state) {
  for (auto _ : state) {
    // A new cursor in each iteration keeps the parse inside the timing, as the raw side also reads
    // the document anew each time.
    Ref<IXMLCursor> c = NewXMLCursor();
    c->LoadXML(Document());
    std::size_t total = 0;
    for (int i = 0; i < kSelections; ++i) total += c->GetValue(Query(i)).size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(CursorParseAndSelect)->Unit(benchmark::kMillisecond);

void RawParseAndSelect(benchmark::State& state) {
  for (auto _ : state) {
    const std::string& text = Document();
    // XML_PARSE_NOBLANKS leaves out the whitespace between elements, so the tree holds no text
    // nodes for the indentation.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
    // XPath does not pick up prefixes declared in the document; without this registration the
    // d:Customer queries would fail to evaluate.
    xmlXPathRegisterNs(ctxt, reinterpret_cast<const xmlChar*>("d"), reinterpret_cast<const xmlChar*>("urn:dealer"));
    // The queries begin with Invoice[...] and are relative, so they have to start from the root
    // element that holds the invoices.
    ctxt->node = xmlDocGetRootElement(doc);
    std::size_t total = 0;
    for (int i = 0; i < kSelections; ++i) {
      xmlXPathObjectPtr obj = xmlXPathEval(reinterpret_cast<const xmlChar*>(Query(i).c_str()), ctxt);
      // A failed evaluation gives a null object and a path without a match an empty node set;
      // neither adds to the total.
      if (obj && obj->nodesetval && obj->nodesetval->nodeNr > 0) {
        // Returns a newly allocated copy, for an attribute its value, which has to be released
        // with xmlFree.
        xmlChar* content = xmlNodeGetContent(obj->nodesetval->nodeTab[0]);
        total += std::string(reinterpret_cast<const char*>(content)).size();
        xmlFree(content);
      }
      xmlXPathFreeObject(obj);
    }
    benchmark::DoNotOptimize(total);
    // The context refers to the document, so it goes first.
    xmlXPathFreeContext(ctxt);
    xmlFreeDoc(doc);
  }
}
BENCHMARK(RawParseAndSelect)->Unit(benchmark::kMillisecond);

void ProcTransform(benchmark::State& state) {
  // The document and the stylesheet are loaded once, outside the loop, so only Process is timed;
  // RawTransform prepares its side in the same way.
  Ref<IXMLCursor> c = NewXMLCursor();
  c->LoadXML(Document());
  Ref<IXSLProc> proc = NewXSLProc();
  proc->LoadXML(kStylesheet);
  for (auto _ : state) benchmark::DoNotOptimize(proc->Process(c).size());
}
BENCHMARK(ProcTransform)->Unit(benchmark::kMillisecond);

void RawTransform(benchmark::State& state) {
  const std::string& text = Document();
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  xmlDocPtr styleDoc = xmlReadMemory(kStylesheet, static_cast<int>(std::string(kStylesheet).size()), nullptr, "UTF-8", 0);
  // On success the stylesheet takes over styleDoc, and xsltFreeStylesheet releases both. That is
  // why only doc is freed separately at the end.
  xsltStylesheetPtr style = xsltParseStylesheetDoc(styleDoc);
  for (auto _ : state) {
    xmlDocPtr result = xsltApplyStylesheet(style, doc, nullptr);
    xmlChar* out = nullptr;
    int length = 0;
    // Serializes by the stylesheet's own xsl:output, here HTML, into a buffer that the caller must
    // free.
    xsltSaveResultToString(&out, &length, result, style);
    std::string s(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
    benchmark::DoNotOptimize(s.size());
    xmlFree(out);
    xmlFreeDoc(result);
  }
  xsltFreeStylesheet(style);
  xmlFreeDoc(doc);
}
BENCHMARK(RawTransform)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of every run so the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions the mean is kept; a single run keeps its own time.
    for (const Run& run : runs) {
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      // The key is the function name without any suffix for repetitions, so it equals the names
      // listed in main. Single runs overwrite one another until a mean arrives; from then on the
      // means set keeps them from replacing it.
      if (mean || (run.run_type == Run::RT_Iteration && run.iterations > 0 && !means.count(run.run_name.function_name)))
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
      if (mean) means.insert(run.run_name.function_name);
    }
  }
  // Time per iteration by function name. All four benchmarks report in milliseconds, so dividing
  // two entries gives a plain ratio.
  std::map<std::string, double> times;
  std::set<std::string> means;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("document: %zu bytes, %d invoices, %d selections\n", Document().size(), InvoiceCount(), kSelections);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // These must match the function names given to BENCHMARK. A pair with a missing side, as after a
  // filtered run, prints no ratio.
  const std::pair<const char*, const char*> pairs[] = {{"CursorParseAndSelect", "RawParseAndSelect"},
                                                       {"ProcTransform", "RawTransform"}};
  for (const auto& [ours, raw] : pairs) {
    auto a = reporter.times.find(ours), b = reporter.times.find(raw);
    if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
      std::printf("ratio %s / %s = %.3f\n", ours, raw, a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}
