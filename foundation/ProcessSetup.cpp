// The utilities' start-up objects. They live until the process ends (reachable through their
// process-wide pointers); at exit the buffered store's writer stops after a last flush.
#include "foundation/ProcessSetup.h"

#include <cstdlib>
#include <mutex>

#include "foundation/BufferedFileWriter.h"
#include "foundation/PathUtils.h"
#include "foundation/Stats.h"
#include "foundation/TraceLog.h"
#include "foundation/XSLProc.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

namespace voxa {

namespace {

template <class T>
void CreateIfMissing(std::atomic<T*>& slot) {
  T* expected = nullptr;
  T* created = new T();
  if (!slot.compare_exchange_strong(expected, created)) delete created;
}

std::string DefaultLogDir() {
  const char* dir = std::getenv("VOXA_LOG_DIR");
  if (dir && *dir) return dir;
  return PathCombine(GetModulePath(), "log", false);
}

void StopBufferedWriter() {
  if (TBufferedFileWriter* writer = BufferedFileWriter.load()) writer->Stop();
}

}  // namespace

void ProcessSetup() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (CounterFrequency.load() <= 0) {
      // Counter and local time read together: every time stamp of the system derives from them.
      StartCounter = GetPerformanceCounter();
      StartTime = Now();
      CounterFrequency = 10'000'000;
    }
    CreateIfMissing(FileStats);
    CreateIfMissing(GZipStats);
    CreateIfMissing(CursorStats);
    // The application's folder is the program's until an application object says otherwise.
    if (XslReadFolders().empty()) SetXslReadFolders({GetModulePath()});
    if (!Logger.load()) {
      auto* logger = new TXMLLogger();
      logger->SetLogDir(DefaultLogDir());
      Logger = logger;
    }
    if (!BufferedFileWriter.load()) {
      auto* writer = new TBufferedFileWriter();
      writer->Start();
      BufferedFileWriter = writer;
      // The last flush may trace and format dates: build those statics first, so that
      // they are destroyed only after the flush at exit.
      FormatSettings();
      std::atexit(StopBufferedWriter);
    }
  });
}

}  // namespace voxa
