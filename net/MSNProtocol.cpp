// The instant-messaging tables, helpers, contact list, frame reader and the shared client's
// entry point.
#include "net/MSNProtocol.h"

#include <algorithm>
#include <mutex>

#include "foundation/Buffer.h"
#include "foundation/RaiseWithContext.h"
#include "net/MSNMessenger.h"
#include "net/XMLSocket.h"
#include "platform/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// More bytes than this waiting for a line end or a payload end ends the connection.
constexpr std::size_t kMaxPending = 1 << 20;

// The characters MSNURLEncode replaces and their escapes; CR and LF are encoded as well so
// that no friendly name can end a command line.
struct Escape {
  char ch;
  const char* code;
};
constexpr Escape kEscapes[] = {{' ', "%20"},  {'"', "%22"}, {'#', "%23"}, {'%', "%25"}, {'<', "%3C"}, {'>', "%3E"},
                               {'[', "%5B"},  {'\\', "%5C"}, {']', "%5D"}, {'^', "%5E"}, {'`', "%60"}, {'{', "%7B"},
                               {'|', "%7C"},  {'}', "%7D"}, {'~', "%7E"}};

// Collects the pieces of SplitText in a vector, empty ones included. The MIME helpers need those,
// since the blank line between header and body arrives as an empty piece: "A: 1\r\n\r\nhi" gives
// "A: 1", "" and "hi".
std::vector<std::string> Tokens(std::string_view Text, std::string_view Separator) {
  TWideStrings list;
  SplitText(Text, Separator, list);
  std::vector<std::string> result;
  for (int i = 0; i < list.GetCount(); ++i) result.push_back(list.Get(i));
  return result;
}

}  // namespace

const std::vector<std::string>& MSNCommands() {
  // Built once on the first call; C++ makes that initialization thread-safe, and the returned
  // reference stays valid afterwards. IsMSNCommand searches this table, so a name missing here is
  // not recognized as a command by the session's dispatcher.
  static const std::vector<std::string> commands = {"ACK", "ADD", "ANS", "BLP", "BPR", "BYE", "CAL", "CHG",
                                                    "CHL", "CVR", "FLN", "GTC", "INF", "ILN", "IRO", "JOI",
                                                    "LSG", "LST", "MSG", "NAK", "NLN", "OUT", "PRP", "QRY",
                                                    "REM", "RNG", "SYN", "USR", "VER", "XFR"};
  return commands;
}

const std::vector<std::pair<std::string, std::string>>& MSNErrors() {
  static const std::vector<std::pair<std::string, std::string>> errors = {
      {"200", "Syntax error."},
      {"201", "Invalid parameter."},
      {"205", "Invalid User."},
      {"206", "FQDN Missing."},
      {"207", "Already logged in."},
      {"208", "Invalid UserName."},
      {"209", "Invalid Friendly Name."},
      {"210", "List is full."},
      {"215", "Already there."},
      {"216", "Not on list."},
      {"217", "Session opening error."},
      {"218", "Already in the mode."},
      {"219", "Already in opposite list."},
      {"280", "Switchboard failed."},
      {"281", "Transfer failed."},
      {"300", "Required fields are missing."},
      {"302", "Not logged in."},
      {"500", "Internal Server Error."},
      {"501", "Database Server Error."},
      {"510", "File Operation Error."},
      {"520", "Memory Allocation Error."},
      {"540", "Challenge error."},
      {"600", "Server is busy."},
      {"601", "Server is unavailable."},
      {"602", "Notification Server is down."},
      {"603", "Database Connection Error."},
      {"604", "Server is going down."},
      {"707", "Connection Creation Error."},
      {"711", "Write is being blocked."},
      {"712", "Session Overload."},
      {"713", "User is too active."},
      {"714", "Too many sessions."},
      {"715", "Unexpected Error."},
      {"717", "Bad Friend File."},
      {"911", "Authentication Failed."},
      {"913", "Command not allowed while Offline."},
      {"920", "Not accepting new users."},
      {"921", "Already logged in."}};
  return errors;
}

const std::vector<std::string>& MSNStatusCodes() {
  // The position is the status number: MSNStatusFromCode casts the index, so an entry moved or
  // inserted changes the meaning of stored numbers. "FLN" has to stay at 1, the value returned for
  // an unknown code.
  static const std::vector<std::string> codes = {"NLN", "FLN", "HDN", "BSY", "IDL", "BRB", "AWY", "PHN", "LUN"};
  return codes;
}

// The list takes ownership. Duplicates are not looked for, and the same pointer must not be added
// twice, because Clear would delete it twice.
int TMSNUsers::Add(TMSNUser* User) {
  items_.push_back(User);
  return static_cast<int>(items_.size()) - 1;
}

void TMSNUsers::Clear() {
  for (TMSNUser* user : items_) delete user;
  items_.clear();
}

void TMSNUsers::Delete(int Index) {
  // Get is range-checked, so a negative or too large Index throws std::out_of_range before
  // anything changes. The entry is erased before the delete, so the list holds no dangling pointer
  // while the user is destroyed.
  TMSNUser* user = Get(Index);
  items_.erase(items_.begin() + Index);
  delete user;
}

// Compares addresses, not accounts: two records of the same account are different users here. Find
// searches by account.
int TMSNUsers::IndexOf(const TMSNUser* User) const {
  const auto at = std::find(items_.begin(), items_.end(), User);
  return at == items_.end() ? -1 : static_cast<int>(at - items_.begin());
}

// A pointer that is not listed is left alone and not freed. After a successful call the caller's
// pointer is dangling.
void TMSNUsers::Remove(TMSNUser* User) {
  const int index = IndexOf(User);
  if (index >= 0) Delete(index);
}

// Ownership goes back to the caller, who must free the user or add it to another list.
bool TMSNUsers::Extract(TMSNUser* User) {
  const int index = IndexOf(User);
  if (index < 0) return false;
  items_.erase(items_.begin() + index);
  return true;
}

TMSNUser* TMSNUsers::Find(std::string_view Account) const {
  for (TMSNUser* user : items_)
    if (user->Account == Account) return user;
  return nullptr;
}

void TMSNFrameReader::Feed(std::string_view Chunk) {
  // The kept bytes come first, so a frame cut between two chunks is whole again. The explicit
  // clear is needed because a moved-from string has an unspecified value.
  data_ = std::move(pending_);
  pending_.clear();
  data_.append(Chunk);
  at_ = 0;
}

// Frame and the read position change only once a frame is complete. A false result or an exception
// therefore leaves the cut frame in place, to be stored by Keep and parsed again from its first
// byte.
bool TMSNFrameReader::Next(TMSNFrame& Frame) {
  const std::size_t end = data_.find("\r\n", at_);
  if (end == std::string::npos) return false;
  std::size_t next = end + 2;
  std::string line = data_.substr(at_, next - at_);
  // The name is compared with its terminator still on the line, so a bare "MSG\r\n" counts as an
  // ordinary line and no payload length is looked for.
  const bool isMessage = MSNCommandName(line) == "MSG";
  if (isMessage) {
    const std::size_t length = static_cast<std::size_t>(MSNPayloadLength(line));
    // A frame that could never be kept whole ends the connection at once.
    if (line.size() + length > kMaxPending) throw Exception(owner_ + " - payload too long");
    // With "MSG a b 10\r\n" the line takes 12 bytes; if the chunk holds 16, only 4 of the 10
    // payload bytes are there. All 16 bytes then wait for the next chunk, the line included.
    if (data_.size() - next < length) return false;
    Frame.Payload = data_.substr(next, length);
    next += length;
    // A CR LF after the payload is skipped only when it ends the chunk; elsewhere it reads
    // as an empty line, which the dispatchers ignore.
    if (data_.size() - next == 2 && data_.compare(next, 2, "\r\n") == 0) next += 2;
  } else {
    Frame.Payload.clear();
  }
  Frame.Line = std::move(line);
  Frame.IsMessage = isMessage;
  at_ = next;
  return true;
}

// To be called after the last Next of a chunk; the following Feed replaces data_, so an unread
// rest would be lost without it.
void TMSNFrameReader::Keep() {
  data_.erase(0, at_);
  pending_ = std::move(data_);
  data_.clear();
  at_ = 0;
  // Exactly 1048576 bytes are still accepted. A cut message that Next let pass is below the cap
  // already, so after Next has returned false this catches a line that grows without a CR LF.
  if (pending_.size() > kMaxPending) throw Exception(owner_ + " - line too long");
}

// True means that a login was started, is under way in another thread or has succeeded, not that
// the client is logged in. Host, Port and LoginHost count only for the call that creates the
// client; later calls must merely match its account (ignoring case) and its password (exactly).
bool CheckMessenger(const std::string& Host, const std::string& Port, const std::string& LoginHost, bool Wait,
                    const std::string& Password, const std::string& UserName) {
  try {
    if (UserName.empty() || Password.empty()) return false;
    static std::mutex createLock;
    TMSNMessenger* messenger;
    {
      // Creation, the credential check and the claim of the login form one step under this lock,
      // so concurrent first calls create one client.
      std::lock_guard lock(createLock);
      messenger = MSNMessenger;
      if (!messenger) {
        messenger = new TMSNMessenger;
        messenger->Account = UserName;
        messenger->Password = Password;
        if (!Host.empty()) messenger->Socket->Host = Host;
        if (!Port.empty()) messenger->Socket->Port = Port;
        if (!LoginHost.empty()) messenger->LoginHost = LoginHost;
        // Published last, so a thread that reads the atomic pointer without this lock finds the
        // account, password and hosts already set.
        MSNMessenger = messenger;
      } else if (!SameText(messenger->Account, UserName) || messenger->Password != Password) {
        // The one shared client acts for its own account only; other credentials may not use it.
        throw Exception("The messenger is signed in as " + messenger->Account + ", not with the credentials given for " +
                        UserName);
      }
      // Taken under the lock, so that two request threads never start two logins.
      if (messenger->LoggedIn || messenger->LoggingIn) return true;
      messenger->LoggingIn = true;
    }
    // Called after createLock is released, because a waiting login can take as long as
    // LoginTimeOut. Other callers meanwhile see LoggingIn set and return at once.
    messenger->Connect(Wait);
    return true;
  } catch (const Exception& e) {
    // Has to leave by throwing, as no return value follows it.
    RaiseWithContext(e, "XMLMessenger.CheckMessenger");
  }
}

std::string MSNErrorText(std::string_view Code) {
  for (const auto& [code, message] : MSNErrors())
    if (code == Code) return message;
  return "Unknown error code";
}

// The terminator stays on a line without blanks: "OUT\r\n" gives "OUT\r\n", while "BYE bob\r\n"
// gives "BYE".
std::string MSNCommandName(std::string_view Line) {
  const std::size_t blank = Line.find(' ');
  return std::string(blank == std::string_view::npos ? Line : Line.substr(0, blank));
}

int MSNPayloadLength(std::string_view Line) {
  TWideStrings tokens;
  // "MSG bob Bob 133\r\n" splits into "MSG", "bob", "Bob" and "133", so index 3 is the length. Two
  // blanks in a row would give an empty token and shift the positions.
  SplitText(Trim(Line), " ", tokens);
  const std::string& text = tokens.Get(3);
  const int length = StrToInt(text);
  // A negative length would make the reader take bytes before the payload.
  if (length < 0) throw EConvertError("'" + text + "' is not a valid integer value");
  return length;
}

// The comparison is exact: "BSY" is entry 3 and gives 3, while "bsy" gives 1.
TMSNStatus MSNStatusFromCode(std::string_view Code) {
  const auto& codes = MSNStatusCodes();
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == Code) return static_cast<TMSNStatus>(i);
  return 1;
}

bool IsMSNCommand(std::string_view Text) {
  const std::string name = UpperCase(Trim(Text));
  const auto& commands = MSNCommands();
  return std::find(commands.begin(), commands.end(), name) != commands.end();
}

bool IsNumericText(std::string_view Text) {
  // Only as many characters as the trimmed text has are checked, so a terminator does not count:
  // for "911\r\n" the first three are tested and the result is true. A leading blank makes the
  // result false.
  const std::size_t count = std::min(Trim(Text).size(), Text.size());
  for (std::size_t i = 0; i < count; ++i)
    if (Text[i] < '0' || Text[i] > '9') return false;
  return true;
}

void SplitText(std::string_view Text, std::string_view Separator, TWideStrings& List) {
  List.Clear();
  // An empty separator would be found at the same position again and again, so the loop below
  // would not end.
  if (Separator.empty()) {
    List.Add(Text);
    return;
  }
  std::string text(Text);
  // The added separator closes the last piece, so the loop needs no special case for it: "a b"
  // becomes "a b " and gives "a" and "b". An empty Text gives one empty piece.
  text += Separator;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(Separator, start)) != std::string::npos; start = at + Separator.size())
    List.Add(std::string_view(text).substr(start, at - start));
}

std::string MIMEHeader(std::string_view Message) {
  std::string header;
  for (const std::string& line : Tokens(Message, "\r\n")) {
    if (line.empty()) break;
    header += line + "\r\n";
  }
  return header;
}

// The split yields the last line whether or not a CR LF ended it, so the body gains one: "hi"
// comes back as "hi\r\n", and "hi\r\n" as "hi\r\n\r\n". Empty lines after the first are part of
// the body.
std::string MIMEBody(std::string_view Message) {
  std::string body;
  bool inBody = false;
  for (const std::string& line : Tokens(Message, "\r\n")) {
    if (inBody)
      body += line + "\r\n";
    else if (line.empty())
      inBody = true;
  }
  return body;
}

std::string MIMEHeaderValue(std::string_view Message, std::string_view Name) {
  for (const std::string& line : Tokens(MIMEHeader(Message), "\r\n")) {
    const std::size_t colon = line.find(':');
    // The header block ends in CR LF, so its last piece is empty and has no colon; returning it
    // gives the empty result of a missing header. Any other line without a colon also ends the
    // search and is returned itself.
    if (colon == std::string::npos) return line;
    // Only the first colon divides name and value, so "A: b:c" gives "b:c". The first header of
    // that name wins.
    if (std::string_view(line).substr(0, colon) == Name) return Trim(std::string_view(line).substr(colon + 1));
  }
  return {};
}

std::string MIMEVersion(std::string_view Message) { return MIMEHeaderValue(Message, "MIME-Version"); }

std::string MIMEContentType(std::string_view Message) {
  const std::string value = MIMEHeaderValue(Message, "Content-Type");
  return value.substr(0, value.find(';'));
}

std::string MIMECharset(std::string_view Message) {
  std::string value = MIMEHeaderValue(Message, "Content-Type");
  const std::size_t semicolon = value.find(';');
  if (semicolon != std::string::npos) value.erase(0, semicolon + 1);
  value = Trim(value);
  // Eight is the length of "charset=", cut from the front, so the charset is expected as the first
  // parameter: "text/plain; charset=UTF-8" gives "UTF-8". Without a semicolon the whole value
  // remains, and "text/plain" comes back as the charset.
  if (value.find("charset=") != std::string::npos) value.erase(0, std::min<std::size_t>(8, value.size()));
  return value;
}

std::string MSNURLEncode(std::string_view Text) {
  std::string result;
  result.reserve(Text.size());
  for (const char ch : Text) {
    if (ch == '\r' || ch == '\n') {
      result += ch == '\r' ? "%0D" : "%0A";
      continue;
    }
    // The percent sign is in the table too, so text that looks like an escape survives a round
    // trip: "a%20" becomes "a%2520" and decodes to "a%20". Bytes outside the table, such as those
    // of UTF-8 sequences, pass unchanged.
    const auto* escape = std::find_if(std::begin(kEscapes), std::end(kEscapes), [ch](const Escape& e) { return e.ch == ch; });
    if (escape == std::end(kEscapes))
      result += ch;
    else
      result += escape->code;
  }
  return result;
}

std::string MSNURLDecode(std::string_view Text) {
  std::string result;
  result.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    // An escape needs two characters after the percent sign; a shorter one at the end is copied as
    // it stands, so "100%" stays "100%".
    if (Text[i] != '%' || i + 2 >= Text.size()) {
      result += Text[i];
      continue;
    }
    const std::string_view code = Text.substr(i, 3);
    const auto* escape =
        std::find_if(std::begin(kEscapes), std::end(kEscapes), [code](const Escape& e) { return code == e.code; });
    // Escapes are matched exactly, so "%5b" is dropped although "%5B" gives a bracket. "%0D" and
    // "%0A" are not in the table either, so decoding brings no line break back.
    if (escape != std::end(kEscapes)) result += escape->ch;
    i += 2;
  }
  return result;
}

std::vector<std::string> MSNTokens(std::string_view Line) {
  TWideStrings list;
  SplitText(Trim(Line), " ", list);
  std::vector<std::string> tokens;
  tokens.reserve(static_cast<std::size_t>(list.GetCount()));
  for (int i = 0; i < list.GetCount(); ++i) tokens.push_back(list.Get(i));
  return tokens;
}

std::string MSNCommandLine(std::string_view Command, std::string_view Number, std::string_view Rest) {
  std::string text(Command);
  text.append(" ").append(Number);
  if (!Rest.empty()) text.append(" ").append(Rest);
  return text;
}

bool TakeMSNTransaction(TWideStrings& Transactions, std::string_view Number) {
  // The entry is removed with the match, so a second answer with the same number finds nothing. An
  // empty number is not looked up at all.
  const int index = Number.empty() ? -1 : Transactions.IndexOfName(Number);
  if (index < 0) return false;
  Transactions.Delete(index);
  return true;
}

void SendMSNText(TXMLSocket& Socket, std::string_view Text) {
  for (std::size_t done = 0; done < Text.size();) {
    auto buffer = MakeRef<TBuffer>();
    buffer->SetAsString(Text.substr(done));
    // SendBuf may take less than it was offered, so the next round starts after the bytes it
    // reports: if 4096 of 5000 went out, the remaining 904 follow. An empty Text sends nothing.
    done += static_cast<std::size_t>(Socket.SendBuf(*buffer, buffer->GetSize(), 0));
  }
}

std::string ReceiveMSNChunk(TXMLSocket& Socket) {
  auto buffer = MakeRef<TBuffer>();
  buffer->SetCapacity(4096);
  // One receive can end in the middle of a line or payload, or hold several frames;
  // TMSNFrameReader sorts that out. The capacity set above must cover the size asked for here.
  Socket.Receive(*buffer, 4096, 0);
  return buffer->GetAsString();
}

}  // namespace voxa
