// TDacQuery: driver query creation, preparation, execution, timing and contexts.
#include "dac/DacQuery.h"

#include "dac/DacDatabase.h"
#include "dac/DacDrivers.h"
#include "dac/DacRoutines.h"
#include "foundation/SecretNames.h"
#include "platform/ObjectRegistry.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Runs one SQL statement through a driver query that is created on first need and prepared on
// whichever connection will carry it. Open and ExecSQL connect the database, prepare, run and
// record the time; in pooled mode a result set holds a pool member until it is closed, while
// ExecSQL goes to the master clone. Parameter values and types are also remembered here, because
// moving to another connection means preparing again and replaying them. Changing the SQL or the
// database discards them. Failures in preparing, opening or executing make the database probe its
// connections before the error goes on.
std::string IndexDetail(int Index) { return " Index[" + std::to_string(Index) + "]"; }

}  // namespace

TDacQuery::TDacQuery(TComponent* AOwner) : TComponent(AOwner) {
  // The handler captures this object's address, so edits to the SQL list reach the driver through
  // SQLChanged without a separate call.
  FSQL.OnChange = [this](TObject*) { SQLChanged(); };
}

TDacQuery::~TDacQuery() {
  Destroying();
  try {
    SetDatabase(nullptr);
  } catch (const Exception&) {
    // A destructor cannot report a failed close; the driver query is released anyway.
  }
  FQuery.reset();
  NotifyDestruction();
}

// Detail is a callable, run only after a failure, so successful calls build no text. For component
// Query1 and index 3, GetFieldName gives the context "TDacQuery.GetFieldName - Query1 Index[3]".
template <class D, class F>
decltype(auto) TDacQuery::WithContext(const char* Method, D&& Detail, F&& f) {
  try {
    return f();
  } catch (const Exception& e) {
    RaiseDacError(e, std::string(Method) + " - " + GetName() + Detail());
  }
}

bool TDacQuery::Pooled() const { return FDatabase && FDatabase->GetConnectionPool(); }

void TDacQuery::CheckDatabase() {
  if (!FDatabase) throw Exception("Database not assigned for query " + GetName());
}

void TDacQuery::CheckQuery() {
  CheckDatabase();
  if (!FQuery) throw Exception("Query is not ready");
}

void TDacQuery::CreateQuery() {
  if (!FDatabase) return;
  FQuery.reset();
  const std::string& middleware = FDatabase->GetMiddleware();
  // A registered driver wins even when it has no query factory; FQuery then stays null and the
  // check below raises. Only an unregistered name leads to the outside object.
  if (std::optional<TDacDriver> driver = FindDacDriver(middleware)) {
    if (driver->CreateQuery) FQuery = driver->CreateQuery();
  } else {
    FQuery = As<IDacQuery>(CreateOleObject("RavIze" + middleware + ".Dac" + middleware + "Query"));
  }
  if (!FQuery) throw Exception("TDacQuery.CreateQuery - FQuery = nil");
  FQuery->SetDatabase(FDatabase->GetDatabase());
  // Remembers the attachment so that PrepareOn can tell whether the query has to move.
  FAttachedTo = FDatabase->GetDatabase();
  AssignQuerySQL();
}

void TDacQuery::AssignQuerySQL() {
  try {
    // Opening the database set "SQLFormat" to "TEXT": the drivers take statements as plain text.
    FQuery->SetSQL(FSQL.GetTextStr());
  } catch (const Exception& e) {
    e.RaiseWithMessage("TDacQuery.AssignQuerySQL  - " + GetName() + " - \r\n" + e.Message());
  }
}

// Remembered parameters belong to positions in the old statement, so they go first. Without a
// driver query nothing is sent now; CreateQuery passes the text on later.
void TDacQuery::SQLChanged() {
  ClearGivenParams();
  if (FQuery && FDatabase) AssignQuerySQL();
}

void TDacQuery::ClearGivenParams() {
  FGivenValues.clear();
  FGivenTypes.clear();
  FGivenTypeCalls.clear();
}

// Sends the four named options as given, then matches the remaining settings to the statement's
// parameters by name. With "ID= integer", each position named ID gets the type "INTEGER";
// positions without a name or a configured type are left alone.
void TDacQuery::ApplyParamTypes() {
  for (const char* option : {"CursorLocation", "CommandTimeout", "LockType", "ShowPlan"}) {
    const std::string value = FParamTypes.GetValue(option);
    if (!value.empty()) FQuery->SetParamType(option, value);
  }
  const int count = FQuery->GetParamCount();
  for (int i = 0; i < count; ++i) {
    const std::string name = FQuery->GetParamName(i);
    if (name.empty()) continue;
    const std::string type = WideUpperCase(Trim(FParamTypes.GetValue(name)));
    if (!type.empty()) FQuery->SetParamTypeNo(i, type);
  }
}

// Attaches the driver query to Target and, when it is not prepared there (a new statement, another
// connection, a reconnect), prepares it and applies ParamTypes and the types, options and values
// given through this component: nothing is read back from the driver.
void TDacQuery::PrepareOn(const Ref<IDacDatabase>& Target) {
  // A reopened database brings a new driver object, which differs from the remembered one and
  // therefore causes a new attachment.
  if (FAttachedTo != Target) {
    FQuery->SetDatabase(Target);
    FAttachedTo = Target;
  }
  if (FQuery->GetPrepared()) return;
  // The order decides which setting wins: configured types first, then types given by name, then
  // types given by position, and the values last. Slots in FGivenValues that were never filled are
  // skipped.
  FQuery->Prepare();
  ApplyParamTypes();
  for (const auto& [name, value] : FGivenTypeCalls) FQuery->SetParamType(name, value);
  for (const auto& [index, type] : FGivenTypes) FQuery->SetParamTypeNo(index, type);
  for (std::size_t i = 0; i < FGivenValues.size(); ++i)
    if (FGivenValues[i]) FQuery->SetParamNoAsString(static_cast<int>(i), *FGivenValues[i]);
}

// Pooled, a member is borrowed only for the preparation and given back at once, on failure too, or
// it would stay marked as in use. Open may later get a different member, and PrepareOn then
// prepares again there.
void TDacQuery::GetPreparedQuery() {
  if (FQuery->GetPrepared()) return;
  try {
    if (Pooled()) {
      TDacDatabase* member = FDatabase->AcquireConnection();
      try {
        PrepareOn(member->GetDatabase());
      } catch (const Exception&) {
        FDatabase->ReleaseConnection(member);
        throw;
      }
      FDatabase->ReleaseConnection(member);
    } else {
      PrepareOn(FDatabase->GetDatabase());
    }
  } catch (const Exception& e) {
    FDatabase->CheckConnection();
    throw EDatabaseError("TDacQuery.GetPreparedQuery - " + e.Message());
  }
}

// The caller must have run CheckDatabase: without a database CreateQuery makes nothing, and the
// next step needs a driver query.
void TDacQuery::PrepareQuery() {
  if (!FQuery) CreateQuery();
  GetPreparedQuery();
}

void TDacQuery::Prepare() {
  CheckDatabase();
  if (!FQuery) CreateQuery();
  GetPreparedQuery();
}

// Clears FMember before giving the member back, so repeated calls from Close, FreeQuery and error
// paths release it once.
void TDacQuery::ReleaseMember() {
  if (!FMember) return;
  TDacDatabase* member = FMember;
  FMember = nullptr;
  if (FDatabase) FDatabase->ReleaseConnection(member);
}

// Two timers run: FOpenStats covers the driver's open alone, while FStats starts here and is
// completed by Close, so it spans the whole life of the result set.
void TDacQuery::Open() {
  if (StatsEnabled) FStats.Start = GetPerformanceCounter();
  try {
    CheckDatabase();
    if (!FDatabase->GetConnected()) FDatabase->SetConnected(true);
    if (!FQuery)
      PrepareQuery();
    else if (!FQuery->GetPrepared())
      GetPreparedQuery();
    if (Pooled()) {
      // Gives back a member still held from an earlier Open before asking for one, so that a query
      // never occupies two.
      ReleaseMember();
      FMember = FDatabase->AcquireConnection();
      PrepareOn(FMember->GetDatabase());
    }
    if (StatsEnabled) FOpenStats.Start = GetPerformanceCounter();
    auto timed = [&] {
      if (!StatsEnabled) return;
      UpdateStats(FOpenStats, FOpenStats.Start);
      if (TStats* shared = FDatabase->GetDatabaseStats()) UpdateStatsValue(*shared, FOpenStats.Read().Last);
    };
    try {
      FQuery->Open();
    } catch (const Exception&) {
      timed();
      throw;
    }
    timed();
    // Runs inside the try block, so an Exception raised by an OnFetch handler is also reported as
    // a failed Open.
    DoFetch();
  } catch (const Exception& e) {
    ReleaseMember();
    if (FDatabase) FDatabase->CheckConnection();
    throw EDatabaseError("TDacQuery.Open - " + e.Message());
  }
}

void TDacQuery::ExecSQL() {
  if (StatsEnabled) FStats.Start = GetPerformanceCounter();
  auto timed = [&] {
    if (!StatsEnabled) return;
    UpdateStats(FStats, FStats.Start);
    if (FDatabase)
      if (TStats* shared = FDatabase->GetDatabaseStats()) UpdateStatsValue(*shared, FStats.Read().Last);
  };
  try {
    CheckDatabase();
    if (!FDatabase->GetConnected()) FDatabase->SetConnected(true);
    if (!FQuery)
      PrepareQuery();
    else if (!FQuery->GetPrepared())
      GetPreparedQuery();
    if (Pooled()) {
      // With this provider the statement runs on the database's own connection instead of the
      // master clone. The own connection also serves when there is no clone.
      const bool own = WideCompareText(FDatabase->Params().GetValue("AssemblyName"), "FirebirdSql.Data.Firebird") == 0;
      TDacDatabase* target = own || !FDatabase->GetMasterClone() ? FDatabase : FDatabase->GetMasterClone();
      PrepareOn(target->GetDatabase());
    }
    FQuery->ExecSQL();
  } catch (const Exception& e) {
    // Timed before the probe, so that checking the connections does not count as statement time.
    timed();
    if (FDatabase) FDatabase->CheckConnection();
    throw EDatabaseError("TDacQuery.ExecSQL - " + e.Message());
  }
  timed();
}

// Counts one fetch per call when a row is present, then lets OnFetch pass over rows. If the
// handler skips row 1 and keeps row 2, the cursor ends on row 2 and Fetches has grown by 1. The
// flag is reset for each row, so the handler must ask for every skip.
void TDacQuery::DoFetch() {
  if (!FQuery->GetEof()) ++FStats.Fetches;
  if (!OnFetch) return;
  bool skip = true;
  while (skip && !FQuery->GetEof()) {
    skip = false;
    OnFetch(*this, skip);
    if (skip) FQuery->Next();
  }
}

void TDacQuery::Next() {
  CheckQuery();
  FQuery->Next();
  DoFetch();
}

// Keeps the driver query, so a later Open can reuse its preparation. The pool member goes back
// even when the driver's close fails.
void TDacQuery::Close() {
  if (!FQuery) return;
  try {
    FQuery->Close();
  } catch (const Exception&) {
    ReleaseMember();
    throw;
  }
  ReleaseMember();
  if (StatsEnabled) UpdateStats(FStats, FStats.Start);
}

void TDacQuery::FreeQuery() {
  ReleaseMember();
  FQuery.reset();
  FAttachedTo.reset();
}

bool TDacQuery::GetActive() { return FQuery && FQuery->GetActive(); }

void TDacQuery::SetActive(bool Value) {
  if (IsLoading()) {
    if (Value) FStreamedActive = true;
    return;
  }
  if (Value == GetActive()) return;
  if (Value)
    Open();
  else
    Close();
}

void TDacQuery::Loaded() {
  TComponent::Loaded();
  // The base Loaded comes first: while the component counts as loading, SetActive would only
  // remember the request again.
  if (FStreamedActive) SetActive(true);
}

void TDacQuery::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Drops the pointer when the database component goes away, so it is not used afterwards.
  if (Operation == opRemove && AComponent == FDatabase) SetDatabase(nullptr);
}

void TDacQuery::SetDatabase(TDacDatabase* Value) {
  if (Value == FDatabase) return;
  try {
    // Closes while the old database is still assigned, because ReleaseMember needs it to give the
    // member back. If closing fails, the driver query is dropped and the old database stays
    // assigned.
    Close();
  } catch (const Exception&) {
    FreeQuery();
    throw;
  }
  FreeQuery();
  ClearGivenParams();
  if (FDatabase) {
    FDatabase->RemoveQuery(this);
    RemoveFreeNotification(FDatabase);
  }
  FDatabase = Value;
  if (!Value) return;
  Value->AddQuery(this);
  FreeNotification(Value);
}

bool TDacQuery::GetEof() {
  CheckQuery();
  return FQuery->GetEof();
}

int TDacQuery::GetFieldCount() {
  CheckQuery();
  return FQuery->GetFieldCount();
}

std::string TDacQuery::GetFieldAsString(const std::string& FieldName) {
  return WithContext("TDacQuery.GetFieldAsString", [&] { return " FieldName[" + FieldName + "]"; }, [&] {
    CheckQuery();
    return FQuery->GetFieldAsString(FieldName);
  });
}

std::string TDacQuery::GetFieldName(int Index) {
  return WithContext("TDacQuery.GetFieldName", [&] { return IndexDetail(Index); }, [&] {
    CheckQuery();
    return FQuery->GetFieldName(Index);
  });
}

std::string TDacQuery::GetFieldNoAsString(int Index) {
  return WithContext("TDacQuery.GetFieldNoAsString", [&] { return IndexDetail(Index); }, [&] {
    CheckQuery();
    return FQuery->GetFieldNoAsString(Index);
  });
}

std::string TDacQuery::GetParamName(int Index) {
  return WithContext("TDacQuery.GetParamName", [&] { return IndexDetail(Index); }, [&] {
    CheckQuery();
    return FQuery->GetParamName(Index);
  });
}

std::string TDacQuery::GetParamNoAsString(int Index) {
  return WithContext("TDacQuery.GetParamNoAsString", [&] { return IndexDetail(Index); }, [&] {
    CheckQuery();
    return FQuery->GetParamNoAsString(Index);
  });
}

void TDacQuery::SetParamAsString(const std::string& Name, const std::string& Value) {
  CheckQuery();
  FQuery->SetParamAsString(Name, Value);
  // Looks the name up among the driver's parameters, since values are remembered by position for
  // the replay in PrepareOn.
  const int count = FQuery->GetParamCount();
  for (int i = 0; i < count; ++i)
    if (WideCompareText(FQuery->GetParamName(i), Name) == 0) return RememberValue(i, Value);
}

void TDacQuery::RememberValue(int Index, const std::string& Value) {
  if (Index < 0 || Index >= FQuery->GetParamCount()) return;
  // Grows the list just far enough: a first value for index 2 gives three slots, with 0 and 1
  // empty and so not replayed.
  if (static_cast<int>(FGivenValues.size()) <= Index) FGivenValues.resize(static_cast<std::size_t>(Index) + 1);
  FGivenValues[static_cast<std::size_t>(Index)] = Value;
}

void TDacQuery::SetParamNoAsString(int Index, const std::string& Value) {
  // The value of a secret's parameter (a password) is not repeated in the message.
  auto detail = [&] {
    std::string name;
    // A failing name lookup is swallowed here so that it cannot replace the error being reported.
    try {
      if (FQuery) name = FQuery->GetParamName(Index);
    } catch (const Exception&) {
      // Without a name the value is shown as given.
    }
    return " #" + std::to_string(Index) + " " + MaskSecret(name, Value);
  };
  WithContext("TDacQuery.SetParamNoAsString", detail, [&] {
    CheckQuery();
    FQuery->SetParamNoAsString(Index, Value);
    // Remembered only after the driver has accepted the value, so a rejected one is not replayed.
    RememberValue(Index, Value);
  });
}

void TDacQuery::SetParamType(const std::string& Name, const std::string& Value) {
  CheckQuery();
  FQuery->SetParamType(Name, Value);
  // The last value of each name counts, in the order the names were first given.
  for (auto& [name, value] : FGivenTypeCalls)
    if (WideCompareText(name, Name) == 0) {
      value = Value;
      return;
    }
  FGivenTypeCalls.emplace_back(Name, Value);
}

void TDacQuery::SetParamTypeNo(int Index, const std::string& TypeName) {
  CheckQuery();
  FQuery->SetParamTypeNo(Index, TypeName);
  // A later type for the same position replaces the earlier one.
  FGivenTypes[Index] = TypeName;
}

std::string TDacQuery::GetParamTypeNo(int Index) {
  CheckQuery();
  return FQuery->GetParamTypeNo(Index);
}

// Gives 0 before a driver query exists, where GetParamTypeNo would raise.
int TDacQuery::GetParamCount() { return FQuery ? FQuery->GetParamCount() : 0; }

bool TDacQuery::GetPrepared() { return FQuery && FQuery->GetPrepared(); }

}  // namespace voxa
