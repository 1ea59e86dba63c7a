// DAC routines: parameter binding from a context, the transaction frame, fetching into a context.
#include "dac/DacRoutines.h"

#include "dac/DacDatabase.h"
#include "dac/DacQuery.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/WideStrings.h"

namespace voxa {

void RaiseDacError(const Exception& E, std::string_view Context) { RaiseWithContext(E, Context); }

void LoadParams(TWideStrings& List, const Ref<IXMLCursor>& Cursor) {
  if (!Cursor || Cursor->GetEOF()) return;
  for (Ref<IXMLCursor> param = Cursor->Select("Param"); !param->GetEOF(); param->Next())
    List.SetValue(param->GetValue("Name"), param->GetValue("Value"));
}

namespace DAC {

namespace {

// Every parameter of the statement gets the context's value of its name, bound (never spliced).
void BindParams(TDacQuery& Query, const Ref<IXMLContext>& Context) {
  if (!Query.GetPrepared()) Query.Prepare();
  const int count = Query.GetParamCount();
  for (int i = 0; i < count; ++i) Query.SetParamNoAsString(i, Context->GetValue(Query.GetParamName(i)));
}

// Runs Body inside a transaction of the query's database; a failure rolls back (however deeply
// nested) and is raised again with Routine's context, the query's name and its SQL.
template <class F>
void Framed(const char* Routine, TDacQuery& Query, F&& Body) {
  try {
    TDacDatabase* database = Query.GetDatabase();
    if (database) database->StartTransaction();
    try {
      Body();
    } catch (const Exception&) {
      if (database) {
        database->Rollback();
        database->Commit();
      }
      throw;
    }
    if (database) database->Commit();
  } catch (const Exception& e) {
    RaiseDacError(e, std::string(Routine) + Query.GetName() + "\r\n" + Query.SQL().GetTextStr());
  }
}

// Runs f and closes the query afterwards, also when f fails.
template <class F>
void ThenClose(TDacQuery& Query, F&& f) {
  try {
    f();
  } catch (const Exception&) {
    try {
      Query.Close();
    } catch (const Exception&) {
      // The first failure is the one to report.
    }
    throw;
  }
  Query.Close();
}

}  // namespace

void Batch(TDacQuery& Query, const Ref<IXMLContext>& Context) {
  Framed("DAC.Batch - ", Query, [&] {
    BindParams(Query, Context);
    Query.ExecSQL();
  });
}

void DBForEach(TDacQuery& Query, const Ref<IXMLContext>& Context, const TDBForEachBody& Body, TObject* Collection) {
  Framed("DAC.DBForEach - ", Query, [&] {
    BindParams(Query, Context);
    Query.Open();
    ThenClose(Query, [&] {
      Context->SetValues("VOXA_Break", "");
      while (!Query.GetEof()) {
        FetchQuery(Query.GetQuery(), Context);
        if (Body) Body(Collection, Query, Context);
        if (Context->GetValues("VOXA_Break") == "1") break;
        Query.Next();
      }
    });
  });
}

void Extract(TDacQuery& Query, const Ref<IXMLContext>& Context) {
  Framed("DAC.Extract - ", Query, [&] {
    BindParams(Query, Context);
    Query.Open();
    ThenClose(Query, [&] { Fetch(Query, Context); });
  });
}

void Fetch(TDacQuery& Query, const Ref<IXMLContext>& Context) {
  try {
    FetchQuery(Query.GetQuery(), Context);
  } catch (const Exception& e) {
    RaiseDacError(e, "DAC.Fetch - " + Query.GetName() + "\r\n" + Query.SQL().GetTextStr());
  }
}

void FetchQuery(const Ref<IDacQuery>& Query, const Ref<IXMLContext>& Context) {
  try {
    if (!Query) throw Exception("Query is not ready");
    const int count = Query->GetFieldCount();
    const bool atEnd = Query->GetEof();
    for (int i = 0; i < count; ++i)
      Context->SetValue(Query->GetFieldName(i), atEnd ? std::string() : Query->GetFieldNoAsString(i));
  } catch (const Exception& e) {
    RaiseDacError(e, "DAC.FetchQuery - ");
  }
}

}  // namespace DAC

}  // namespace voxa
