// What the instant-messaging client and its conversations share: the command and error
// tables, presence codes, line and MIME helpers, the percent-encoding of friendly names,
// the contact record and its owning list, the frame reader of a connection, the steps both
// readers take on their sockets and transaction lists, the shared client and CheckMessenger.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/WideStrings.h"
#include "platform/Object.h"

namespace voxa {

class TMSNMessenger;
class TXMLSocket;

/// Presence status: the number of a wire code of the status table.
using TMSNStatus = std::uint8_t;

/// The 30 command names, in table order.
const std::vector<std::string>& MSNCommands();
/// The 38 error codes with their messages, in table order.
const std::vector<std::pair<std::string, std::string>>& MSNErrors();
/// The wire codes of the status numbers 0 to 8.
const std::vector<std::string>& MSNStatusCodes();

/// One contact or conversation participant.
class TMSNUser : public TObject {
 public:
  /// A user with its sign-in name, status number and decoded display name.
  TMSNUser(std::string Account, std::int32_t Status, std::string FriendlyName)
      : Account(std::move(Account)), FriendlyName(std::move(FriendlyName)), Status(Status) {}
  std::string Account;
  std::string FriendlyName;
  std::int32_t Status;
};

/// A list of users that owns its items.
class TMSNUsers : public TObject {
 public:
  TMSNUsers() = default;
  ~TMSNUsers() override { Clear(); }
  TMSNUsers(const TMSNUsers&) = delete;
  TMSNUsers& operator=(const TMSNUsers&) = delete;

  /// Appends User and returns its index.
  int Add(TMSNUser* User);
  /// Frees every user, then empties the list.
  void Clear();
  /// Frees the user at Index and removes the entry.
  void Delete(int Index);
  /// The position of User, or -1.
  int IndexOf(const TMSNUser* User) const;
  /// The user at Index.
  TMSNUser* Get(int Index) const { return items_.at(static_cast<std::size_t>(Index)); }
  /// Frees User when listed and removes it.
  void Remove(TMSNUser* User);
  /// Removes User from the list without freeing it; true when it was listed.
  bool Extract(TMSNUser* User);
  /// The first user whose Account equals Account exactly, or null.
  TMSNUser* Find(std::string_view Account) const;
  /// Number of users.
  int GetCount() const noexcept { return static_cast<int>(items_.size()); }

 private:
  std::vector<TMSNUser*> items_;
};

/// One line read from a connection (with its CR LF) and, for "MSG", its payload.
struct TMSNFrame {
  std::string Line;
  std::string Payload;
  bool IsMessage = false;
};

/// Splits the bytes read from a connection into frames; a frame cut by the end of a chunk is
/// kept for the next one, up to 1 MiB.
class TMSNFrameReader {
 public:
  /// A reader whose overflow error names Owner ("Owner - line too long").
  explicit TMSNFrameReader(std::string Owner) : owner_(std::move(Owner)) {}

  /// Starts reading Chunk after what the last Keep left; bytes not kept are dropped.
  void Feed(std::string_view Chunk);
  /// Takes the next whole frame; false when the rest is a cut frame or nothing.
  bool Next(TMSNFrame& Frame);
  /// Keeps the unread rest for the next Feed; throws when it exceeds the cap.
  void Keep();
  /// Drops what was kept.
  void Clear() noexcept { pending_.clear(); }

 private:
  std::string owner_;
  std::string data_;     // the chunk being read, after the kept bytes
  std::size_t at_ = 0;   // the start of the first unread frame in data_
  std::string pending_;  // the bytes kept for the next Feed
};

/// The one shared client; null until the first successful CheckMessenger, never freed.
inline std::atomic<TMSNMessenger*> MSNMessenger{nullptr};

/// Creates the shared client on first use and starts its login; False without credentials.
/// Raises when the shared client exists for another account or password.
bool CheckMessenger(const std::string& Host, const std::string& Port, const std::string& LoginHost, bool Wait,
                    const std::string& Password, const std::string& UserName);

/// The message of an error code, or "Unknown error code".
std::string MSNErrorText(std::string_view Code);
/// The text before the first blank, or the whole line (not trimmed).
std::string MSNCommandName(std::string_view Line);
/// The fourth blank-separated token of the trimmed line as an integer (a negative one is refused).
int MSNPayloadLength(std::string_view Line);
/// The status number of a wire code; 1 (offline) for any other code.
TMSNStatus MSNStatusFromCode(std::string_view Code);
/// True when the trimmed, upper-cased text is a command name of the table.
bool IsMSNCommand(std::string_view Text);
/// True when the first Length(Trim(Text)) characters of Text are digits (an empty text too).
bool IsNumericText(std::string_view Text);
/// Clears List, then adds every piece of Text between separators (the last one always).
void SplitText(std::string_view Text, std::string_view Separator, TWideStrings& List);
/// The lines before the first empty line, each followed by CR LF.
std::string MIMEHeader(std::string_view Message);
/// The lines after the first empty line, each followed by CR LF.
std::string MIMEBody(std::string_view Message);
/// The value of header Name (exact case) in the header block.
std::string MIMEHeaderValue(std::string_view Message, std::string_view Name);
/// The "MIME-Version" value.
std::string MIMEVersion(std::string_view Message);
/// The "Content-Type" value cut before its first ";".
std::string MIMEContentType(std::string_view Message);
/// The charset named in the "Content-Type" value.
std::string MIMECharset(std::string_view Message);
/// The blank-separated tokens of the trimmed line.
std::vector<std::string> MSNTokens(std::string_view Line);
/// "Command Number" and, when Rest is not empty, " Rest": a command line before its terminator.
std::string MSNCommandLine(std::string_view Command, std::string_view Number, std::string_view Rest);
/// Removes the pending transaction Number ("number=command line" items); false when none is.
bool TakeMSNTransaction(TWideStrings& Transactions, std::string_view Number);
/// Sends all of Text on Socket, as many sends as it takes.
void SendMSNText(TXMLSocket& Socket, std::string_view Text);
/// Receives what Socket has, at most one 4 KiB chunk.
std::string ReceiveMSNChunk(TXMLSocket& Socket);
/// Percent-encodes the characters a friendly name must not carry on a command line.
std::string MSNURLEncode(std::string_view Text);
/// Reverses MSNURLEncode; other escapes are dropped.
std::string MSNURLDecode(std::string_view Text);

}  // namespace voxa
