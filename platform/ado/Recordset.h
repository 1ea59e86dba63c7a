// ADO's Recordset with its Fields: the rows of a statement, either read whole at open (client
// cursor: every move allowed, RecordCount known) or stepped from the live statement (server
// cursor: forward only). Fields of rows from one table can be edited and written back (Update).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dispatch.h"  // completes Variant's dispatch member
#include "platform/ado/AdoTypes.h"
#include "platform/ado/FieldTypes.h"

namespace voxa::ado {

namespace detail {
class Session;
class Statement;
}
class Command;
class Connection;
class Recordset;

/// The description of one column of a recordset.
struct FieldMeta {
  std::string Name;
  FieldTypeInfo Info;
  std::string BaseTable;   // the table the column comes from, empty for expressions
  std::string BaseColumn;  // its name in that table
};

/// One field of the current row (a light handle on its recordset).
class Field {
 public:
  Field(Recordset& recordset, int index) : rs_(&recordset), index_(index) {}
  const std::string& Name() const;
  DataTypeEnum Type() const;
  int DefinedSize() const;
  int Precision() const;
  int NumericScale() const;
  /// The value in the current row (Null for SQL NULL); raises ADO's no-current-record error at BOF or EOF.
  Variant Value() const;
  /// Changes the value in the current row; it is written by Update or the next move.
  void SetValue(const Variant& value);

 private:
  Recordset* rs_;
  int index_;
};

class Recordset {
 public:
  Recordset();
  ~Recordset();
  Recordset(Recordset&&) noexcept;
  Recordset& operator=(Recordset&&) noexcept;

  /// Where the rows are kept; read at Open.
  CursorLocationEnum CursorLocation = adUseServer;
  /// Client cursors are static, server cursors forward-only, whatever is asked.
  CursorTypeEnum CursorType = adOpenForwardOnly;
  /// adLockReadOnly refuses edits; the other kinds allow them.
  LockTypeEnum LockType = adLockReadOnly;

  /// Runs `source` into this recordset; a statement without rows leaves it closed.
  void Open(Command& source, CursorTypeEnum cursorType = adOpenUnspecified,
            LockTypeEnum lockType = adLockUnspecified, CommandTypeEnum options = adCmdUnspecified);
  /// Runs the statement text `sql` on `connection` into this recordset.
  void Open(std::string_view sql, Connection& connection, CursorTypeEnum cursorType = adOpenUnspecified,
            LockTypeEnum lockType = adLockUnspecified, CommandTypeEnum options = adCmdText);
  /// Releases the rows (pending edits are dropped); nothing when already closed.
  void Close() noexcept;
  /// adStateOpen or adStateClosed.
  ObjectStateEnum State() const noexcept;

  /// True after the last row (and for an empty recordset).
  bool Eof() const;
  /// True before the first row (and for an empty recordset).
  bool Bof() const;
  /// Moves to the next row; raises at EOF.
  void MoveNext();
  /// Client cursors only: previous, first and last rows.
  void MovePrevious();
  void MoveFirst();
  void MoveLast();
  /// Number of rows of a client cursor; -1 for a server cursor.
  long long RecordCount() const;

  /// Number of fields.
  int FieldCount() const;
  /// The field at 0-based `index`, or named `name` (letter case ignored); raises when absent.
  Field Fields(int index);
  Field Fields(std::string_view name);
  /// The description of the field at `index`.
  const FieldMeta& FieldInfo(int index) const;

  /// Writes the edited fields of the current row to their table.
  void Update();
  /// Drops the edits of the current row.
  void CancelUpdate() noexcept { edits_.clear(); }

  /// One result per statement: the next recordset is always closed.
  Recordset NextRecordset();

  /// Internal: a client recordset over rows built in memory (schema recordsets).
  static Recordset FromRows(std::vector<FieldMeta> fields, std::vector<std::vector<Variant>> rows);

 private:
  friend class Field;
  friend class Command;
  friend class Connection;

  // Executes the prepared statement; opens this recordset when it yields rows.
  void Execute(const std::shared_ptr<detail::Session>& session, std::shared_ptr<detail::Statement> statement,
               long long* recordsAffected, int timeoutSeconds);
  void RequireOpen() const;
  void RequireCurrentRow() const;
  void StepServer();
  // Appends the current row of `statement` to the client cursor's values.
  void ReadRow(detail::Statement& statement);
  // The stored value of field `index` in the current row of a client cursor.
  Variant& StoredValue(int index);
  const Variant& StoredValue(int index) const { return const_cast<Recordset*>(this)->StoredValue(index); }
  Variant CurrentValue(int index) const;
  void FlushEdits();

  std::shared_ptr<detail::Session> session_;
  std::shared_ptr<detail::Statement> statement_;  // server cursor
  std::vector<FieldMeta> fields_;
  std::vector<Variant> values_;  // client cursor: the rows one after another, FieldCount values each
  long long rowCount_ = 0;
  long long position_ = 0;
  bool open_ = false;
  bool server_ = false;
  bool serverEof_ = true;
  std::map<int, Variant> edits_;
};

}  // namespace voxa::ado
