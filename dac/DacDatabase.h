// TDacDatabase: the database component. It chooses a driver by its Middleware, hands its Params
// to the driver, opens and closes the connection, nests transactions, wraps driver failures in
// messages that name the component and, in pooled mode, keeps extra connections so that several
// result sets can be open at once while every statement that changes data runs on one dedicated
// connection (the master clone). The catalogue through configured system queries is in
// SystemTables.cpp.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Stats.h"
#include "foundation/WideStrings.h"
#include "interfaces/IDacDatabase.h"
#include "interfaces/IXMLCursor.h"
#include "platform/rtl/Component.h"

namespace voxa {

class TDacQuery;

class TDacDatabase : public TComponent {
 public:
  /// Empty Params, Middleware "BDE", KeepConnection True, no pool.
  explicit TDacDatabase(TComponent* AOwner = nullptr);
  /// Closes, then frees the pool, the system queries and their lists.
  ~TDacDatabase() override;

  /// Creates the driver when needed, sends Params and connects (the pool too, when pooled).
  void Open();
  /// Closes the attached queries, the pool and the connection, and releases the driver.
  void Close();
  /// The driver connection is open.
  bool GetConnected();
  /// Opens or closes; while loading only remembers a True value.
  void SetConnected(bool Value);

  /// Starts a (nested) transaction; "Database is not connected" when closed.
  void StartTransaction();
  /// Ends one nesting level; the outermost commits.
  void Commit();
  /// Rolls back at once, whatever the nesting.
  void Rollback();
  /// Commits at once, whatever the nesting: the own connection, and pooled every member and the master clone.
  void ForceCommit();
  /// Probes the connections after a failure; closes this database when its own is broken.
  bool CheckConnection();
  /// Makes the driver database for Middleware (and, pooled, the master clone and the pool list).
  void CreateDatabase();

  /// A free pool member (growing the pool when none is free), connected; mark it used.
  TDacDatabase* AcquireConnection();
  /// Gives back a member that AcquireConnection handed out; anything else is ignored.
  void ReleaseConnection(TDacDatabase* Member);
  /// Starts the pool list with this database, or appends a new clone to it.
  void AddConnection();

  /// Attaches a query (called by the query component).
  void AddQuery(TDacQuery* Query);
  /// Detaches a query.
  void RemoveQuery(TDacQuery* Query);

  /// Table names, from the driver or the configured system query.
  void GetTableNames(TWideStrings& List);
  /// "Field=portable type" items of a table, from the driver or the configured system query.
  void GetFieldDefs(const std::string& TableName, TWideStrings& List);
  /// Database names, from the configured system query.
  void GetDatabaseNames(TWideStrings& List);
  /// Sets Middleware and Params from a DataSource element; nothing without a cursor or at its end.
  void LoadConfig(const Ref<IXMLCursor>& Cursor);

  /// Runs the configured database-names statement.
  void SystemGetDatabaseNames(TWideStrings& List);
  /// Runs the configured table-names statement.
  void SystemGetTableNames(TWideStrings& List);
  /// Runs the configured table-fields statement for one table (its name bound as a parameter).
  void SystemGetFieldDefs(const std::string& TableName, TWideStrings& List);

  bool GetKeepConnection() const noexcept { return FKeepConnection; }
  void SetKeepConnection(bool Value) noexcept { FKeepConnection = Value; }
  const std::string& GetMiddleware() const noexcept { return FMiddleware; }
  /// A different value (letter case counts) closes the database first.
  void SetMiddleware(const std::string& Value);
  /// The connection parameters; changed directly they do not close the database.
  TWideStrings& Params() noexcept { return FParams; }
  /// A list with a different text closes the database first.
  void SetParams(const TWideStrings& Value);
  /// Pooled mode; the owner sets it before the first Open.
  bool GetConnectionPool() const noexcept { return FConnectionPool; }
  void SetConnectionPool(bool Value) noexcept { FConnectionPool = Value; }
  /// The owner's statistics record that the queries add their durations to (not owned; may be null).
  TStats* GetDatabaseStats() const noexcept { return FDatabaseStats; }
  void SetDatabaseStats(TStats* Value) noexcept { FDatabaseStats = Value; }
  /// The driver database, or null while closed.
  const Ref<IDacDatabase>& GetDatabase() const noexcept { return FDatabase; }
  /// This object is a pool member or a master clone.
  bool IsClone() const noexcept { return FIsClone; }
  /// The clone every ExecSQL of a pooled database runs on, or null.
  TDacDatabase* GetMasterClone() const noexcept { return FMasterClone.get(); }
  /// Number of pool members (0 without a pool list).
  int GetConnectionCount();
  /// Pool member Index (0 is this database).
  TDacDatabase* GetConnection(int Index);
  /// Number of pool members handed out and not given back.
  int GetConnectionsInUse();
  /// System-tables mode ("UseSystemTables" non-empty at Open).
  bool GetUseSystemTables() const noexcept { return FUseSystemTables; }
  /// The attached queries (name = component name, object = the query).
  const TWideStrings& Queries() const noexcept { return FQueries; }

  // The configured system queries (LoadSystemTables). Text setters store only a changed value;
  // parameter setters take the CRLF text of "Name=Value" items.
  void SetSystemDatabaseFields(const Ref<IXMLCursor>& Value) { FSystemDatabaseFields = Value; }
  void SetSystemDatabaseParams(const std::string& Value);
  void SetSystemDatabaseStatement(const std::string& Value);
  void SetSystemFieldFields(const Ref<IXMLCursor>& Value) { FSystemFieldFields = Value; }
  void SetSystemFieldParams(const std::string& Value);
  void SetSystemFieldStatement(const std::string& Value);
  void SetSystemTableFields(const Ref<IXMLCursor>& Value) { FSystemTableFields = Value; }
  void SetSystemTableParams(const std::string& Value);
  void SetSystemTableStatement(const std::string& Value);
  void SetSystemTypeMappings(const Ref<IXMLCursor>& Value) { FSystemTypeMappings = Value; }
  const std::string& GetSystemDatabaseStatement() const noexcept { return FSystemDatabaseStatement; }
  const std::string& GetSystemTableStatement() const noexcept { return FSystemTableStatement; }
  const std::string& GetSystemFieldStatement() const noexcept { return FSystemFieldStatement; }

  const char* ClassName() const noexcept override { return "TDacDatabase"; }

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  struct PoolMember {
    TDacDatabase* Database = nullptr;
    std::unique_ptr<TDacDatabase> Clone;
    bool InUse = false;
  };

  std::unique_ptr<TDacDatabase> NewClone();
  void AddConnectionLocked();
  bool HasPool();
  // The members other than this database, and the master clone, for calls on every connection.
  std::vector<TDacDatabase*> PoolConnections();
  void FreePool();
  void TransactionCall(const char* Context, void (IDacDatabase::*Call)());
  // The message with the values of secret parameters masked.
  std::string MaskParams(std::string Message) const;
  TDacQuery& SystemQuery(std::unique_ptr<TDacQuery>& Query);
  void RunSystemList(std::unique_ptr<TDacQuery>& Query, const std::string& Statement, TWideStrings* Params,
                     const Ref<IXMLCursor>& Fields, const char* Column, TWideStrings& List);

  bool FConnectionPool = false;
  std::mutex FPoolLock;  // guards FPoolCreated and FConnections
  bool FPoolCreated = false;
  std::vector<PoolMember> FConnections;
  std::unique_ptr<TDacDatabase> FMasterClone;
  TStats* FDatabaseStats = nullptr;
  bool FIsClone = false;
  Ref<IDacDatabase> FDatabase;
  bool FKeepConnection = true;
  std::string FMiddleware = "BDE";
  TWideStrings FParams;
  TWideStrings FQueries;
  bool FStreamedConnected = false;

  Ref<IXMLCursor> FSystemDatabaseFields;
  std::unique_ptr<TDacQuery> FSystemDatabaseQuery;
  std::unique_ptr<TWideStrings> FSystemDatabaseParams;
  std::string FSystemDatabaseStatement;
  Ref<IXMLCursor> FSystemFieldFields;
  std::unique_ptr<TDacQuery> FSystemFieldQuery;
  std::unique_ptr<TWideStrings> FSystemFieldParams;
  std::string FSystemFieldStatement;
  Ref<IXMLCursor> FSystemTableFields;
  std::unique_ptr<TDacQuery> FSystemTableQuery;
  std::unique_ptr<TWideStrings> FSystemTableParams;
  std::string FSystemTableStatement;
  Ref<IXMLCursor> FSystemTypeMappings;
  bool FUseSystemTables = false;
};

}  // namespace voxa
