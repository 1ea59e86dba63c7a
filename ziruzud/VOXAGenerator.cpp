// The identifier generator: file, in-memory and remote counters, GUIDs, and its creation from
// the settings.

#include "ziruzud/VOXAGenerator.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/TraceLog.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLCursor.h"
#include "interfaces/IXMLApplication.h"
#include "net/XMLHTTP.h"
#include "platform/http/UrlEncoding.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// A new random GUID in its registry form: "{" 8-4-4-4-12 upper-case hex digits "}".
std::string NewGUID() {
  unsigned char bytes[16];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
  // goes on from what it has until all 16 are there.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EOSError(std::string("GUID - no random bytes: ") + std::strerror(errno), errno);
    }
    got += static_cast<std::size_t>(n);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (int i = 0; i < 16; ++i) {
    // Each byte gives two digits, so dashes before bytes 4, 6, 8 and 10 yield the groups
    // 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text + "}";
}

// Counter + Increment, refusing to wrap around.
std::int64_t Advance(std::int64_t Counter, std::int64_t Increment) {
  // A negative increment counts down and is checked at the lower end too. 9223372036854775807 + 1
  // raises and leaves the caller's counter unchanged.
  std::int64_t result;
  if (__builtin_add_overflow(Counter, Increment, &result))
    throw ERangeError("Generator overflow: " + IntToStr(Counter) + " + " + IntToStr(Increment));
  return result;
}

// A file nobody may write to: its owner made it read-only (the superuser's rename would not care).
bool IsReadOnlyFile(const std::string& FileName) {
  struct stat st;
  // A file that does not exist is not read-only, so a first save can create it.
  if (::stat(FileName.c_str(), &st) != 0) return false;
  // The mode bits are tested as well as access, because access reports the file as writable to the
  // superuser even with no write bit set.
  return (st.st_mode & 0222) == 0 || ::access(FileName.c_str(), W_OK) != 0;
}

}  // namespace

TVOXAGenerator::~TVOXAGenerator() {
  // Only counters advanced in memory need this last save. A failure is logged and goes no further,
  // since an exception leaving a destructor would end the process.
  if (!inMemory_ || !changed_.load() || fileName_.empty()) return;
  try {
    SaveCounters();
  } catch (const Exception& e) {
    LogError(Logger, nullptr, ClassName, "Destroy - " + e.Message());
  }
}

void TVOXAGenerator::LoadFromFile(const std::string& FileName) {
  // Loaded into a local first, outside the lock: if loading raises, the former document and file
  // name stay in use together.
  Ref<IXMLCursor> document = NewXMLCursor();
  document->Load(FileName);
  std::lock_guard guard(lock_);
  fileName_ = FileName;
  document_ = std::move(document);
}

void TVOXAGenerator::SetURL(std::string URL) {
  std::lock_guard guard(lock_);
  url_ = std::move(URL);
}

void TVOXAGenerator::SetInMemory(bool Value) {
  std::lock_guard guard(lock_);
  inMemory_ = Value;
  // The counters are copied from the document, so the file must be loaded before this call;
  // without one only the flag changes. Switching the mode off keeps the counters already
  // collected.
  if (!Value || !document_) return;
  for (Ref<IXMLCursor> item = document_->Select("Generator"); !item->GetEOF(); item->Next()) {
    // GUID entries have no number to count; IncFile makes their values afresh.
    if (item->GetValue("Kind") == "GUID") continue;
    const std::string name = item->GetValue("Name");
    const std::int64_t value = StrToInt64(Trim(item->GetValue("Current")));
    bool known = false;
    for (auto& counter : counters_)
      if (WideCompareText(counter.first, name) == 0) counter.second = value, known = true;
    if (!known) counters_.emplace_back(name, value);
  }
}

void TVOXAGenerator::AddCounter(const std::string& Name, std::int64_t Value) {
  std::lock_guard guard(lock_);
  for (auto& counter : counters_)
    if (WideCompareText(counter.first, Name) == 0) {
      counter.second = Value;
      return;
    }
  counters_.emplace_back(Name, Value);
}

std::vector<std::pair<std::string, std::int64_t>> TVOXAGenerator::Counters() const {
  std::lock_guard guard(lock_);
  return counters_;
}

void TVOXAGenerator::SaveCounters() {
  std::lock_guard guard(lock_);
  if (!document_) throw Exception("TVOXAGenerator.SaveCounters - no generators file");
  for (const auto& [name, value] : counters_) {
    Ref<IXMLCursor> item = FindGenerator(name);
    if (!item) item = document_->AppendChild("Generator", "");
    item->SetValue("Name", name);
    item->SetValue("Current", IntToStr(value));
  }
  SaveDocument();
  // Cleared only after the file is written, so a failed save leaves the flag set and the
  // destructor tries again. The lock is still held, so no increment can slip in between the save
  // and this line.
  changed_.store(false);
}

std::string TVOXAGenerator::IncValueImpl(const std::string& Name, const std::string& Increment) {
  return IncValueDirect(Name, Increment);
}

std::string TVOXAGenerator::NextValueImpl(const std::string& Name) { return IncValueDirect(Name, "1"); }

std::string TVOXAGenerator::IncValueDirect(const std::string& Name, const std::string& Increment) {
  // Empty text means that no identifier was made, here because the generator is off, below because
  // it has neither file nor address. NewIdentifier turns this into an exception.
  if (!enabled_.load()) return {};
  std::string fileName, url;
  bool inMemory;
  {
    std::lock_guard guard(lock_);
    fileName = fileName_;
    url = url_;
    inMemory = inMemory_;
  }
  if (fileName.empty() && url.empty()) return {};
  // The remote counter is used directly only without a file; with one, the in-memory flag decides
  // between the next two.
  if (fileName.empty()) return IncValueFromURL(Name, Increment);
  if (inMemory) return IncInMemory(Name, Increment);
  return IncFile(Name, Increment);
}

std::string TVOXAGenerator::IncInMemory(const std::string& Name, const std::string& Increment) {
  const std::int64_t increment = StrToInt(Increment);
  // An increment of 0 gives empty text here, whereas IncFile answers it with the current value. An
  // unknown name also gives empty text, without asking the remote counter.
  if (increment == 0) return {};
  std::lock_guard guard(lock_);
  for (auto& counter : counters_) {
    if (WideCompareText(counter.first, Name) != 0) continue;
    counter.second = Advance(counter.second, increment);
    changed_.store(true);
    return IntToStr(counter.second);
  }
  return {};
}

std::string TVOXAGenerator::IncFile(const std::string& Name, const std::string& Increment) {
  {
    std::lock_guard guard(lock_);
    if (!document_) throw Exception("FGeneratorsCursor is nil. Invalid initialization. Reset Web server and retry.");
    if (Ref<IXMLCursor> item = FindGenerator(Name)) {
      // Decided before Increment is parsed, so for a GUID its text does not matter.
      if (item->GetValue("Kind") == "GUID") return NewGUID();
      const std::string current = item->GetValue("Current");
      const int increment = StrToInt(Increment);
      if (increment == 0) return current;
      const std::string value = IntToStr(Advance(StrToInt64(Trim(current)), increment));
      // The document is changed first because SaveDocument writes it as a whole. With "41" and an
      // increment of 1 it holds "42" during the save and returns to "41" if that fails. The lock
      // covers reading, adding and saving, so two threads cannot get the same value.
      item->SetValue("Current", value);
      try {
        SaveDocument();
      } catch (...) {
        // Memory keeps what the file holds: the value was never given out.
        item->SetValue("Current", current);
        throw;
      }
      return value;
    }
  }
  // Reached for a name the file does not have, after the lock's block has ended, so other threads
  // need not wait for the remote reply.
  return IncValueFromURL(Name, Increment);
}

// Finds the first entry whose name matches exactly, case included. The cursor returned is used to
// change the document itself, so callers hold lock_ until they are done with it.
Ref<IXMLCursor> TVOXAGenerator::FindGenerator(const std::string& Name) const {
  for (Ref<IXMLCursor> item = document_->Select("Generator"); !item->GetEOF(); item->Next())
    if (item->GetValue("Name") == Name) return item;
  return nullptr;
}

void TVOXAGenerator::SaveDocument() {
  try {
    if (IsReadOnlyFile(fileName_)) throw Exception("The file is read-only");
    WriteXMLToFile(document_->GetXML(), fileName_);
  } catch (const Exception& e) {
    // Every failure is raised again with the file name and the cause in one message, so IncFile
    // can restore its value and its caller learns why there is no identifier.
    const std::string message = "IncValue - Cannot save generator file " + fileName_ + " - " + e.Message();
    if (LogErrorEnabled.load(std::memory_order_relaxed)) LogError(Logger, nullptr, ClassName, message);
    throw Exception("TVOXAGenerator." + message);
  }
}

std::string TVOXAGenerator::IncValueFromURL(const std::string& Name, const std::string& Increment) {
  std::string url;
  {
    std::lock_guard guard(lock_);
    url = url_;
  }
  if (url.empty()) return {};
  // Parsing and formatting the increment again stops a text that is no number before a request is
  // sent.
  const std::string increment = IntToStr(StrToInt(Increment));
  TXMLHTTP http;
  const std::string reply = http.Get(Format(url, {UrlEncodeFormValue(Name), increment}));
  const std::string value = Trim(reply);
  std::int64_t number;
  // The whole reply, apart from blanks around it, must be one number: " 57 " gives "57", while an
  // empty reply or a page of text raises. The value -1 is refused as well.
  if (!TryStrToInt64(value, number) || number == -1) throw Exception("IncValue returned invalid result\r\n" + reply);
  return value;
}

TVOXAGenerator* ApplicationGenerator() noexcept {
  IXMLApplication2* application = XMLApplication();
  return application ? application->GetGenerator() : nullptr;
}

std::string NewIdentifier(const std::string& Name) {
  TVOXAGenerator* generator = ApplicationGenerator();
  std::string value = generator ? generator->NextValueDirect(Name) : std::string();
  if (value.empty()) throw Exception("TVOXAGenerator.NextValue - No identifier from generator " + Name);
  return value;
}

// An absent setting leaves the generator enabled, since only "0" turns it off, while in-memory
// counting needs an explicit "1". That step comes last because it reads the loaded document. A
// file that cannot be loaded raises, and no generator is returned.
Ref<TVOXAGenerator> CreateGenerator(const Ref<IXMLContext2>& Settings, const std::string& ConfigDir) {
  Ref<TVOXAGenerator> generator = MakeRef<TVOXAGenerator>();
  generator->SetGeneratorEnabled(Settings->GetServerValue("VOXA_GeneratorEnabled") != "0");
  const std::string file = Settings->GetServerValue("VOXA_GeneratorFile");
  if (!file.empty()) generator->LoadFromFile(ExpandPath(file, ConfigDir));
  generator->SetURL(Settings->GetServerValue("VOXA_GeneratorURL"));
  generator->SetInMemory(Settings->GetServerValue("VOXA_GeneratorInMemory") == "1");
  return generator;
}

}  // namespace voxa
