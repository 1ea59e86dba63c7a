// Dynamic databases: with the setting VOXA_DynamicDatabases "1", each request may point a
// database of its collection at another entry of the databases file ("Databases.xml" beside the
// program unless DatabasesFileName names one) through the server value "VOXA_" + database name;
// without that value the database takes its entry of the data-source configuration again.
#pragma once

#include "interfaces/IXMLRequest.h"

namespace voxa {

class TXMLApplication;
class TXMLCollection;

/// Configures every database of Collection for Request as above; nothing unless the setting is
/// "1". Raises "Databases file not found: " + file and "Database not found: " + database.
void ConnectDynamicDatabases(TXMLApplication& Application, TXMLCollection& Collection,
                             const Ref<IXMLRequest>& Request);

}  // namespace voxa
