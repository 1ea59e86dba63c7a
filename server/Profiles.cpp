// User profiles: the per-user file in the profiles folder, cached per user and read again when
// the file changes, else the default profile built from the master profiles files.
//
// The folder comes from the settings alone (its placeholders expanded without the request) and
// the user key (a server value) must be a plain file name, so no request leads the profile
// elsewhere. A cached context or document is published whole and replaced, never changed.
#include <filesystem>
#include <string>

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/TraceLog.h"
#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "platform/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "server/XMLApplication.h"

namespace voxa {

namespace {

constexpr const char* kSource = "TXMLApplication";

ITraceRequest* Traced(const Ref<IXMLRequest>& Request) { return dynamic_cast<ITraceRequest*>(Request.get()); }

// A user key that names a file of the profiles folder: no separator, drive, ".." or control character.
bool IsPlainFileName(const std::string& Key) {
  if (Key.empty() || Key == "." || Key.find("..") != std::string::npos) return false;
  for (const char c : Key)
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// Every child element of Parent into Values, as name and text.
int CopyChildren(const Ref<IXMLCursor>& Parent, IXMLContext& Values) {
  int count = 0;
  for (Ref<IXMLCursor> child = Parent->Select("./*"); !child->GetEOF(); child->Next(), ++count)
    Values.SetValue(child->GetName(), child->GetValue("."));
  return count;
}

// The VOXA_Profile element of the file whose VOXA_ProfileName is Name, else its first one;
// none when the file has none.
Ref<IXMLCursor> SelectProfile(const std::string& FileName, const std::string& Name) {
  const Ref<IXMLCursor> document = NewXMLCursor();
  document->Load(FileName);
  const Ref<IXMLCursor> profiles = document->Select("VOXA_Profile");
  if (profiles->GetEOF()) return nullptr;
  for (; !profiles->GetEOF(); profiles->Next())
    if (profiles->GetValue("VOXA_ProfileName") == Name) return profiles->Select(".");
  profiles->First();
  return profiles->Select(".");
}

bool FileExists(const std::string& FileName) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(FileName, ignored);
}

}  // namespace

void TXMLApplication::CheckProfilesFile() {
  if (ProfilesFileName.empty()) {
    LogWarning(Logger, nullptr, kSource, "CheckProfilesFile - blank Profiles Filename");
    return;
  }
  if (ProfilesDefaultsFileName.empty()) {
    if (LogDebugEnabled.load(std::memory_order_relaxed))
      LogDebug(Logger, nullptr, kSource, "CheckProfilesFile - blank Profiles Defaults Filename");
    return;
  }
  ProfileDefaults.Refresh(ProfilesFileName, [this](const std::string& FileName) {
    const std::string name = GlobalParams->GetValue("VOXA_ProfileName");
    TProfileDefaults defaults{MakeRef<TXMLHashMap>(), nullptr};
    if (FileExists(ProfilesDefaultsFileName)) {
      if ((defaults.Document = SelectProfile(ProfilesDefaultsFileName, name))) CopyChildren(defaults.Document, *defaults.Values);
    } else if (LogDebugEnabled.load(std::memory_order_relaxed)) {
      LogDebug(Logger, nullptr, kSource, "CheckProfilesFile - File not found: " + ProfilesDefaultsFileName);
    }
    if (FileExists(FileName))
      if (const Ref<IXMLCursor> profile = SelectProfile(FileName, name)) {
        CopyChildren(profile, *defaults.Values);
        if (!defaults.Document)
          defaults.Document = profile;
        else
          for (Ref<IXMLCursor> child = profile->Select("./*"); !child->GetEOF(); child->Next())
            defaults.Document->SetValue(child->GetName(), child->GetValue("."));
      }
    if (!defaults.Document) defaults.Document = NewXMLCursor();
    return defaults;
  });
}

void TXMLApplication::LoadProfile(const Ref<IXMLRequest>& Request) {
  try {
    const std::string setting = InitParams->GetServerValue("VOXA_ProfileDir");
    if (setting.empty()) return;
    const Ref<IXMLContext2> context = Supports<IXMLContext2>(Request->GetContext());
    auto* context3 = dynamic_cast<IXMLContext3*>(context.get());
    auto* request = dynamic_cast<IXMLRequest2*>(Request.get());
    if (!context3 || !request) throw Exception("The request has no profile layer");
    std::string key = context->GetServerValue("VOXA_UserID");
    if (key.empty()) key = context->GetServerValue("USER_PSN");
    const std::string folder = ExpandPath(ExpandMacros(setting, nullptr), RootDir);
    const bool plain = IsPlainFileName(key);
    const std::string fileName = plain ? ConfinedPathCombine(folder, key + ".xml") : std::string();
    if (plain) context->SetValue("VOXA_USER_PROFILE_PATH", PathCombine(folder, key, true));

    const std::int64_t fileTime = plain ? GetFileWriteTime(fileName) : -1;
    if (fileTime == -1) {
      if (LogInfoEnabled.load(std::memory_order_relaxed))
        LogInfo(Logger, Traced(Request), kSource,
                "TXMLApplication.LoadProfile - File not found: " + (plain ? fileName : "user key \"" + key + "\""));
      CheckProfilesFile();
      const TProfileDefaults defaults = ProfileDefaults.Get().Document;
      context3->SetProfile(defaults.Values);
      request->SetDocument(defaults.Document);
      return;
    }

    const std::string stamp = IntToStr(fileTime);
    Ref<IXMLContext2> items;
    Ref<IXMLCursor> document;
    {
      std::lock_guard guard(ProfilesLock);
      // The caches compare keys without letter case, file names do not: another user's entry
      // (the same key in other letters) counts as none.
      const int index = ProfileItemsCache->IndexOf(key);
      if (index >= 0 && ProfileItemsCache->GetName(index) == key && ProfileItemsCache->GetValueAt(index) == stamp) {
        items = Supports<IXMLContext2>(ProfileItemsCache->GetObjectAt(index));
        document = Supports<IXMLCursor>(ProfileDocsCache->GetObject(key));
      }
    }
    if (!items || !document) {
      if (LogDebugEnabled.load(std::memory_order_relaxed))
        LogDebug(Logger, Traced(Request), kSource, "TXMLApplication.LoadProfile - Loading profile: " + fileName);
      document = NewXMLCursor();
      document->Load(fileName);
      items = MakeRef<TXMLHashMap>();
      const int count = CopyChildren(document, *items);
      if (LogDebugEnabled.load(std::memory_order_relaxed))
        LogDebug(Logger, Traced(Request), kSource, "end LoadProfile.Items Count:" + IntToStr(count));
      std::lock_guard guard(ProfilesLock);
      ProfileDocsCache->SetObject(key, document);
      ProfileItemsCache->SetValueAndObject(key, stamp, items);
    }
    context3->SetProfile(items);
    request->SetDocument(document);
  } catch (...) {
    Request->LogError("TXMLApplication.LoadProfile");
    throw;
  }
}

}  // namespace voxa
