// TXMLService: PDF output. The HTML goes into a temporary file of its own in the application's
// "Temp" folder, the converter program (setting VOXA_HTML2PDF) writes the PDF beside it, and the
// PDF is streamed to the client. The converter gets a bounded wait (VOXA_HTML2PDF_TIMEOUT
// milliseconds, 60000 by default); one that runs longer is killed and its output discarded.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/TraceLog.h"
#include "interfaces/IXMLApplication.h"
#include "platform/Process.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatDateTime.h"
#include "platform/rtl/SysUtils.h"
#include "server/XMLService.h"
#include "server/detail/ServiceSteps.h"

namespace voxa {

namespace {

constexpr std::int64_t kDefaultTimeout = 60000;

// A new empty file "<Temp>/yyyymmdd.hhnnss.zzz.XXXXXX.htm", created exclusively: no other
// conversion, in this process or another, can be handed the same name.
std::string CreateTemporaryHTMLFile() {
  IXMLApplication2* application = XMLApplication();
  if (!application) throw Exception("No application object for the Temp folder");
  const std::string folder = PathCombine(application->GetRootDir(), "Temp", false);
  ForceDirectory(folder);
  std::string name = PathCombine(folder, FormatDateTime("yyyymmdd.hhnnss.zzz", Now()) + ".XXXXXX.htm", false);
  const int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) RaiseLastOSError(errno);
  ::close(fd);
  return name;
}

bool IsFile(const std::string& Path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(Path, ec);
}

void RemoveQuietly(const std::string& Path) {
  if (Path.empty()) return;
  std::error_code ec;
  std::filesystem::remove(Path, ec);
}

}  // namespace

std::string TXMLService::ConvertHTMLtoPDF(const std::string& HTML, const Ref<IXMLContext>& Context) {
  // Whatever happens: the format is used up and both temporary files go.
  struct Conversion {
    const Ref<IXMLContext>& Context;
    std::string HTMLFile;
    std::string PDFFile;
    ~Conversion() {
      try {
        Context->SetValue("VOXA_OutputFormat", "");
      } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the conversion's own outcome matters
      }
      RemoveQuietly(HTMLFile);
      RemoveQuietly(PDFFile);
    }
  } conversion{Context, {}, {}};
  try {
    const std::string program = ServiceSetting("VOXA_HTML2PDF");
    if (program.empty()) throw Exception("No HTML to PDF converter is configured (VOXA_HTML2PDF)");
    conversion.HTMLFile = CreateTemporaryHTMLFile();
    conversion.PDFFile = ChangeFileExt(conversion.HTMLFile, ".pdf");
    const Ref<IXMLContext2> values = Supports<IXMLContext2>(Context);
    if ((values ? values->GetServerValue("VOXA_OutputFileName") : Context->GetValue("VOXA_OutputFileName")).empty())
      Context->SetValue("VOXA_OutputFileName", ExtractFileName(conversion.PDFFile));
    // A write failure is traced by the writer; the missing PDF then reports it.
    WriteAnsiStringToFile(HTML, conversion.HTMLFile);
    RunHTML2PDF(program, conversion.HTMLFile, conversion.PDFFile, ServiceSetting("VOXA_HTML2PDF_OPTIONS"));
    if (!IsFile(conversion.PDFFile)) throw Exception("Temp PDF file has not been generated");
    Context->SetValue("VOXA_OutputContentType", "application/pdf");
    // The request copies the file before it returns: the file may go at once.
    GetXMLRequest()->SendFile(conversion.PDFFile, true);
    return {};
  } catch (const Exception& e) {
    RaiseWithContext(e, "ConvertHTMLtoPDF");
  }
}

void TXMLService::RunHTML2PDF(const std::string& Program, const std::string& HTMLFile, const std::string& PDFFile,
                              const std::string& Options) {
  std::vector<std::string> arguments{HTMLFile, "-f", PDFFile};
  for (std::string& option : SplitOptions(Options)) arguments.push_back(std::move(option));
  std::int64_t timeout = StrToInt64Def(ServiceSetting("VOXA_HTML2PDF_TIMEOUT"), kDefaultTimeout);
  if (timeout <= 0) timeout = kDefaultTimeout;
  const TProcessResult result = RunProcess(Program, arguments, ExtractFilePath(Program), timeout);
  if (!result.TimedOut) return;
  // A killed converter may have left half a file.
  if (LogErrorEnabled.load(std::memory_order_relaxed))
    LogError(Logger.load(), nullptr, ClassName,
             "RunHTML2PDF - " + Name + " - the converter ran longer than " + IntToStr(timeout) + " ms and was killed");
  RemoveQuietly(PDFFile);
}

}  // namespace voxa
