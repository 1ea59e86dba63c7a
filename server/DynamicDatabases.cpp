// Dynamic databases: the databases file, its reload, and pointing each database of a collection
// at its entry for the request.
#include "server/DynamicDatabases.h"

#include <filesystem>

#include "dac/DacDatabase.h"
#include "dac/DacRoutines.h"
#include "foundation/PathUtils.h"
#include "foundation/TraceLog.h"
#include "foundation/XMLCursor.h"
#include "server/XMLApplication.h"
#include "server/XMLCollection.h"

namespace voxa {

namespace {

constexpr const char* kDefaultDatabasesFile = "Databases.xml";

// The DataSource element of Document whose Name is Name; none when none. Names are compared
// here: a request's value never reaches an XPath.
Ref<IXMLCursor> DataSourceEntry(const Ref<IXMLCursor>& Document, const std::string& Name) {
  if (!Document) return nullptr;
  for (Ref<IXMLCursor> entry = Document->Select("DataSource"); !entry->GetEOF(); entry->Next())
    if (entry->GetValue("Name") == Name) return entry->Select(".");
  return nullptr;
}

// Points Database at Entry: its driver and exactly its parameters. A database whose driver or
// parameters change is closed (and opens again on its next use); an unchanged one stays as it is.
void Configure(TDacDatabase& Database, const Ref<IXMLCursor>& Entry) {
  TWideStrings params;
  LoadParams(params, Entry->Select("Params"));
  // Opening adds SQLFormat=TEXT to the parameters; an entry without it is still the same one.
  if (params.IndexOfName("SQLFormat") < 0 && Database.Params().IndexOfName("SQLFormat") >= 0)
    params.SetValue("SQLFormat", "TEXT");
  Database.SetMiddleware(Entry->GetValue("Middleware"));
  Database.SetParams(params);
}

void CloseIgnoringFailure(TDacDatabase& Database, const Ref<IXMLRequest>& Request) {
  try {
    if (Database.GetConnected()) Database.Close();
  } catch (const Exception& e) {
    LogError(Logger, dynamic_cast<ITraceRequest*>(Request.get()), "TXMLApplication",
             "XMLCollectionDispatchRequest.ConnectDynamicDatabases - Database.Close: " + e.Message());
  }
}

Ref<IXMLCursor> DatabasesDocument(TXMLApplication& Application) {
  const std::string fileName = Application.DatabasesFileName.empty()
                                   ? PathCombine(Application.RootDir, kDefaultDatabasesFile, false)
                                   : Application.DatabasesFileName;
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(fileName, ignored))
    throw Exception("Databases file not found: " + fileName);
  return Application.DatabasesDoc
      .Refresh(fileName,
               [](const std::string& FileName) {
                 Ref<IXMLCursor> document = NewXMLCursor();
                 document->Load(FileName);
                 return document;
               })
      .Document;
}

}  // namespace

void ConnectDynamicDatabases(TXMLApplication& Application, TXMLCollection& Collection,
                             const Ref<IXMLRequest>& Request) {
  if (Application.InitParams->GetServerValue("VOXA_DynamicDatabases") != "1") return;
  const Ref<IXMLCursor> databases = DatabasesDocument(Application);
  const Ref<IXMLContext2> context = Supports<IXMLContext2>(Request->GetContext());
  if (!context) throw Exception("The request has no context");
  for (int i = 0; i < Collection.GetDatabaseCount(); ++i) {
    TDacDatabase* database = Collection.DatabaseByIndex(i);
    if (!database) continue;
    const std::string& name = database->GetName();
    // Which entry a database uses is the server's choice: a client's value of the name is ignored.
    const std::string key = context->GetServerValue("VOXA_" + name);
    Ref<IXMLCursor> entry;
    if (!key.empty()) {
      entry = DataSourceEntry(databases, key);
      if (!entry) throw Exception("Database not found: " + name);
      CloseIgnoringFailure(*database, Request);
    } else {
      entry = DataSourceEntry(Application.Config, name);
      if (!entry) throw Exception("Database not found: " + name);
    }
    Configure(*database, entry);
  }
}

}  // namespace voxa
