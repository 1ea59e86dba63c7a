// The script host: the languages it runs, its settings, the files and modules it loaded.
#include "ziruzud/XMLScript.h"

#include <algorithm>

#include "foundation/FileUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/XSLProc.h"
#include "interfaces/IXMLApplication.h"
#include "platform/Utf8.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {
namespace {

constexpr long kDefaultTimeOutMs = 10000;
constexpr long kNotANumberTimeOutMs = 30000;
constexpr int kDefaultMaxMemoryMB = 64;

bool IsSupportedLanguage(const std::string& Language) {
  return WideCompareText(Language, "JScript") == 0 || WideCompareText(Language, "JavaScript") == 0;
}

// Windows-1252, the code page of 8-bit script files, for the bytes 0x80..0x9F (0: unassigned,
// kept as the C1 control of the same number); the other bytes are Latin-1.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The text of a script file: a UTF-16LE file comes as UTF-8 already, and so may an 8-bit file;
// any other 8-bit file is read in the code page.
std::string ScriptText(std::string Text) {
  if (IsValidUtf8(Text)) return Text;
  std::string out;
  out.reserve(Text.size() + Text.size() / 4);
  for (unsigned char c : Text) {
    const char16_t high = c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : 0;
    AppendUtf8(out, high ? high : c);
  }
  return out;
}

}  // namespace

TScriptLimits ScriptLimitsFromSettings(const Ref<IXMLContext>& Settings) {
  TScriptLimits limits;
  limits.TimeoutMs = kDefaultTimeOutMs;
  limits.MaxBytes = std::size_t{kDefaultMaxMemoryMB} << 20;
  if (!Settings) return limits;
  // A time-out that is not positive would mean none: the engine's default holds then.
  if (const std::string timeout = Settings->GetValue(kScriptTimeOutSetting); !timeout.empty()) {
    std::int64_t ms = 0;
    if (!TryStrToInt64(timeout, ms)) ms = kNotANumberTimeOutMs;
    if (ms > 0) limits.TimeoutMs = static_cast<long>(std::min<std::int64_t>(ms, 24LL * 3600 * 1000));
  }
  if (const int mb = StrToIntDef(Settings->GetValue(kScriptMaxMemorySetting), 0); mb > 0)
    limits.MaxBytes = std::size_t(mb) << 20;
  return limits;
}

void TXMLScript::AddCode(const std::string& ModuleName, const std::string& MethodName, const std::string& FileName) {
  try {
    if (!Engine_) throw Exception("Script engine has not been initialized");
    Files_.AddData(FileName, GetFileWriteTime(FileName));
    const std::string text = ScriptText(ReadStringFromFile(FileName));
    // A module listed from an engine that Reset replaced is made again in the new one.
    if (!Engine_->HasModule(ModuleName)) Engine_->AddModule(ModuleName);
    if (Modules_.IndexOf(ModuleName) < 0) Modules_.Add(ModuleName);
    Engine_->AddCode(ModuleName, text, FileName);
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLScript.AddCode - Language=" + Language_ + " ModuleName=" + ModuleName +
                            " MethodName=" + MethodName + " FileName=" + FileName);
  }
}

void TXMLScript::AddObject(const std::string& Name, const std::string&, const Ref<IDispatch>& Object) {
  if (Engine_) Engine_->AddObject(Name, Object);
}

void TXMLScript::Run(const std::string& ModuleName, const std::string& ProcedureName, const DispatchArgs& Params) {
  if (ModuleName.empty()) throw Exception("ModuleName cannot be blank");
  if (!Engine_) throw Exception("Script engine has not been initialized");
  Engine_->Run(ModuleName, ProcedureName, Params);
}

std::string TXMLScript::GetLanguage() { return EngineLanguage_; }

bool TXMLScript::IsUpToDate() {
  if (!CheckFileAge) return true;
  for (int i = 0; i < Files_.GetCount(); ++i)
    if (GetFileWriteTime(Files_.Get(i)) != Files_.GetData(i)) return false;
  return true;
}

void TXMLScript::Reset() {
  if (!IsSupportedLanguage(Language_))
    throw Exception("The script language \"" + Language_ + "\" is not supported; scripts run in JScript or JavaScript");
  IXMLApplication2* application = XMLApplication();
  Engine_ =
      std::make_unique<TScriptHeap>(ScriptLimitsFromSettings(application ? application->GetInitParams() : nullptr));
  EngineLanguage_ = Language_;
}

void TXMLScript::ClearModules() {
  Engine_.reset();
  EngineLanguage_.clear();
  Modules_.Clear();
}

}  // namespace voxa
