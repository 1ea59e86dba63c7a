// The spool document parser: header and layout, the customer block, the two layouts' own
// fields, the totals and the title split. Everything is read on the raw code page 850 bytes;
// the record's texts are converted to UTF-8 once the parse is done.
#include "scanner/SpoolParser.h"

#include <algorithm>

#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/StrUtils.h"
#include "scanner/Cp850.h"
#include "scanner/detail/SpoolText.h"

namespace voxa {

using spool::columns;
using spool::copy_from;
using spool::copy_text;
using spool::holds;
using spool::pos_of;
using spool::remove_all;

namespace {

// Turns the text of a spool file into one TSpoolDocument. DetectSpoolHeader chooses the layout and
// finds the start of the body; TSpoolParser then moves one position forward through the customer
// block, the layout's own fields and the totals. The order of these steps matters, since each
// starts where the one before it stopped. Both layouts leave a heading in title_, which SplitTitle
// cuts into kind, number and date, and Finish ends the parse by converting and handing over the
// record.
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kOnBehalfInvoice = "FACTURE ETABLIE POUR LE COMPTE DE";
constexpr std::string_view kOnBehalfCredit = "AVOIR ETABLI POUR LE COMPTE DE";

// The working text: the file's text from the current position on. Lines end with CR LF;
// without a CR LF left the current line is empty and advancing removes one character.
class TWorkingText {
 public:
  // The start is limited to the text's size because substr throws beyond it; Advance never moves
  // past that limit either.
  TWorkingText(std::string_view text, std::size_t start) : text_(text), pos_(std::min(start, text.size())) {}

  bool HasCrLf() const { return text_.find(kCrLf, pos_) != std::string_view::npos; }

  // An empty result means a blank line or no CR LF left; HasCrLf tells the two apart.
  std::string_view Line() const {
    const std::size_t eol = text_.find(kCrLf, pos_);
    return eol == std::string_view::npos ? std::string_view() : text_.substr(pos_, eol - pos_);
  }

  void Advance() {
    const std::size_t eol = text_.find(kCrLf, pos_);
    if (eol != std::string_view::npos) pos_ = eol + kCrLf.size();
    else if (pos_ < text_.size()) ++pos_;
  }

  std::string_view Rest() const { return text_.substr(pos_); }

 private:
  // A view, not a copy: the text given to the parser must outlive it.
  std::string_view text_;
  std::size_t pos_;
};

// One parse of one document: the working text, the record being filled and the left value
// that the second layout's column split captures.
class TSpoolParser {
 public:
  TSpoolParser(std::string_view text, const TSpoolHeader& header) : text_(text, header.BodyStart) {
    // Set before SecondLayout is asked, since the layout follows from it.
    doc_.TypeDMS = header.TypeDMS;
    captureLeft_ = doc_.SecondLayout();
  }

  // Gives nothing when the text ends within the customer block or, in the first layout, before the
  // vehicle line. The second layout is never refused: what it lacks stays empty. Finish moves the
  // record out, so one parser serves for one parse.
  std::optional<TSpoolDocument> Parse(const TMailFilter& excludeMail) {
    if (!ReadCustomerBlock()) return std::nullopt;
    if (doc_.SecondLayout()) {
      ReadSecondLayout();
    } else if (!ReadFirstLayout()) {
      return std::nullopt;
    }
    ReadTotals();
    SplitTitle();
    return Finish(excludeMail);
  }

 private:
  // The right column of a body line; in the second layout it also captures the first
  // non-empty left column while no left value is held.
  std::string SplitColumns(std::string_view line) {
    if (captureLeft_ && left_.empty()) left_ = columns(line, 1, 40);
    return columns(line, 41, 140);
  }

  std::string ReadRight() {
    std::string right = SplitColumns(text_.Line());
    text_.Advance();
    return right;
  }

  // The first non-empty right column is the customer's name, and the lines after it are taken by
  // position. In the second layout these reads also fill left_, which ReadSecondLayout starts
  // from.
  bool ReadCustomerBlock() {
    std::string right;
    for (;;) {
      // This test ends the loop: past the last CR LF, ReadRight would go on returning empty texts
      // forever.
      if (!text_.HasCrLf()) return false;
      right = ReadRight();
      if (right == kOnBehalfInvoice || right == kOnBehalfCredit) {
        doc_.OnBehalf = true;
        continue;
      }
      if (!right.empty()) break;
    }
    doc_.sClient = right;
    doc_.sAdresse1 = ReadRight();
    doc_.sAdresse2 = ReadRight();
    // An on-behalf document is read with one address line fewer; reading a third would swallow the
    // city line.
    if (!doc_.OnBehalf) doc_.sAdresse3 = ReadRight();
    const std::string city = ReadRight();
    // "75001 PARIS" gives sCP "75001" and sVille "PARIS"; a line without five leading digits goes
    // to sVille whole.
    if (city.size() >= 5 && spool::is_integer(copy_text(city, 1, 5))) {
      doc_.sCP = copy_text(city, 1, 5);
      doc_.sVille = Trim(copy_from(city, 6));
    } else {
      doc_.sVille = city;
    }
    return text_.HasCrLf();
  }

  bool ReadFirstLayout() {
    title_ = Trim(text_.Line());
    std::string phoneA;
    // The 5 is the length of "EUROS", so the copy starts right behind the word. A phone found here
    // takes precedence over the one read near the customer number.
    if (const std::ptrdiff_t euros = pos_of("EUROS", title_)) phoneA = Trim(copy_text(title_, euros + 5, 100));

    // The labels are searched without moving the position, which stays on the title line; the skip
    // of five lines further down counts from there.
    const std::string_view rest = text_.Rest();
    std::string order = LabelValue(rest, "NUMERO D'ORDRE :", 0, 40);
    std::string mail = LabelValue(rest, "NUMERO D'ORDRE :", 40, 40);
    std::string customer = LabelValue(rest, "NUMERO CLIENT  :", 0, 40);
    doc_.nPolice = LabelValue(rest, "NUMERO POLICE  :", 0, 40);
    std::string phoneB = LabelValue(rest, "NUMERO CLIENT  :", 40, 40);
    // The first label that yields a value wins.
    for (const char* label : {"CONSEILLER SAV :", "VENDEUR :", "VENDEUR        :"}) {
      doc_.sConseiller = LabelValue(rest, label, 0, 40);
      if (!doc_.sConseiller.empty()) break;
    }

    // Finish looks for exactly this text to decide whether a category was found.
    doc_.sCategorie = "n.a.";
    doc_.sAtelier = "n.a.";
    // "12345 AB/CD" gives nOrdre "12345", sCategorie "AB" and sAtelier "CD". sAtelier is cut first
    // because the next line shortens the text it comes from.
    if (const std::ptrdiff_t blank = pos_of(" ", order)) {
      doc_.sCategorie = Trim(copy_from(order, blank));
      order = copy_text(order, 1, blank - 1);
      if (const std::ptrdiff_t slash = pos_of("/", doc_.sCategorie)) {
        doc_.sAtelier = Trim(copy_from(doc_.sCategorie, slash + 1));
        doc_.sCategorie = Trim(copy_text(doc_.sCategorie, 1, slash - 1));
      }
    }
    doc_.nOrdre = order;

    mail = LowerCase(mail);
    doc_.email = IsValidEmail(mail) ? mail : std::string();

    doc_.nClient = customer;
    if (holds(customer, "TVA CLIENT")) {
      if (const std::ptrdiff_t j = pos_of(" N", customer)) {
        // The offset counts bytes of the raw text, so it has to be applied before Finish converts
        // the fields to UTF-8.
        doc_.nTVA = Trim(copy_from(customer, j + 16));
        doc_.nClient = Trim(copy_text(customer, 1, j - 1));
      }
    }

    SplitPhones(phoneA.empty() ? phoneB : phoneA);

    // Five lines are passed from the title on, and one more if the line reached is blank. The next
    // line must be the vehicle's, and without it the document is refused.
    for (int i = 0; i < 5 && text_.HasCrLf(); ++i) text_.Advance();
    if (text_.Line().empty()) text_.Advance();
    if (!text_.HasCrLf()) return false;
    ReadFirstLayoutVehicle(text_.Line());

    text_.Advance();
    // The line after the vehicle is optional; without it sModele stays empty.
    if (text_.HasCrLf()) doc_.sModele = columns(text_.Line(), 8, 37);
    return true;
  }

  // Puts a mobile number, one starting with 06 or 07, into nTelephone2 unless both are mobile.
  // "0612345678/0145678901" is therefore stored in reverse order, and a lone mobile leaves
  // nTelephone1 empty. A number printed twice is kept once.
  void SplitPhones(std::string a) {
    std::string b;
    if (const std::ptrdiff_t slash = pos_of("/", a)) {
      b = Trim(copy_from(a, slash + 1));
      a = Trim(copy_text(a, 1, slash - 1));
    }
    if (a == b) b.clear();
    const auto mobile = [](const std::string& s) { return s.starts_with("06") || s.starts_with("07"); };
    if (mobile(a) && !mobile(b)) {
      doc_.nTelephone1 = b;
      doc_.nTelephone2 = a;
    } else {
      doc_.nTelephone1 = a;
      doc_.nTelephone2 = b;
    }
  }

  void ReadFirstLayoutVehicle(std::string_view line) {
    doc_.sMemo = line;
    doc_.sType = columns(line, 1, 19);
    // With text in the first eight columns, the first word becomes sMarque and the rest stays in
    // sType: "ABC 12X" splits into "ABC" and "12X". Otherwise sType keeps everything.
    if (const std::ptrdiff_t blank = pos_of(" ", doc_.sType); blank && !columns(line, 1, 8).empty()) {
      doc_.sMarque = Trim(copy_text(doc_.sType, 1, blank));
      doc_.sType = Trim(copy_from(doc_.sType, blank + 1));
    }
    doc_.sChassis = columns(line, 19, 38);
    doc_.MEC = columns(line, 40, 51);
    doc_.sMoteur = columns(line, 52, 65);
    doc_.KMS = columns(line, 89, 98);

    std::string g = columns(line, 66, 88);
    // The last eight characters are tried as a date. "AB-123-CD dd/mm/yy" with a real date gives
    // DateEntree and leaves "AB123CD", which goes to sImmatriculation as it has at most nine
    // characters; a longer remainder goes to sCNIT.
    const std::string entry = g.size() > 8 ? g.substr(g.size() - 8) : g;
    TDateTime date = 0;
    if (TryStrToDate(entry, date)) {
      doc_.DateEntree = entry;
      g = Trim(remove_all(Trim(remove_all(g, entry)), "-"));
    } else if (const std::ptrdiff_t blank = pos_of(" ", g)) {
      doc_.sImmatriculation = Trim(remove_all(copy_text(g, 1, blank - 1), "-"));
      doc_.sCNIT = Trim(copy_from(g, blank + 1));
      return;
    } else {
      g = Trim(remove_all(g, "-"));
    }
    (g.size() <= 9 ? doc_.sImmatriculation : doc_.sCNIT) = g;
  }

  void ReadSecondLayout() {
    // Captured while the customer block was read: the first non-empty left column of those lines.
    std::string left = left_;
    doc_.nClient = Trim(copy_text(left, 1, 6));
    std::string date;
    const std::ptrdiff_t i = pos_of(" 1 ", left);
    if (i > 0) {
      date = Trim(copy_text(left, i + 2, 20));
      // Shortens the year, "dd/mm/2024" to "dd/mm/24", so that the date fits into the nine
      // characters SplitTitle copies after " du ".
      date = StringReplace(StringReplace(date, "/20", "\\", rfReplaceAll), "\\", "/", rfReplaceAll);
    }
    doc_.sMemo = left;
    left = Trim(copy_text(left, 7, i - 7));
    if (holds(left, "ACHAT VO")) {
      doc_.sCategorie = "Vehicules";
      left = Trim(remove_all(left, "ACHAT VO"));
    }
    // Of two words the first is nOrdre and the second the document number; a single word is the
    // number, and nOrdre stays empty.
    if (const std::ptrdiff_t blank = pos_of(" ", left)) {
      doc_.nOrdre = Trim(copy_text(left, 1, blank - 1));
      left = Trim(copy_text(left, blank, 20));
    }
    // Built in the form SplitTitle cuts apart. The kind, which belongs before the marker, is added
    // once the next left column is found.
    title_ = std::string(SpoolNumberMarker) + left + " du " + date;
    // SplitColumns captures only while left_ is empty, so clearing it lets the next left column
    // in.
    left_.clear();

    std::string right = SplitColumns(text_.Line());
    // A line with text on the right only holds nTVA, and the search for the left column moves on
    // by one line.
    if (left_.empty() && !right.empty()) {
      doc_.nTVA = right;
      text_.Advance();
      right = SplitColumns(text_.Line());
    }
    if (left_.empty() && right.empty()) {
      text_.Advance();
      SplitColumns(text_.Line());
    }
    // Without a second left column the title still starts with the marker, so TypeDocument stays
    // empty; sMemo keeps the first left column.
    if (left_.empty()) return;

    // The ornaments around the kind are dropped: "** AVOIR **" becomes "AVOIR".
    title_ = Trim(remove_all(remove_all(copy_text(left_, 1, 35), "*"), "-")) + title_;
    text_.Advance();
    doc_.sMemo = Trim(text_.Line()) + " - " + title_;
    // Stops at the first line that is not blank, and its distance k decides what it is: after two
    // blank lines (k = 3) the vehicle, after five (k = 6) the line with sConseiller, otherwise
    // neither. Each line passed is put in front of sMemo, a blank one as an empty part.
    for (int k = 1; text_.HasCrLf(); ++k) {
      text_.Advance();
      const std::string_view line = text_.Line();
      const bool blank = Trim(line).empty();
      doc_.sMemo = std::string(blank ? std::string_view() : line) + " - " + doc_.sMemo;
      if (blank) continue;
      if (k == 3) ReadSecondLayoutVehicle(Trim(line));
      if (k == 6) doc_.sConseiller = columns(line, 35, 56);
      break;
    }
  }

  // The caller passes the trimmed line, so these columns count from the first printed character.
  void ReadSecondLayoutVehicle(std::string_view line) {
    doc_.sMarque = columns(line, 1, 10);
    doc_.sModele = columns(line, 11, 21);
    doc_.sImmatriculation = remove_all(columns(line, 23, 33), "-");
    doc_.sChassis = columns(line, 34, 51);
    doc_.KMS = columns(line, 72, 81);
  }

  void ReadTotals() {
    // The added CR LF lets the loop see a last line that has none of its own.
    const std::string rest = remove_all(text_.Rest(), "\f") + std::string(kCrLf);
    const std::ptrdiff_t amountColumn = doc_.SecondLayout() ? 68 : 80;
    std::string last, beforeLast, thirdLast;
    std::string_view lines = rest;
    for (std::size_t eol; (eol = lines.find(kCrLf)) != std::string_view::npos; lines.remove_prefix(eol + 2)) {
      const std::string_view line = lines.substr(0, eol);
      // TryStrToFloat follows the global format settings, where TForm1::FormCreate sets the point
      // as decimal separator; hence the replaced comma.
      const std::string amount = StringReplace(Trim(copy_text(line, amountColumn, 20)), ",", ".", rfReplaceAll);
      double value = 0;
      // Amounts of up to three characters are passed over: "120" is not counted, "1.20" is.
      if (!TryStrToFloat(amount, value) || value == -1 || amount.size() <= 3 || holds(line, "DATE")) continue;
      // Keeps the last three amounts seen. If the text ends with 100.00, 20.00 and 120.00, HT
      // becomes 100.00 and TTC 120.00. With fewer than three, or a zero in either place, both stay
      // empty.
      thirdLast = std::move(beforeLast);
      beforeLast = std::move(last);
      last = amount;
      if (doc_.SecondLayout()) {
        // Overwritten at each amount line, so the last one decides.
        doc_.MtPieces = StringReplace(columns(line, 5, 15), ",", ".", rfReplaceAll);
        doc_.MtPrestations = StringReplace(columns(line, 16, 26), ",", ".", rfReplaceAll);
        continue;
      }
      const std::string label = columns(line, 1, 79);
      if (label.starts_with("TOTAL DES PRESTATIONS")) doc_.MtPrestations = amount;
      if (label.starts_with("TOTAL DES PIECES")) doc_.MtPieces = amount;
    }
    const auto nonZero = [](const std::string& s) {
      double v = 0;
      return TryStrToFloat(s, v) && v != 0;
    };
    if (nonZero(thirdLast) && nonZero(last)) {
      doc_.HT = thirdLast;
      doc_.TTC = last;
    }
  }

  // With M for the marker, "FACTURE" M "1234/1 du dd/mm/yy" gives TypeDocument "FACTURE",
  // FullNumber "1234/1", ShortNumber "1234" and DateText "dd/mm/yy". If the marker or " du " is
  // missing, the whole title serves as the number.
  void SplitTitle() {
    const std::ptrdiff_t marker = pos_of(SpoolNumberMarker, title_);
    if (marker > 0) doc_.TypeDocument = copy_text(title_, 1, marker - 1);
    if (doc_.TypeDocument == "PRO FORMA") doc_.TypeDocument = "PROFORMA";
    const std::ptrdiff_t du = pos_of(" du ", LowerCase(title_));
    if (du > 0) doc_.DateText = copy_text(title_, du + 4, 9);
    const std::ptrdiff_t numberStart = marker + static_cast<std::ptrdiff_t>(SpoolNumberMarker.size());
    doc_.FullNumber = marker > 0 && du > 0 ? std::string(copy_text(title_, numberStart, du - numberStart)) : title_;
    const std::ptrdiff_t slash = pos_of("/", doc_.FullNumber);
    doc_.ShortNumber = slash > 0 ? copy_text(doc_.FullNumber, 1, slash - 1) : doc_.FullNumber;
    doc_.nDocument = Trim(doc_.ShortNumber);
    doc_.Title = title_;
  }

  // Converts every text to UTF-8, then applies what compares with UTF-8 values.
  TSpoolDocument Finish(const TMailFilter& excludeMail) {
    // A text field added to the record must be listed here too, or it keeps its code page 850
    // bytes.
    for (std::string* field :
         {&doc_.sClient, &doc_.sAdresse1, &doc_.sAdresse2, &doc_.sAdresse3, &doc_.sCP, &doc_.sVille, &doc_.Title,
          &doc_.TypeDocument, &doc_.FullNumber, &doc_.ShortNumber, &doc_.nDocument, &doc_.DateText, &doc_.nOrdre,
          &doc_.sCategorie, &doc_.sAtelier, &doc_.email, &doc_.nClient, &doc_.nPolice, &doc_.nTVA,
          &doc_.nTelephone1, &doc_.nTelephone2, &doc_.sConseiller, &doc_.sMemo, &doc_.sType, &doc_.sMarque,
          &doc_.sModele, &doc_.sMoteur, &doc_.sChassis, &doc_.sImmatriculation, &doc_.sCNIT, &doc_.MEC,
          &doc_.DateEntree, &doc_.KMS, &doc_.HT, &doc_.TTC, &doc_.MtPrestations, &doc_.MtPieces})
      *field = Cp850ToUtf8(*field);
    if (excludeMail && !doc_.email.empty()) doc_.email = excludeMail(doc_.email);
    // Assigned after the conversion because this literal is UTF-8 already; converting it again
    // would garble the accent.
    if (doc_.sCategorie == "n.a." && (!doc_.sType.empty() || !doc_.nPolice.empty())) doc_.sCategorie = "Véhicules";
    return std::move(doc_);
  }

  TWorkingText text_;
  TSpoolDocument doc_;
  std::string title_;
  std::string left_;
  bool captureLeft_ = false;
};

}  // namespace

std::optional<TSpoolHeader> DetectSpoolHeader(std::string_view Text) {
  // The body starts at the first line after a CR LF that opens with 30 blanks. Text without such a
  // line has no header and is not parsed.
  static const std::string kBodyStart = std::string(kCrLf).append(30, ' ');
  const std::size_t end = Text.find(kBodyStart);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string header = UpperCase(Text.substr(0, end + 1));
  TSpoolHeader result;
  // All three words must occur above the body for the second layout; the same words further down
  // do not count.
  result.TypeDMS = holds(header, "BRESCAN") && holds(header, "SIRET") && holds(header, "TVA") ? "2" : "1";
  // Only the CR LF is skipped: the 30 blanks stay, so columns still count from the start of the
  // line.
  result.BodyStart = end + kCrLf.size();
  return result;
}

// Lets a caller that has already detected the header, as the form does before it fetches the
// parameters, avoid a second search.
std::optional<TSpoolDocument> ParseSpoolDocument(std::string_view Text, const TSpoolHeader& Header,
                                                 const TMailFilter& ExcludeMail) {
  return TSpoolParser(Text, Header).Parse(ExcludeMail);
}

std::optional<TSpoolDocument> ParseSpoolDocument(std::string_view Text, const TMailFilter& ExcludeMail) {
  const std::optional<TSpoolHeader> header = DetectSpoolHeader(Text);
  if (!header) return std::nullopt;
  return ParseSpoolDocument(Text, *header, ExcludeMail);
}

}  // namespace voxa
