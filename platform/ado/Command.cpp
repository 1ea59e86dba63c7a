// Command: preparing, binding and running a statement.
#include "platform/ado/Command.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/detail/Session.h"

namespace voxa::ado {

namespace {

// A name that the caller quoted as a whole ("Order Lines", [Order Lines], `Order Lines`) without
// its quotes; any other text is the name itself.
std::string UnquotedName(const std::string& name) {
  if (name.size() < 2) return name;
  const char open = name.front();
  const char close = open == '[' ? ']' : open;
  // Both ends must match, so a name with a quote at one end only is kept as it stands.
  if ((open != '"' && open != '`' && open != '[') || name.back() != close) return name;
  std::string inner;
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    if (name[i] == close) {
      // Inside the quotes a closing quote counts only when doubled, and never in brackets: "a""b"
      // becomes a"b, while [a]b] comes back unchanged.
      if (open == '[' || i + 2 >= name.size() || name[i + 1] != close) return name;  // the quote ends early
      ++i;
    }
    inner += name[i];
  }
  return inner;
}

// A table name always as one quoted name, so that no text of it can become statement text; a
// database that quotes no names takes only plain ones.
std::string TableName(const detail::Backend& db, const std::string& name) {
  const std::string bare = UnquotedName(name);
  const std::string quoted = db.QuoteIdentifier(bare);
  const bool plain = !bare.empty() && std::all_of(bare.begin(), bare.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  // An unchanged result means that the backend added no quotes, so the name would enter the
  // statement bare; only letters, digits and underscores may do that.
  if (quoted == bare && !plain) throw EADOError("The table name '" + name + "' cannot be quoted by this provider.");
  return quoted;
}

}  // namespace

Command::Command() = default;

Command::Command(Connection& connection) { SetActiveConnection(&connection); }

Command::~Command() = default;

void Command::SetActiveConnection(Connection* connection) {
  session_ = connection ? connection->GetSession() : nullptr;
  connection_ = connection;
  // The cached statement was prepared on the earlier session, so the next run has to prepare
  // again.
  statement_.reset();
  statementText_.clear();
}

std::shared_ptr<detail::Statement> Command::PrepareAndBind(CommandTypeEnum type) {
  if (!session_ || !session_->IsOpen())
    throw EADOError("The connection cannot be used to perform this operation. It is either closed or invalid in this context.");
  std::string text;
  switch (type) {
    case adCmdTable: text = "SELECT * FROM " + TableName(session_->Db(), CommandText); break;
    case adCmdStoredProc: throw EADOError("Stored procedures are not supported by this provider.");
    default: text = CommandText; break;
  }
  // A statement marked InUse is left alone even if the text matches; a fresh one replaces it here,
  // and other holders of the shared pointer keep the old one.
  if (statement_ && statement_->IsLive() && !statement_->InUse && statementText_ == text) {
    statement_->Reset();
  } else {
    statement_ = session_->Prepare(text);
    statementText_ = text;
  }
  detail::Statement& stmt = *statement_;
  const int count = stmt.ParameterCount();
  // Counts the unnamed placeholders only; they take the parameters in order from index 0.
  int next = 0;
  for (int i = 1; i <= count; ++i) {
    int index;
    const std::string name = stmt.ParameterName(i);
    // A numbered placeholder is 1-based, so ?3 reads index 2; a named one is looked up without its
    // prefix character, so :id finds "id".
    if (name.empty())
      index = next++;
    else if (name[0] == '?')
      index = std::atoi(name.c_str() + 1) - 1;
    else
      index = Params.IndexOf(std::string_view(name).substr(1));
    if (index < 0 || index >= Params.Count()) {
      // The statement stays cached after a failure, so it is reset before the error leaves, here
      // and when Bind throws.
      statement_->Reset();
      throw EADOError("No value given for one or more required parameters.");
    }
    const Parameter& p = Params.Item(index);
    try {
      // Output and return-value parameters are bound as Empty, whatever Value they carry.
      stmt.Bind(i, p.Direction == adParamOutput || p.Direction == adParamReturnValue ? Variant() : p.Value, p.Type);
    } catch (...) {
      statement_->Reset();
      throw;
    }
  }
  return statement_;
}

Recordset Command::Execute(long long* recordsAffected, CommandTypeEnum options) {
  // An explicit option overrides CommandType for this run only. This call also has to come before
  // connection_ is read, because it throws when the session is missing or closed.
  auto statement = PrepareAndBind(options == adCmdUnspecified ? CommandType : options);
  Recordset rs;
  // Set before rs.Execute, so that the recordset already has the connection's cursor location when
  // it runs the statement.
  rs.CursorLocation = connection_->CursorLocation;
  rs.Execute(session_, std::move(statement), recordsAffected, CommandTimeout);
  return rs;
}

}  // namespace voxa::ado
