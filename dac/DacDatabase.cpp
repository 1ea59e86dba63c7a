// TDacDatabase: driver choice, connection, transactions, probe and pool.
#include "dac/DacDatabase.h"

#include <exception>

#include "dac/DacDrivers.h"
#include "dac/DacQuery.h"
#include "dac/DacRoutines.h"
#include "foundation/SecretNames.h"
#include "foundation/TraceLog.h"
#include "platform/ObjectRegistry.h"

namespace voxa {

// Wraps one driver connection, created for the chosen middleware, and can add a pool of clones
// that copy its middleware and parameters. Open creates the driver if needed, hands over the
// parameters and connects; Close closes the attached queries, then drops the driver. The pool list
// begins with this object itself, followed by clones, while a master clone is kept outside it;
// PoolConnections joins both. FPoolLock guards the list and its in-use marks, and is released
// before a member is opened or called.
TDacDatabase::TDacDatabase(TComponent* AOwner) : TComponent(AOwner) {}

TDacDatabase::~TDacDatabase() {
  // Marking the object as being destroyed comes first, because Close then leaves the attached
  // queries alone.
  Destroying();
  try {
    Close();
  } catch (const Exception&) {
    // A destructor cannot report it; the driver has been released anyway.
  }
  FSystemDatabaseQuery.reset();
  FSystemFieldQuery.reset();
  FSystemTableQuery.reset();
  NotifyDestruction();
}

std::string TDacDatabase::MaskParams(std::string Message) const {
  for (int i = 0; i < FParams.GetCount(); ++i) {
    if (!IsSecretName(FParams.GetName(i))) continue;
    const std::string value = FParams.GetValueFromIndex(i);
    // An empty value would be found at position 0 of any message again and again, and the loop
    // below would never end.
    if (value.empty()) continue;
    for (std::size_t at; (at = Message.find(value)) != std::string::npos;) Message.replace(at, value.size(), kSecretMask);
  }
  return Message;
}

// The clone has no owner, so the unique_ptr alone frees it. FIsClone keeps it from building a pool
// of its own.
std::unique_ptr<TDacDatabase> TDacDatabase::NewClone() {
  auto clone = std::make_unique<TDacDatabase>(nullptr);
  clone->FConnectionPool = true;
  clone->FIsClone = true;
  clone->FMiddleware = FMiddleware;
  clone->FParams.Assign(FParams);
  return clone;
}

void TDacDatabase::CreateDatabase() {
  FDatabase.reset();
  // A driver registered for the middleware wins; otherwise the object registry is asked for a name
  // built from the middleware.
  if (std::optional<TDacDriver> driver = FindDacDriver(FMiddleware)) {
    FDatabase = driver->CreateDatabase();
  } else {
    const std::string progId = "RavIze" + FMiddleware + ".Dac" + FMiddleware + "Database";
    try {
      FDatabase = As<IDacDatabase>(CreateOleObject(progId));
    } catch (const Exception& e) {
      RaiseDacError(e, "TDacDatabase.CreateDatabase - " + GetName() + " - Cannot create " + progId);
    }
  }
  // Only the original starts a pool. Its first AddConnection enters this object, so the pool
  // begins with one entry plus the master clone.
  if (FConnectionPool && !FIsClone) {
    if (!FMasterClone) FMasterClone = NewClone();
    if (!HasPool()) AddConnection();
  }
  if (!FDatabase) throw Exception("TDacDatabase.CreateDatabase - FDatabase = nil");
}

void TDacDatabase::Open() {
  // Without a middleware there is nothing to open, and the call returns without an error.
  if (FMiddleware.empty()) return;
  try {
    if (!FDatabase) CreateDatabase();
    FParams.SetValue("SQLFormat", "TEXT");
    FUseSystemTables = !FParams.GetValue("UseSystemTables").empty();
    FDatabase->SetParams(FParams.GetCommaText());
    FDatabase->Open();
    if (!FConnectionPool || FIsClone || !HasPool()) return;
    // This object is in the list too but is already connected, so it is not opened again. The
    // master clone is left for last.
    for (TDacDatabase* member : PoolConnections())
      if (member != FMasterClone.get() && !member->GetConnected()) member->Open();
    if (FMasterClone && !FMasterClone->GetConnected()) FMasterClone->Open();
  } catch (const Exception& e) {
    // Driver messages may quote the connection parameters, so secret values are masked before the
    // text goes into the new exception.
    const std::string message = MaskParams(e.Message());
    try {
      Close();
    } catch (const Exception&) {
      // The open failure is the one to report.
    }
    throw EDatabaseError("TDacDatabase.Open - " + message);
  }
}

void TDacDatabase::FreePool() {
  std::vector<PoolMember> members;
  std::unique_ptr<TDacDatabase> master;
  {
    std::lock_guard<std::mutex> guard(FPoolLock);
    // The list is emptied under the lock, but the clones are destroyed after it is released, so
    // closing their connections does not hold up other users of the pool. The entry for this
    // object has no Clone and destroys nothing.
    members.swap(FConnections);
    FPoolCreated = false;
    master = std::move(FMasterClone);
  }
  // Each clone closes itself when destroyed; the last goes first.
  while (!members.empty()) members.pop_back();
  if (master) master->Close();
}

void TDacDatabase::Close() {
  if (!FDatabase) return;
  try {
    // Queries let go of their driver objects before the connection closes. They stay in FQueries,
    // and a failure in one does not stop the others.
    if (!IsDestroying()) {
      for (int i = 0; i < FQueries.GetCount(); ++i) {
        auto* query = static_cast<TDacQuery*>(FQueries.GetObject(i));
        try {
          query->Close();
        } catch (const Exception&) {
          // The database closes whatever its queries report.
        }
        query->FreeQuery();
      }
    }
    if (FDatabase->GetConnected()) {
      if (FConnectionPool && !FIsClone && HasPool()) FreePool();
      FDatabase->Close();
    }
  } catch (const Exception& e) {
    // The driver is dropped on failure as well, so the object ends up unconnected and the next
    // Open creates a new driver.
    FDatabase.reset();
    RaiseDacError(e, "TDacDatabase.Close - " + GetName());
  }
  FDatabase.reset();
}

bool TDacDatabase::GetConnected() { return FDatabase && FDatabase->GetConnected(); }

void TDacDatabase::SetConnected(bool Value) {
  // While properties are still being loaded, the middleware and parameters may not be there yet;
  // the wish to connect is remembered and carried out by Loaded.
  if (IsLoading()) {
    if (Value) FStreamedConnected = true;
    return;
  }
  if (Value == GetConnected()) return;
  if (Value)
    Open();
  else
    Close();
}

void TDacDatabase::Loaded() {
  TComponent::Loaded();
  if (FStreamedConnected) SetConnected(true);
}

void TDacDatabase::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // FQueries holds plain pointers that Close uses, so a query that is going away has to leave the
  // list.
  if (Operation == opRemove)
    if (auto* query = dynamic_cast<TDacQuery*>(AComponent)) RemoveQuery(query);
}

void TDacDatabase::SetMiddleware(const std::string& Value) {
  // Setting the same value again keeps the connection; a different one closes it, since the driver
  // was made for the old middleware.
  if (Value == FMiddleware) return;
  Close();
  FMiddleware = Value;
  if (!FConnectionPool || !HasPool()) return;
  {
    std::lock_guard<std::mutex> guard(FPoolLock);
    // Close frees the pool only while connected, so a pool can still exist here. Its clones take
    // the new value directly; the entry for this object has no Clone and is skipped.
    for (PoolMember& m : FConnections)
      if (m.Clone) m.Clone->FMiddleware = Value;
  }
  if (FMasterClone) FMasterClone->SetMiddleware(Value);
}

void TDacDatabase::SetParams(const TWideStrings& Value) {
  // The texts are compared first, so assigning equal parameters does not drop a working
  // connection.
  if (Value.GetTextStr() == FParams.GetTextStr()) return;
  Close();
  FParams.Assign(Value);
  if (!FConnectionPool || !HasPool()) return;
  {
    std::lock_guard<std::mutex> guard(FPoolLock);
    for (PoolMember& m : FConnections)
      if (m.Clone) m.Clone->FParams.Assign(Value);
  }
  if (FMasterClone) FMasterClone->FParams.Assign(Value);
}

void TDacDatabase::TransactionCall(const char* Context, void (IDacDatabase::*Call)()) {
  try {
    if (!FDatabase) return;
    // Without pooling the call goes straight to the driver. With it, the original calls every
    // member that has a driver, stopping at the first failure, and a clone does nothing by itself.
    if (!FConnectionPool) {
      ((*FDatabase).*Call)();
      return;
    }
    if (FIsClone || !HasPool()) return;
    for (TDacDatabase* member : PoolConnections())
      if (member->FDatabase) ((*member->FDatabase).*Call)();
  } catch (const Exception& e) {
    const std::string message = MaskParams(e.Message());
    // The probe rolls back what is still open on the connections and closes those that no longer
    // work, before the error is raised.
    CheckConnection();
    throw EDatabaseError(std::string(Context) + message);
  }
}

void TDacDatabase::StartTransaction() {
  // Starting needs a connection and raises without one, whereas Commit and Rollback return quietly
  // when there is no driver.
  if (!GetConnected()) throw Exception("Database is not connected");
  TransactionCall("TDacDatabase.StartTransaction - ", &IDacDatabase::StartTransaction);
}

void TDacDatabase::Commit() { TransactionCall("TDacDatabase.Commit - ", &IDacDatabase::Commit); }

void TDacDatabase::Rollback() { TransactionCall("TDacDatabase.Rollback - ", &IDacDatabase::Rollback); }

// Pooled, statements ran on the master clone and the members: each of them commits, and the first
// failure is reported once all have been tried.
void TDacDatabase::ForceCommit() {
  if (!FDatabase) return;
  if (!FConnectionPool || FIsClone || !HasPool()) {
    FDatabase->ForceCommit();
    return;
  }
  std::exception_ptr failure;
  for (TDacDatabase* member : PoolConnections()) {
    // A member that has not been opened yet has no driver and nothing to commit.
    if (!member->FDatabase) continue;
    try {
      member->FDatabase->ForceCommit();
    } catch (const Exception&) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

bool TDacDatabase::CheckConnection() {
  if (FConnectionPool && !FIsClone && HasPool())
    for (TDacDatabase* member : PoolConnections())
      if (member != this) member->CheckConnection();
  if (!FDatabase) return false;
  bool works = true;
  try {
    // An open transaction would make the start below fail on a working connection, so it is ended
    // first. Calling this method therefore discards uncommitted work.
    FDatabase->Rollback();
  } catch (const Exception&) {
    // The probe only asks whether a transaction can start.
  }
  try {
    FDatabase->StartTransaction();
  } catch (const Exception&) {
    works = false;
  }
  try {
    // Ends the transaction that the probe itself started.
    FDatabase->Rollback();
  } catch (const Exception&) {
    // As above.
  }
  if (works) return true;
  if (LogInfoEnabled) LogInfo(Logger, nullptr, ClassName(), "CheckConnection - Closing Database");
  try {
    Close();
    if (LogInfoEnabled) LogInfo(Logger, nullptr, ClassName(), "CheckConnection - Database closed");
  } catch (const Exception& e) {
    if (LogWarningEnabled)
      LogWarning(Logger, nullptr, ClassName(), "CheckConnection - Closing database failed: " + MaskParams(e.Message()));
  }
  return false;
}

bool TDacDatabase::HasPool() {
  std::lock_guard<std::mutex> guard(FPoolLock);
  return FPoolCreated;
}

std::vector<TDacDatabase*> TDacDatabase::PoolConnections() {
  // Callers get a copy of the list and can call the members without holding FPoolLock. The
  // pointers are valid only until the pool is freed.
  std::vector<TDacDatabase*> list;
  {
    std::lock_guard<std::mutex> guard(FPoolLock);
    for (const PoolMember& m : FConnections) list.push_back(m.Database);
  }
  if (FMasterClone) list.push_back(FMasterClone.get());
  return list;
}

// The caller must hold FPoolLock. The first call enters this object, which the pool does not own;
// each later call adds an owned clone, so three calls give this object and two clones.
void TDacDatabase::AddConnectionLocked() {
  if (!FPoolCreated) {
    FPoolCreated = true;
    FConnections.push_back({this, nullptr, false});
    return;
  }
  PoolMember member;
  member.Clone = NewClone();
  member.Database = member.Clone.get();
  FConnections.push_back(std::move(member));
}

void TDacDatabase::AddConnection() {
  if (FIsClone) return;
  std::lock_guard<std::mutex> guard(FPoolLock);
  AddConnectionLocked();
}

TDacDatabase* TDacDatabase::AcquireConnection() {
  if (FIsClone) return this;
  TDacDatabase* member = nullptr;
  {
    std::lock_guard<std::mutex> guard(FPoolLock);
    if (!FPoolCreated) AddConnectionLocked();
    // The first free entry is taken, so the first caller gets this object itself. If all are in
    // use the pool grows by one; no caller waits and there is no upper limit.
    auto it = std::find_if(FConnections.begin(), FConnections.end(), [](const PoolMember& m) { return !m.InUse; });
    if (it == FConnections.end()) {
      AddConnectionLocked();
      it = FConnections.end() - 1;
    }
    it->InUse = true;
    member = it->Database;
  }
  // Opening happens outside the lock, because Open calls HasPool, which takes the same
  // non-recursive mutex. The entry is already marked, so no other caller can get it meanwhile.
  if (!member->GetConnected()) {
    try {
      member->Open();
    } catch (const Exception&) {
      // Without this the entry would stay marked as in use although nobody received it.
      ReleaseConnection(member);
      throw;
    }
  }
  return member;
}

// Only the mark is cleared; the connection stays open for the next caller. A database that is not
// in the pool is ignored.
void TDacDatabase::ReleaseConnection(TDacDatabase* Member) {
  std::lock_guard<std::mutex> guard(FPoolLock);
  for (PoolMember& m : FConnections)
    if (m.Database == Member) m.InUse = false;
}

int TDacDatabase::GetConnectionCount() {
  std::lock_guard<std::mutex> guard(FPoolLock);
  return static_cast<int>(FConnections.size());
}

TDacDatabase* TDacDatabase::GetConnection(int Index) {
  std::lock_guard<std::mutex> guard(FPoolLock);
  if (Index < 0 || Index >= static_cast<int>(FConnections.size())) throw ERangeError("Range check error");
  return FConnections[static_cast<std::size_t>(Index)].Database;
}

int TDacDatabase::GetConnectionsInUse() {
  std::lock_guard<std::mutex> guard(FPoolLock);
  int n = 0;
  for (const PoolMember& m : FConnections) n += m.InUse ? 1 : 0;
  return n;
}

void TDacDatabase::AddQuery(TDacQuery* Query) {
  // A query is listed once, however often it is added, so a single removal is enough.
  if (FQueries.IndexOfObject(Query) < 0) FQueries.AddObject(Query->GetName(), Query);
}

void TDacDatabase::RemoveQuery(TDacQuery* Query) {
  const int i = FQueries.IndexOfObject(Query);
  if (i >= 0) FQueries.Delete(i);
}

void TDacDatabase::GetTableNames(TWideStrings& List) {
  // The system-table route needs both the parameter, read at the last Open, and a statement.
  // Otherwise the driver answers, and without a driver List stays as it was.
  if (FUseSystemTables && !FSystemTableStatement.empty()) {
    SystemGetTableNames(List);
    return;
  }
  if (FDatabase) List.SetCommaText(FDatabase->GetTableNames());
}

void TDacDatabase::GetFieldDefs(const std::string& TableName, TWideStrings& List) {
  if (FUseSystemTables && !FSystemFieldStatement.empty()) {
    SystemGetFieldDefs(TableName, List);
    return;
  }
  if (FDatabase) List.SetCommaText(FDatabase->GetFieldDefs(TableName));
}

void TDacDatabase::GetDatabaseNames(TWideStrings& List) { SystemGetDatabaseNames(List); }

void TDacDatabase::LoadConfig(const Ref<IXMLCursor>& Cursor) {
  if (!Cursor || Cursor->GetEOF()) return;
  SetMiddleware(Cursor->GetValue("Middleware"));
  // The parameters go into FParams directly, without the Close that SetParams makes, and reach the
  // driver at the next Open.
  LoadParams(FParams, Cursor->Select("Params"));
}

}  // namespace voxa
