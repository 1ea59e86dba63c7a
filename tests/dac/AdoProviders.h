// The back ends the ADO driver's tests run over, each with the tests' tables and rows: a SQLite
// file opened as a Jet database, the same kind of file through the SQLite ODBC driver, and the
// test PostgreSQL server through its ODBC driver (drivers and data source named in the test's own
// ODBC configuration, tests/support/OdbcConfig.h).
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ado/Connection.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/OdbcConfig.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/TempDir.h"

namespace voxa::testing {

/// What the catalogue calls answer over the tests' tables, as each back end names and types them.
struct AdoCatalogue {
  std::string CarsTable;         // the name of the table Cars in this database
  std::string Tables;            // GetTableNames
  std::string SchemaTables;      // GetTableNames with UseTableSchema
  std::string CarsFields;        // GetFieldDefs(CarsTable)
  std::string OrderLinesFields;  // GetFieldDefs("Order Lines")
  std::string CarsIndexes;       // GetIndexDefs(CarsTable)
};

class AdoProvider {
 public:
  virtual ~AdoProvider() = default;

  /// Makes the tests' tables and rows in a fresh database (its files in `dir`) and returns the
  /// ADO connection string that reaches it.
  virtual std::string Create(const std::filesystem::path& dir) = 0;
  /// One value, as text, read by a connection of its own (which sees committed data only).
  virtual std::string Committed(const std::string& sql) const = 0;
  /// The server the back end needs, or null.
  virtual ScriptServerEnvironment* Server() const { return nullptr; }

  /// The name of the test instances.
  std::string Name;
  /// Our own SQLite back end: the database is a file that our connection opens itself.
  bool Native = false;
  /// A date column keeps any text (SQLite's columns are typeless).
  bool TypelessColumns = false;
  /// The server keeps unquoted names in lower case (PostgreSQL).
  bool FoldsNames = false;
  /// The portable type name of the Cost column.
  std::string MoneyType = "FLOAT";
  AdoCatalogue Catalogue;

  /// An unquoted name of the tests' SQL as the server gives it back.
  std::string Folded(std::string name) const {
    if (FoldsNames)
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
  }
};

/// The tests' tables in SQLite, with Jet's type names (CURRENCY, LONG) or with the names the
/// SQLite ODBC driver types (DOUBLE, INTEGER).
inline std::string SqliteTables(bool jetTypes) {
  return std::string("CREATE TABLE Cars (Id INTEGER PRIMARY KEY AUTOINCREMENT, Plate VARCHAR(12), Notes MEMO, Km INTEGER,"
                     " Big BIGINT, Price DOUBLE, Cost ") +
         (jetTypes ? "CURRENCY" : "DOUBLE") +
         ", Sold DATETIME, Photo BLOB, Rate DECIMAL(10,2), Doors NUMERIC(2));"
         "CREATE UNIQUE INDEX CarsPlate ON Cars(Plate);"
         "CREATE INDEX CarsKmSold ON Cars(Km, Sold);"
         "CREATE TABLE \"Order Lines\" (Line " +
         (jetTypes ? "LONG" : "INTEGER") +
         ", Qty SMALLINT);"
         "CREATE VIEW CarPlates AS SELECT Plate FROM Cars;"
         "INSERT INTO Cars (Plate, Km) VALUES ('AA-001', 10), ('AA-002', 20);";
}

/// A SQLite file opened as the Jet database of the dealership.
class JetProvider : public AdoProvider {
 public:
  JetProvider() {
    Name = "Jet";
    Native = TypelessColumns = true;
    MoneyType = "MONEY";
    Catalogue = {"Cars",
                 "CarPlates,Cars,\"Order Lines\"",  // sqlite_sequence is a system table
                 ".CarPlates,.Cars,\".Order Lines\"",
                 "Id=INTEGER,Plate=VARCHAR(12),Notes=MEMO,Km=INTEGER,Big=INT64,Price=FLOAT,Cost=MONEY,Sold=DATE,"
                 "Photo=BLOB,Rate=FLOAT,Doors=INTEGER",
                 "Line=INTEGER,Qty=INTEGER",
                 "\"CarsPlate=CREATE UNIQUE INDEX CarsPlate ON Cars(Plate)\","
                 "\"CarsKmSold=CREATE INDEX CarsKmSold ON Cars(Km, Sold)\","
                 "\"PrimaryKey=CREATE UNIQUE INDEX PrimaryKey ON Cars(Id)\""};
  }
  std::string Create(const std::filesystem::path& dir) override {
    path_ = (dir / "dealer.db").string();
    EXPECT_NO_FATAL_FAILURE(CreateSqliteFile(path_, {SqliteTables(true)}));
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path_ + ";";
  }
  std::string Committed(const std::string& sql) const override { return SqliteValue(path_, sql); }

 private:
  std::string path_;
};

/// A SQLite file through the SQLite ODBC driver, named by a "Driver" key. The catalogue is the
/// driver's: it lists sqlite_sequence as a table, types DECIMAL(10,2) as text of 10 and names
/// the rowid's index.
class SqliteOdbcProvider : public AdoProvider {
 public:
  SqliteOdbcProvider() {
    Name = "SqliteOdbc";
    Catalogue = {"Cars",
                 "Cars,sqlite_sequence,\"Order Lines\",CarPlates",
                 ".Cars,.sqlite_sequence,\".Order Lines\",.CarPlates",
                 "Id=INTEGER,Plate=VARCHAR(12),Notes=MEMO,Km=INTEGER,Big=INT64,Price=FLOAT,Cost=FLOAT,Sold=DATE,"
                 "Photo=BLOB,Rate=VARCHAR(10),Doors=FLOAT",
                 "Line=INTEGER,Qty=INTEGER",
                 "\"sqlite_autoindex_0=CREATE UNIQUE INDEX sqlite_autoindex_0 ON Cars(Id)\","
                 "\"CarsKmSold=CREATE INDEX CarsKmSold ON Cars(Km, Sold)\","
                 "\"CarsPlate=CREATE UNIQUE INDEX CarsPlate ON Cars(Plate)\""};
  }
  std::string Create(const std::filesystem::path& dir) override {
    OdbcConfiguration();
    path_ = (dir / "dealer.db").string();
    EXPECT_NO_FATAL_FAILURE(CreateSqliteFile(path_, {SqliteTables(false)}));
    return "Provider=MSDASQL;Driver={VoxaSQLite};Database=" + path_ + ";NoCreat=1;Timeout=5000;";
  }
  std::string Committed(const std::string& sql) const override { return SqliteValue(path_, sql); }

 private:
  std::string path_;
};

/// The test PostgreSQL server through its ODBC driver, named by a data source of odbc.ini.
class PostgresOdbcProvider : public AdoProvider {
 public:
  PostgresOdbcProvider() {
    Name = "PostgresOdbc";
    FoldsNames = true;
    Catalogue = {"cars",
                 "\"Order Lines\",carplates,cars",
                 "\"public.Order Lines\",public.carplates,public.cars",
                 "id=INTEGER,plate=VARCHAR(12),notes=MEMO,km=INTEGER,big=INT64,price=FLOAT,cost=FLOAT,sold=DATE,"
                 "photo=BLOB,rate=FLOAT,doors=INTEGER",
                 "line=INTEGER,qty=INTEGER",
                 "\"cars_pkey=CREATE UNIQUE INDEX cars_pkey ON cars(id)\","
                 "\"carskmsold=CREATE INDEX carskmsold ON cars(km, sold)\","
                 "\"carsplate=CREATE UNIQUE INDEX carsplate ON cars(plate)\""};
  }
  ScriptServerEnvironment* Server() const override { return PgTestServer::Instance(); }

  std::string Create(const std::filesystem::path&) override {
    OdbcConfiguration("[voxa_pg]\nDriver=VoxaPostgreSQL\nServername=127.0.0.1\nPort=" +
                      std::to_string(PgTestServer::Instance()->Port()) + "\nDatabase=postgres\nUseServerSidePrepare=1\n");
    // ADO's own keys for the login, mapped to the driver's UID and PWD.
    const std::string connection =
        "Provider=MSDASQL;Data Source=voxa_pg;User ID=voxa;Password=\"" + std::string(kPgTestPassword) + "\";";
    ado::Connection c;
    c.Open(connection);
    for (const char* sql :
         {"DROP VIEW IF EXISTS CarPlates", "DROP TABLE IF EXISTS Cars", "DROP TABLE IF EXISTS \"Order Lines\"",
          "CREATE TABLE Cars (Id SERIAL PRIMARY KEY, Plate VARCHAR(12), Notes TEXT, Km INTEGER, Big BIGINT,"
          " Price DOUBLE PRECISION, Cost NUMERIC(19,4), Sold TIMESTAMP, Photo BYTEA, Rate NUMERIC(10,2), Doors NUMERIC(2))",
          "CREATE UNIQUE INDEX CarsPlate ON Cars(Plate)", "CREATE INDEX CarsKmSold ON Cars(Km, Sold)",
          "CREATE TABLE \"Order Lines\" (Line INTEGER, Qty SMALLINT)", "CREATE VIEW CarPlates AS SELECT Plate FROM Cars",
          "INSERT INTO Cars (Plate, Km) VALUES ('AA-001', 10), ('AA-002', 20)"})
      c.Execute(sql);
    connection_ = "DSN=voxa_pg;UID=voxa;PWD=" + std::string(kPgTestPassword) + ";";
    return connection;
  }

  // Read with ODBC's own calls, as the server's text, past our layer.
  std::string Committed(const std::string& sql) const override {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string value = "(no connection)";
    if (SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connection_.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                       SQL_DRIVER_NOPROMPT))) {
      SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
      value.clear();
      char buffer[256];
      SQLLEN length = 0;
      if (SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)) && SQL_SUCCEEDED(SQLFetch(stmt)) &&
          SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length)) && length != SQL_NULL_DATA)
        value = buffer;
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return value;
  }

 private:
  std::string connection_;
};

}  // namespace voxa::testing
