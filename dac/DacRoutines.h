// The database layer's error class and context rule (EDatabaseError, RaiseDacError), the routines
// that run a query against a request context (DAC::Batch, DAC::DBForEach, DAC::Extract, DAC::Fetch,
// DAC::FetchQuery: parameters from the context by name, fields back into it by name, each inside a
// transaction of the query's database) and the reader of "Param" configuration lists (LoadParams).
#pragma once

#include <functional>
#include <string_view>

#include "interfaces/IDacQuery.h"
#include "interfaces/IXMLContext.h"
#include "interfaces/IXMLCursor.h"
#include "platform/Exception.h"

namespace voxa {

class TDacQuery;
class TWideStrings;

/// A failure of the database or query component.
VOXA_DECLARE_EXCEPTION(EDatabaseError, Exception);

/// Raises a new exception of E's class whose message is Context, CR LF and E's message.
[[noreturn]] void RaiseDacError(const Exception& E, std::string_view Context);

/// For each "Param" element under Cursor, in document order: List's value of its "Name" child
/// := its "Value" child (an empty value removes the name). List is not cleared first.
void LoadParams(TWideStrings& List, const Ref<IXMLCursor>& Cursor);

namespace DAC {

/// The body DBForEach calls once per row; Collection is the caller's, passed through unchanged.
using TDBForEachBody = std::function<void(TObject* Collection, TDacQuery& Query, const Ref<IXMLContext>& Context)>;

/// Binds the parameters from Context and executes the query, inside a transaction.
void Batch(TDacQuery& Query, const Ref<IXMLContext>& Context);
/// Binds, opens, and for every row copies the fields into Context and calls Body, until the end
/// or until Body sets "VOXA_Break" to "1"; inside a transaction; the query is always closed.
void DBForEach(TDacQuery& Query, const Ref<IXMLContext>& Context, const TDBForEachBody& Body, TObject* Collection);
/// Binds, opens and copies the first row into Context (empty values without a row); closes.
void Extract(TDacQuery& Query, const Ref<IXMLContext>& Context);
/// Copies the current row of the query into Context.
void Fetch(TDacQuery& Query, const Ref<IXMLContext>& Context);
/// Copies the current row of a driver query into Context; at the end every field name gets the empty text.
void FetchQuery(const Ref<IDacQuery>& Query, const Ref<IXMLContext>& Context);

}  // namespace DAC

}  // namespace voxa
