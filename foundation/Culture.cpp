// Culture-aware conversions over the cultures and languages documents. Culture and language
// names come from the request context, which a client may fill: they enter the documents'
// XPath only as quoted literals or as checked element names.
#include "foundation/Culture.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "foundation/DateReading.h"
#include "foundation/XMLCursor.h"
#include "platform/Utf8.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/FloatFormat.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatDateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

using CultureFormatKind = TDateTimeFormatKind;

// Stand-ins for separators of more than one byte while the run-time formats with one-byte ones.
constexpr char kDecimalMark = '\x01';
constexpr char kThousandMark = '\x02';

std::string RequestValue(const Ref<IXMLRequest>& request, const std::string& name) {
  const Ref<IXMLContext> context = request->GetContext();
  return context ? context->GetValues(name) : std::string();
}

bool HasTimeOfDay(TDateTime dt) { return dt - std::trunc(dt) != 0; }

bool IsNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }

// An XML name without a prefix: what may stand as a child step of an XPath.
bool IsElementName(std::string_view s) {
  if (s.empty() || !IsNameStart(static_cast<unsigned char>(s[0]))) return false;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (!IsNameStart(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  }
  return true;
}

bool IsOneCharacter(std::string_view s) { return Utf8Length(s) == 1; }

std::string CulturePath(std::string_view culture, std::string_view element) {
  return "Culture[Name=" + XPathLiteral(culture) + "]/" + std::string(element);
}

const char* ElementOf(CultureFormatKind kind) {
  switch (kind) {
    case CultureFormatKind::ShortDate: return "ShortDate";
    case CultureFormatKind::LongDate: return "LongDate";
    case CultureFormatKind::ShortTime: return "ShortTime";
    case CultureFormatKind::LongTime: return "LongTime";
  }
  return "";
}

const std::string& SystemFormat(CultureFormatKind kind, const TFormatSettings& system) {
  switch (kind) {
    case CultureFormatKind::ShortDate: return system.ShortDateFormat;
    case CultureFormatKind::LongDate: return system.LongDateFormat;
    case CultureFormatKind::ShortTime: return system.ShortTimeFormat;
    case CultureFormatKind::LongTime: return system.LongTimeFormat;
  }
  return system.ShortDateFormat;
}

// Named formats from the cultures document (system ones without it or without a culture name),
// names from a language element (system ones without one).
class DocumentCultureSource final : public TDateTimeNames {
 public:
  DocumentCultureSource(const SharedCursor::View& cultures, std::string_view culture, const Ref<IXMLCursor>& language,
                        const TFormatSettings& system)
      : cultures_(cultures), culture_(culture), language_(language), system_(system) {}

  std::string NamedFormat(CultureFormatKind kind) override {
    if (cultures_ && !culture_.empty()) return cultures_.Value(CulturePath(culture_, ElementOf(kind)));
    return SystemFormat(kind, system_);
  }

  std::string MonthName(int month, bool longName) override {
    if (!language_) return (longName ? system_.LongMonthNames : system_.ShortMonthNames)[month - 1];
    return language_->GetValue(std::string(longName ? "LongMonthNames" : "ShortMonthNames") + "/Month[ID=\"" +
                               std::to_string(month) + "\"]/Name");
  }

  std::string DayName(int day, bool longName) override {
    if (!language_) return (longName ? system_.LongDayNames : system_.ShortDayNames)[day - 1];
    return language_->GetValue(std::string(longName ? "LongDayNames" : "ShortDayNames") + "/Day[ID=\"" +
                               std::to_string(day) + "\"]/Name");
  }

 private:
  SharedCursor::View cultures_;
  std::string_view culture_;
  Ref<IXMLCursor> language_;
  const TFormatSettings& system_;
};

// The named-format table; `part` gives the four plain formats.
template <class Part>
std::string ResolveNamedFormatBy(std::string_view name, TDateTime dt, Part part) {
  using K = CultureFormatKind;
  if (SameText(name, "ShortDate")) return part(K::ShortDate);
  if (SameText(name, "LongDate")) return part(K::LongDate);
  if (SameText(name, "ShortTime")) return part(K::ShortTime);
  if (SameText(name, "LongTime")) return part(K::LongTime);
  if (SameText(name, "ShortDateTime"))
    return HasTimeOfDay(dt) ? part(K::ShortDate) + " " + part(K::LongTime) : part(K::ShortDate);
  if (SameText(name, "ShortDateShortTime")) return part(K::ShortDate) + " " + part(K::ShortTime);
  if (SameText(name, "ShortDateLongTime")) return part(K::ShortDate) + " " + part(K::LongTime);
  if (SameText(name, "LongDateTime"))
    return HasTimeOfDay(dt) ? part(K::LongDate) + " " + part(K::ShortTime) : part(K::LongDate);
  if (SameText(name, "LongDateShortTime")) return part(K::LongDate) + " " + part(K::ShortTime);
  if (SameText(name, "LongDateLongTime")) return part(K::LongDate) + " " + part(K::LongTime);
  return std::string(name);
}

std::string FormatWith(std::string_view format, const SharedCursor::View& cultures, std::string_view culture,
                       const Ref<IXMLCursor>& language, TDateTime dt) {
  const TFormatSettings& system = FormatSettings();
  DocumentCultureSource source(cultures, culture, language, system);
  return FormatDateTime(format, dt, system, source);
}

// The language element of the languages document; null without the document. A name that is
// not an element name selects nothing, like a language the document lacks.
Ref<IXMLCursor> SelectLanguage(const std::string& name) {
  const SharedCursor::View languages = LanguagesDoc.view();
  if (!languages) return nullptr;
  if (!IsElementName(name)) return NewXMLCursor();
  return languages.Select(name);
}

std::string CultureFormat(std::string_view culture, CultureFormatKind kind) {
  const SharedCursor::View cultures = CulturesDoc.view();
  DocumentCultureSource source(cultures, culture, nullptr, FormatSettings());
  return source.NamedFormat(kind);
}

// The platform's reading of a number: blanks around it, a sign, digits with at most one
// decimal separator (`separator`, one character), an exponent; no thousand separators.
bool TryReadFloat(std::string_view s, std::string_view separator, double& value) {
  const std::string text = Trim(s);
  std::string t;
  t.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, separator.size(), separator) == 0) {
      t += '.';
      i += separator.size();
    } else if (text[i] == '.') {
      return false;
    } else {
      t += text[i++];
    }
  }
  if (t.empty()) return false;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  if (*b == '+') {
    ++b;
    if (b == e || *b == '-') return false;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || end != e || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Uses a culture's separator text for one of the settings' one-byte separators.
void UseSeparator(const std::string& text, char& setting, char mark, std::string_view format, bool& marked) {
  if (!IsOneCharacter(text)) return;
  if (text.size() == 1) {
    setting = text[0];
    return;
  }
  if (format.find(mark) != std::string_view::npos) return;
  setting = mark;
  marked = true;
}

void ReplaceMark(std::string& s, char mark, const std::string& text) {
  for (std::size_t at = s.find(mark); at != std::string::npos; at = s.find(mark, at + text.size()))
    s.replace(at, 1, text);
}

}  // namespace

std::string XPathLiteral(std::string_view Text) {
  if (Text.find('"') == std::string_view::npos) return "\"" + std::string(Text) + "\"";
  if (Text.find('\'') == std::string_view::npos) return "'" + std::string(Text) + "'";
  // Both quotes: concat() of double-quoted pieces and '"'.
  std::string out = "concat(";
  std::size_t start = 0;
  for (std::size_t at = Text.find('"'); at != std::string_view::npos; at = Text.find('"', start)) {
    out += "\"" + std::string(Text.substr(start, at - start)) + "\", '\"', ";
    start = at + 1;
  }
  return out + "\"" + std::string(Text.substr(start)) + "\")";
}

std::string ResolveNamedFormat(std::string_view Name, TDateTime DateTime) {
  const TFormatSettings& system = FormatSettings();
  return ResolveNamedFormatBy(Name, DateTime, [&](CultureFormatKind kind) { return SystemFormat(kind, system); });
}

std::string CultureShortDate(std::string_view Culture) { return CultureFormat(Culture, CultureFormatKind::ShortDate); }
std::string CultureShortTime(std::string_view Culture) { return CultureFormat(Culture, CultureFormatKind::ShortTime); }
std::string CultureLongDate(std::string_view Culture) { return CultureFormat(Culture, CultureFormatKind::LongDate); }
std::string CultureLongTime(std::string_view Culture) { return CultureFormat(Culture, CultureFormatKind::LongTime); }

std::string FormatDateTimeCulture(std::string_view Format, const Ref<IXMLCursor>& Language, std::string_view Culture,
                                  TDateTime DateTime) {
  return FormatWith(Format, CulturesDoc.view(), Culture, Language, DateTime);
}

std::string FormatDateTimeEx(const Ref<IXMLRequest>& Request, std::string_view FormatName, TDateTime DateTime) {
  if (DateTime == 0) return {};
  const SharedCursor::View cultures = CulturesDoc.view();
  if (!cultures || !Request) return FormatWith(ResolveNamedFormat(FormatName, DateTime), cultures, "", nullptr, DateTime);

  std::string culture = RequestValue(Request, "VOXA_Culture");
  if (culture.empty()) culture = "EN";
  std::string languageName = RequestValue(Request, "VOXA_Language");
  if (languageName.empty()) languageName = "ENGLISH";
  const Ref<IXMLCursor> language = SelectLanguage(languageName);

  std::string name(FormatName);
  if (!HasTimeOfDay(DateTime)) {
    if (SameText(name, "ShortDateTime")) name = "ShortDate";
    else if (SameText(name, "LongDateTime")) name = "LongDate";
  }
  std::string format;
  if (name.find_first_of(":/") != std::string::npos) format = name;
  // Only an element name can be one of the culture's formats; any other text is a format itself.
  else if (IsElementName(name)) format = cultures.Value(CulturePath(culture, name));
  if (format.empty()) {
    // The parts of a combined format come from the same culture, so that a date never mixes the
    // culture's order with the system's; a part the culture lacks is the system's.
    DocumentCultureSource source(cultures, culture, language, FormatSettings());
    format = ResolveNamedFormatBy(name, DateTime, [&](CultureFormatKind kind) {
      std::string part = source.NamedFormat(kind);
      return part.empty() ? SystemFormat(kind, FormatSettings()) : part;
    });
  }
  return FormatWith(format, cultures, culture, language, DateTime);
}

std::string FormatFloatEx(const Ref<IXMLRequest>& Request, std::string_view Format, double Value) {
  const SharedCursor::View cultures = CulturesDoc.view();
  TFormatSettings settings = FormatSettings();
  std::string decimalText, thousandText;
  bool decimalMarked = false, thousandMarked = false;
  if (cultures && Request) {
    std::string culture = RequestValue(Request, "VOXA_Culture");
    if (culture.empty()) culture = "EN";
    decimalText = cultures.Value(CulturePath(culture, "DecimalSeparator"));
    thousandText = cultures.Value(CulturePath(culture, "ThousandSeparator"));
    UseSeparator(decimalText, settings.DecimalSeparator, kDecimalMark, Format, decimalMarked);
    UseSeparator(thousandText, settings.ThousandSeparator, kThousandMark, Format, thousandMarked);
  }
  std::string s = Format.empty() ? FloatToStrF(Value, ffGeneral, 15, 0, settings)
                                 : voxa::Format(Format, {Value}, settings);
  if (decimalMarked) ReplaceMark(s, kDecimalMark, decimalText);
  if (thousandMarked) ReplaceMark(s, kThousandMark, thousandText);
  return s;
}

double StrToFloatCulture(const Ref<IXMLRequest>& Request, std::string_view S, double Default) {
  std::string separator(1, FormatSettings().DecimalSeparator);
  if (Request) {
    try {
      const SharedCursor::View cultures = CulturesDoc.view();
      const std::string culture = cultures ? RequestValue(Request, "VOXA_Culture") : std::string();
      if (!culture.empty()) {
        std::string text = cultures.Value(CulturePath(culture, "DecimalSeparator"));
        if (IsOneCharacter(text)) separator = std::move(text);
      }
    } catch (const std::exception&) {
      return Default;
    }
  }
  double value = Default;
  return TryReadFloat(S, separator, value) ? value : Default;
}

TDateTime StrToDateCulture(const Ref<IXMLRequest>& Request, std::string_view S, TDateTime Default) {
  std::string format = FormatSettings().ShortDateFormat;
  std::string dateSep = "/", timeSep = ":";
  if (Request) {
    // A failing look-up ends the look-ups; what was found before it is kept, and the short
    // date format stays the system's until the culture gives one.
    try {
      const SharedCursor::View cultures = CulturesDoc.view();
      const std::string culture = cultures ? RequestValue(Request, "VOXA_Culture") : std::string();
      if (!culture.empty()) {
        std::string text = cultures.Value(CulturePath(culture, "ShortDate"));
        if (!text.empty()) format = std::move(text);
        text = cultures.Value(CulturePath(culture, "DateSeparator"));
        if (!text.empty()) dateSep = Utf8Left(text, 1);
        text = cultures.Value(CulturePath(culture, "TimeSeparator"));
        if (!text.empty()) timeSep = Utf8Left(text, 1);
      }
    } catch (const std::exception&) {
      // Reading goes on with what the look-ups found.
    }
  }
  return StrToDateTimeByFormat(S, format, dateSep, timeSep, Default);
}

double WideStrToFloatDef(std::string_view S, double Default) {
  if (S.empty()) return Default;
  double value = Default;
  return TryReadFloat(S, std::string(1, FormatSettings().DecimalSeparator), value) ? value : Default;
}

TDateTime WideStrToDateTimeDef(std::string_view S, TDateTime Default) {
  if (S.empty()) return Default;
  TDateTime value = Default;
  return TryStrToDateTime(S, value, FormatSettings()) ? value : Default;
}

}  // namespace voxa
