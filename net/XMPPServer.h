// What the framework needs of its own XMPP server to deliver instant messages: the server
// (a listening TXMLSocket whose accepted clients carry their XMPP session as Data), the
// session record of a connection, and the routines that find a user and write chat stanzas
// to every available connection of a recipient. The stream handling itself (negotiation,
// authentication, binding, presence) belongs to the server program, not to these routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/XMLSocket.h"
#include "platform/Object.h"
#include "platform/rtl/DateTime.h"

namespace voxa {

/// The XMPP server: a listening socket with the server's own address.
class TXMLXMPPServer : public TXMLSocket {
 public:
  /// A server socket whose trace lines carry its class name.
  TXMLXMPPServer() { LogCategory = "TXMLXMPPServer"; }
  /// The server's own address, the sender when the real sender is not connected.
  std::string JID;
};

/// The XMPP session of one client connection (the client socket's Data).
class TXMLXMPPSession : public TObject {
 public:
  /// The address the client bound, as given.
  std::string JID;
  /// The address without resource, lower-cased.
  std::string BareJID;
  /// When the last stanza was written.
  TDateTime LastWriteTime = 0;
  /// The first 128 characters of the last stanza written.
  std::string LastWrite;
  /// 1 when the client is available for messages.
  std::int32_t Online = 0;
  /// The resource the client bound.
  std::string Resource;
  /// The framework's user id of the authenticated client.
  std::string UserID;
};

/// The text before the first "/", or the whole text.
std::string ExtractBareJID(std::string_view JID);
/// The bare address, then "/" and Resource when Resource is not empty.
std::string MakeFullJID(std::string_view JID, std::string_view Resource);
/// The first client socket whose session's UserID equals UserID exactly, or null.
TXMLSocket* GetSocketFromUserID(TXMLXMPPServer& Server, std::string_view UserID);
/// The session of that socket, or null.
TXMLXMPPSession* GetUserFromUserID(TXMLXMPPServer& Server, std::string_view UserID);
/// Sends a chat message to every available connection of the bare address ToAddress; True when one got it.
bool SendMessageToUser(TXMLXMPPServer& Server, std::string_view ToAddress, std::string_view From,
                       std::string_view HTML, std::string_view Text);
/// Writes a chat stanza with a composing event and an XHTML body to one connection. Text is
/// XML-escaped; HTML that is not well-formed goes as text only. Characters XML forbids become
/// U+FFFD; comments and processing instructions in the HTML are dropped.
void SendChatMessage(TXMLXMPPServer& Server, TXMLSocket& Socket, TXMLXMPPSession& Session, std::string_view Text,
                     std::string_view HTML, std::string_view From);
/// Records the stanza in the session and sends all of it.
void Write(TXMLXMPPServer& Server, TXMLSocket& Socket, TXMLXMPPSession& Session, std::string_view Data);

}  // namespace voxa
