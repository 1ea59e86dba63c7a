// A module's queries file (root Queries, one Query section per named query): its loader, which
// re-reads the file only when its date changed, and the query each section configures.
#include "dac/DacDatabase.h"
#include "dac/DacQuery.h"
#include "foundation/FileUtils.h"
#include "foundation/XMLCursor.h"
#include "foundation/XSLProc.h"
#include "server/XMLCollection.h"
#include "server/XMLModule.h"

namespace voxa {

void TXMLCollection::LoadQueriesFile(TXMLModule& Module) {
  const std::string& fileName = Module.QueriesFileName;
  if (fileName.empty() || (!CheckFileAge && Module.QueriesFileTime != 0)) return;
  const std::int64_t fileTime = GetFileWriteTime(fileName);
  if (fileTime == Module.QueriesFileTime) return;
  const Ref<IXMLCursor> document = NewXMLCursor();
  document->Load(fileName);
  for (Ref<IXMLCursor> section = document->Select("Query"); !section->GetEOF(); section->Next())
    InitializeQuery(Module, section->Select("."));
  // Recorded once every query is in place: a pass that failed half-way is tried again.
  Module.QueriesFileTime = fileTime;
}

void TXMLCollection::InitializeQuery(TXMLModule& Module, const Ref<IXMLCursor>& Section) {
  const std::string head = "TXMLCollection.InitializeExtModules.InitializeQuery - ";
  const std::string name = Section->GetValue("Name");
  if (name.empty()) throw Exception(head + "Missing \"Name\" in Query for XMLModule : " + Module.GetName());
  const std::string dataSource = Section->GetValue("DataSource");
  TDacDatabase* database = DatabaseByName(dataSource);
  if (!database) throw Exception(head + "DataSource \"" + dataSource + "\" not found for Query : " + name);

  TComponent* found = Module.FindComponent(name);
  if (!found) {
    // Owned by the module from the start, so a failure below leaves nothing behind.
    auto* made = new TDacQuery(&Module);
    made->SetName(name);
    AddComponent(made, Module.GetName());
    found = made;
  }
  auto* query = dynamic_cast<TDacQuery*>(found);
  if (!query) throw Exception(head + "Component " + name + " in XMLModule " + Module.GetName() + " is not a TDacQuery");

  TWideStrings paramTypes;
  for (Ref<IXMLCursor> param = Section->Select("Params/Param"); !param->GetEOF(); param->Next())
    paramTypes.Add(param->GetValue("Name") + "=" + param->GetValue("Type"));
  TWideStrings statement;
  statement.SetTextStr(Section->GetValue("Statement"));

  if (query->GetDatabase() != database) query->SetDatabase(database);
  if (query->SQL().GetTextStr() != statement.GetTextStr()) query->SQL().SetTextStr(statement.GetTextStr());
  if (query->ParamTypes().GetTextStr() != paramTypes.GetTextStr())
    query->ParamTypes().SetTextStr(paramTypes.GetTextStr());
}

}  // namespace voxa
