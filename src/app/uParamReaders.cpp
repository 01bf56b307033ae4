/*
 * Turns typed text into checked numbers, and numbers into the text the window shows, using the
 * decimal separator of the default QLocale. The readers trim the text, parse it with
 * std::from_chars, which ignores the locale, and accept it only when every character was consumed.
 * A refusal leaves as an exception from one of three helpers, whose message quotes the input and
 * the edit's caption, so a returned number has passed all the checks.
 */
#include "uParamReaders.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>

#include <charconv>
#include <cmath>
#include <system_error>

#include "image/uErrors.h"
#include "image/uNumeric.h"

namespace vortanex {

namespace {

// The readers' messages are the window's own, in its language; the caption names the edit.

[[noreturn]] void throwNotAnInteger(const QString& text, const QString& caption) {
    // Both arguments go into one arg call, so a "%2" typed by the user is not mistaken for a
    // placeholder.
    throw VortanexError(
        QCoreApplication::translate("vortanex::TParamReaders", "'%1' nie je platne cele cislo pre \"%2\"")
            .arg(text, caption)
            .toStdString());
}

[[noreturn]] void throwNotANumber(const QString& text, const QString& caption) {
    throw VortanexError(QCoreApplication::translate("vortanex::TParamReaders", "'%1' nie je platne cislo pre \"%2\"")
                            .arg(text, caption)
                            .toStdString());
}

[[noreturn]] void throwOutOfRange(const QString& value, const QString& caption, std::int64_t low, std::int64_t high) {
    // Each further arg fills the lowest placeholder left, so `low` must come before `high`.
    throw ERangeError(QCoreApplication::translate("vortanex::TParamReaders", "\"%1\" %2 je mimo rozsahu %3..%4")
                          .arg(caption, value)
                          .arg(low)
                          .arg(high)
                          .toStdString());
}

} // namespace

char userDecimalSeparator() {
    const QString point = QLocale().decimalPoint();
    // The readers compare single bytes of UTF-8 text, so a separator outside ASCII, which takes
    // several bytes there, falls back to '.'.
    if (point.size() == 1 && point.at(0).unicode() < 0x80) return point.at(0).toLatin1();
    return '.';
}

QString formatReal(double value) { return QString::fromStdString(formatGeneral(value, userDecimalSeparator())); }

QString formatDecimals(double value, int decimals) {
    // QString::number ignores the locale and writes no group separators, so the only '.' to
    // replace is the decimal one: 2.5 with 2 decimals becomes "2,50" for a comma user.
    QString text = QString::number(value, 'f', decimals);
    const char separator = userDecimalSeparator();
    if (separator != '.') text.replace(QLatin1Char('.'), QLatin1Char(separator));
    return text;
}

// Fixed notation would write 1E99 as a 1 followed by 99 zeros, hence the general format from there
// on.
QString formatPsnr(double value) { return value >= 1e99 ? formatReal(value) : formatDecimals(value, 2); }
QString formatSsim(double value) { return formatDecimals(value, 4); }
QString formatRmse(double value) { return formatDecimals(value, 3); }
QString formatBpp(double value) { return formatDecimals(value, 3); }
QString formatRatio(double value) { return formatDecimals(value, 4); }

std::int64_t readInteger(const QString& text, const QString& caption, std::int64_t low, std::int64_t high) {
    const std::string s = text.trimmed().toStdString();
    std::size_t start = 0;
    // "+5" is read from the 5, but "+-5" keeps its plus and is refused instead of being read as
    // -5.
    if (s.size() > 1 && s[0] == '+' && s[1] != '-') start = 1; // from_chars takes no '+'
    std::int64_t value = 0;
    const char* first = s.data() + start;
    const char* last = s.data() + s.size();
    const auto [end, ec] = std::from_chars(first, last, value, 10);
    // This test comes before the overflow test because from_chars consumes all the digits even
    // when the value does not fit. "12x" is therefore no integer, while a 30-digit number goes on
    // to the range error.
    if (first == last || end != last) throwNotAnInteger(text, caption);
    // On overflow `value` is not set, so the message quotes the typed text.
    if (ec == std::errc::result_out_of_range) throwOutOfRange(text.trimmed(), caption, low, high);
    if (ec != std::errc()) throwNotAnInteger(text, caption);
    if (value < low || value > high) throwOutOfRange(QString::number(value), caption, low, high);
    return value;
}

double readReal(const QString& text, const QString& caption, char decimalSeparator) {
    std::string s = text.trimmed().toStdString();
    // The only separator accepted is the user's; a '.' is a separator only when it is theirs.
    if (decimalSeparator != '.') {
        if (s.find('.') != std::string::npos) throwNotANumber(text, caption);
        // from_chars knows only '.': "1,5" becomes "1.5", while "1,2,3" becomes "1.2.3", where
        // parsing stops at the second point and the text is refused.
        for (char& c : s)
            if (c == decimalSeparator) c = '.';
    }
    std::size_t start = 0;
    if (s.size() > 1 && s[0] == '+' && s[1] != '-') start = 1;
    double value = 0.0;
    const char* first = s.data() + start;
    const char* last = s.data() + s.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // from_chars also accepts "inf" and "nan", which isfinite refuses. A value too large for a
    // double, such as 1e999, is reported here as not a number, not as a range error.
    if (first == last || end != last || ec != std::errc() || !std::isfinite(value)) throwNotANumber(text, caption);
    return value;
}

double readReal(const QString& text, const QString& caption) { return readReal(text, caption, userDecimalSeparator()); }

QString withExtension(const QString& name, const QString& extension) {
    return name.contains(extension, Qt::CaseSensitive) ? name : name + extension;
}

std::string engineFileName(const QString& name) { return QFile::encodeName(name).toStdString(); }

} // namespace vortanex
