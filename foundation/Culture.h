// Culture-aware conversions: date-time values and numbers written as text, and text read as
// numbers and dates, in the culture ("VOXA_Culture") and language ("VOXA_Language") of a
// request, as the process-wide cultures and languages documents describe them. Without the
// documents or without a request the system settings (FormatSettings()) apply. Every call takes
// its separators as arguments: the process-wide settings are never changed.
#pragma once

#include <string>
#include <string_view>

#include "foundation/SharedCursor.h"
#include "interfaces/IXMLCursor.h"
#include "interfaces/IXMLRequest.h"
#include "platform/rtl/DateTime.h"

namespace voxa {

/// The cultures document: a "Culture" element per culture under its current node, each with a
/// "Name" and its formats and separators. Set by the host; null until then.
inline SharedCursor CulturesDoc;
/// The languages document: an element per language (named by it) under its current node, each
/// with the short and long month and day names. Set by the host; null until then.
inline SharedCursor LanguagesDoc;

/// `DateTime` as text by a named format of the request's culture ("ShortDate", "LongDateTime", a
/// name the culture defines) or by a format given as FormatName itself; empty for DateTime 0.
std::string FormatDateTimeEx(const Ref<IXMLRequest>& Request, std::string_view FormatName, TDateTime DateTime);
/// `DateTime` by Format in Culture's named formats and Language's names (system names without one).
std::string FormatDateTimeCulture(std::string_view Format, const Ref<IXMLCursor>& Language, std::string_view Culture,
                                  TDateTime DateTime);
/// The system format for a named format ("ShortDate" ... "LongDateLongTime"); any other Name itself.
std::string ResolveNamedFormat(std::string_view Name, TDateTime DateTime);

/// The culture's short date format; the system's without the document or a culture name.
std::string CultureShortDate(std::string_view Culture);
/// The culture's short time format, likewise.
std::string CultureShortTime(std::string_view Culture);
/// The culture's long date format, likewise.
std::string CultureLongDate(std::string_view Culture);
/// The culture's long time format, likewise.
std::string CultureLongTime(std::string_view Culture);

/// Value by a Format-style float format ("%.2f", "%n", ...; empty: general form) with the decimal
/// and thousand separators of the request's culture.
std::string FormatFloatEx(const Ref<IXMLRequest>& Request, std::string_view Format, double Value);
/// S read as a number with the decimal separator of the request's culture; Default when it is not one.
double StrToFloatCulture(const Ref<IXMLRequest>& Request, std::string_view S, double Default);
/// S read as a date and/or time in the order and separators of the request's culture; Default when not.
TDateTime StrToDateCulture(const Ref<IXMLRequest>& Request, std::string_view S, TDateTime Default);

/// S read as a number with the system decimal separator; Default when it is empty or not a number.
double WideStrToFloatDef(std::string_view S, double Default);
/// S read as a date and/or time under the system settings; Default when it is empty or not one.
TDateTime WideStrToDateTimeDef(std::string_view S, TDateTime Default);

/// An XPath string literal for Text, whatever quotes it holds.
std::string XPathLiteral(std::string_view Text);

}  // namespace voxa
