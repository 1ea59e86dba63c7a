// The XMPP delivery routines: user lookup, chat stanzas and the stanza writer.
#include "net/XMPPServer.h"

#include <libxml/tree.h>
#include <unistd.h>

#include <optional>

#include "foundation/Buffer.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/TextUtils.h"
#include "foundation/TraceLog.h"
#include "foundation/WideStrings.h"
#include "platform/Utf8.h"
#include "platform/xml/XmlChars.h"
#include "platform/xml/XmlDocument.h"

namespace voxa {

namespace {

// Delivers chat messages to the connected clients of an XMPP server. SendMessageToUser escapes the
// text, walks the client list under the server's lock and calls SendChatMessage for each matching
// session. That builds one stanza and passes it to Write, which records its start in the session
// before sending it. HTML enters the stanza as markup only if it parses as XML. Lookup by user id
// uses the same list and lock.
std::string Replace(std::string_view Text, std::string_view From, std::string_view To) {
  std::string result;
  for (std::size_t at = 0;;) {
    const std::size_t found = Text.find(From, at);
    result.append(Text.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
    if (found == std::string_view::npos) return result;
    result.append(To);
    // The search resumes behind the match in Text, so inserted text is not searched again: "a&b"
    // becomes "a&amp;b" and stops there. From must not be empty, or the position would never
    // advance.
    at = found + From.size();
  }
}

// Text for a single-quoted attribute value.
std::string AttributeEscape(std::string_view Text) {
  std::string result;
  for (const char ch : Text) {
    switch (ch) {
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '\'': result += "&apos;"; break;
      case '"': result += "&quot;"; break;
      default: result += ch;
    }
  }
  return result;
}

// Drops the comments and processing instructions below Node: a stanza may carry neither.
void DropCommentsAndInstructions(xmlNodePtr Node) {
  for (xmlNodePtr child = Node->children; child;) {
    // The next sibling is read first, because child may be freed below and its links with it.
    xmlNodePtr next = child->next;
    if (child->type == XML_COMMENT_NODE || child->type == XML_PI_NODE) {
      // xmlFreeNode does not detach a node from the tree, so it is unlinked first; otherwise the
      // parent and siblings would still point to it.
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      DropCommentsAndInstructions(child);
    }
    child = next;
  }
}

// The HTML as markup for the stanza, written out again from its parsed tree; nothing when it
// is not well-formed (inserted as it is, it could end the stanza early).
std::optional<std::string> Markup(const std::string& HTML) {
  auto document = MakeRef<XmlDocument>(XmlDocument::Mode::Stylesheet);
  // The wrapper gives the fragment the single root XML requires, so "Hi <b>you</b>" parses. A
  // fragment that closes the wrapper itself, such as "</body><p>", fails here.
  if (!document->LoadXML("<body>" + HTML + "</body>")) return std::nullopt;
  xmlNodePtr body = document->DocumentElement();
  DropCommentsAndInstructions(body);
  std::string markup;
  // Only the wrapper's children are written, not the wrapper. Empty HTML therefore gives an empty
  // string, which still counts as markup.
  for (xmlNodePtr child = body->children; child; child = child->next) markup += XmlDocument::NodeXML(child);
  return markup;
}

}  // namespace

std::string ExtractBareJID(std::string_view JID) { return std::string(JID.substr(0, JID.find('/'))); }

// A resource already in JID is replaced: "anna@host/old" with "phone" gives "anna@host/phone", and
// with an empty Resource "anna@host".
std::string MakeFullJID(std::string_view JID, std::string_view Resource) {
  std::string result = ExtractBareJID(JID);
  if (!Resource.empty()) result.append("/").append(Resource);
  return result;
}

TXMLSocket* GetSocketFromUserID(TXMLXMPPServer& Server, std::string_view UserID) {
  try {
    if (!Server.ClientsLock) return nullptr;
    std::lock_guard lock(*Server.ClientsLock);
    if (!Server.Clients) return nullptr;
    for (TXMLSocket* client : *Server.Clients) {
      // The cast gives null for a client whose Data is unset or is no XMPP session, and such
      // clients are passed over.
      const auto* session = dynamic_cast<TXMLXMPPSession*>(client->Data);
      if (session && session->UserID == UserID) return client;
    }
    return nullptr;
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLXMPPServer.GetSocketFromUserID - UserID[" + std::string(UserID) + "]");
  }
}

TXMLXMPPSession* GetUserFromUserID(TXMLXMPPServer& Server, std::string_view UserID) {
  TXMLSocket* socket = GetSocketFromUserID(Server, UserID);
  return socket ? dynamic_cast<TXMLXMPPSession*>(socket->Data) : nullptr;
}

bool SendMessageToUser(TXMLXMPPServer& Server, std::string_view ToAddress, std::string_view From,
                       std::string_view HTML, std::string_view Text) {
  if (!Server.ClientsLock || !Server.Clients) return false;
  // A bare "&", as in "a=1&b=2", would make the HTML fail to parse. An entity is escaped too, so
  // "&lt;" arrives as those four characters.
  const std::string html = Replace(HTML, "&", "&amp;");
  // "&" goes first; done last, it would also escape the "&" of the new "&lt;" and "&gt;".
  const std::string text = Replace(Replace(Replace(Text, "&", "&amp;"), "<", "&lt;"), ">", "&gt;");
  // BareJID is stored in lower case without a resource, so ToAddress must be a bare address;
  // "Anna@Host" matches "anna@host".
  const std::string key = WideLowerCase(ToAddress);
  bool sent = false;
  // The lock is held through all the sends, so a slow client delays other users of the list. An
  // exception from one send ends the loop, and later connections get nothing.
  std::lock_guard lock(*Server.ClientsLock);
  for (TXMLSocket* client : *Server.Clients) {
    auto* session = dynamic_cast<TXMLXMPPSession*>(client->Data);
    if (!session || session->BareJID != key || session->Online != 1) continue;
    SendChatMessage(Server, *client, *session, text, html, From);
    sent = true;
  }
  return sent;
}

// Text goes into the body as it stands, so the caller must have escaped it, as SendMessageToUser
// does.
void SendChatMessage(TXMLXMPPServer& Server, TXMLSocket& Socket, TXMLXMPPSession& Session, std::string_view Text,
                     std::string_view HTML, std::string_view From) {
  const std::string to = XMLCharSafe(MakeFullJID(Session.JID, Session.Resource));
  const std::string text = XMLCharSafe(Text);
  const std::string html = XMLCharSafe(HTML);
  std::string stanza = "<message from='" + AttributeEscape(XMLCharSafe(From)) + "' to='" + AttributeEscape(to) +
                       "' type='chat'><x xmlns='jabber:x:event'><composing/></x><body>";
  if (const std::optional<std::string> markup = Markup(html)) {
    stanza += text + "</body><html xmlns='http://jabber.org/protocol/xhtml-im'><body xmlns='http://www.w3.org/1999/xhtml'>" +
              *markup + "</body></html>";
  } else {
    // HTML that does not parse goes as text only: in the body, when there is no text of its own.
    stanza += (text.empty() ? Replace(Replace(html, "<", "&lt;"), ">", "&gt;") : text) + "</body>";
  }
  stanza += "</message>";
  Write(Server, Socket, Session, AnsiToUTF8W(stanza));
}

void Write(TXMLXMPPServer& Server, TXMLSocket& Socket, TXMLXMPPSession& Session, std::string_view Data) {
  // Time and text are recorded before sending, so they remain even when the send fails.
  Session.LastWriteTime = Now();
  Session.LastWrite = Utf8Left(Data, 128);
  if (LogDebugEnabled)
    LogDebug(Logger, nullptr, Server.LogCategory,
             "#" + std::to_string(gettid()) + " " + Socket.Host + " Write: " + std::string(Data));
  for (std::size_t done = 0; done < Data.size();) {
    auto buffer = MakeRef<TBuffer>();
    buffer->SetAsString(Data.substr(done));
    // SendBuf may take only part of the data: if it takes 600 of 1000 bytes, the next round sends
    // the other 400.
    done += static_cast<std::size_t>(Socket.SendBuf(*buffer, buffer->GetSize(), 0));
  }
}

}  // namespace voxa
