#include "uParamReaders.h"

#include <QFile>
#include <QLocale>

#include <charconv>
#include <cmath>
#include <system_error>

#include "image/uErrors.h"
#include "image/uNumeric.h"

namespace vortanex {

namespace {

[[noreturn]] void throwNotANumber(const QString& text, const char* kind, const QString& caption) {
    throw VortanexError(("'" + text + "' is not a valid " + kind + " for \"" + caption + "\"").toStdString());
}

std::string quoted(const QString& caption) { return ("\"" + caption + "\"").toStdString(); }

} // namespace

char userDecimalSeparator() {
    const QString point = QLocale().decimalPoint();
    if (point.size() == 1 && point.at(0).unicode() < 0x80) return point.at(0).toLatin1();
    return '.';
}

QString formatReal(double value) { return QString::fromStdString(formatGeneral(value, userDecimalSeparator())); }

QString formatDecimals(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    const char separator = userDecimalSeparator();
    if (separator != '.') text.replace(QLatin1Char('.'), QLatin1Char(separator));
    return text;
}

QString formatPsnr(double value) { return value >= 1e99 ? formatReal(value) : formatDecimals(value, 2); }
QString formatSsim(double value) { return formatDecimals(value, 4); }
QString formatRmse(double value) { return formatDecimals(value, 3); }
QString formatBpp(double value) { return formatDecimals(value, 3); }
QString formatRatio(double value) { return formatDecimals(value, 4); }

std::int64_t readInteger(const QString& text, const QString& caption, std::int64_t low, std::int64_t high) {
    const std::string s = text.trimmed().toStdString();
    std::size_t start = 0;
    if (s.size() > 1 && s[0] == '+' && s[1] != '-') start = 1; // from_chars takes no '+'
    std::int64_t value = 0;
    const char* first = s.data() + start;
    const char* last = s.data() + s.size();
    const auto [end, ec] = std::from_chars(first, last, value, 10);
    if (first == last || end != last) throwNotANumber(text, "integer", caption);
    if (ec == std::errc::result_out_of_range)
        throw ERangeError(quoted(caption) + " " + text.trimmed().toStdString() + " is outside the range " +
                          std::to_string(low) + ".." + std::to_string(high));
    if (ec != std::errc()) throwNotANumber(text, "integer", caption);
    checkRange(value, low, high, quoted(caption).c_str());
    return value;
}

double readReal(const QString& text, const QString& caption, char decimalSeparator) {
    std::string s = text.trimmed().toStdString();
    // The only separator accepted is the user's; a '.' is a separator only when it is theirs.
    if (decimalSeparator != '.') {
        if (s.find('.') != std::string::npos) throwNotANumber(text, "number", caption);
        for (char& c : s)
            if (c == decimalSeparator) c = '.';
    }
    std::size_t start = 0;
    if (s.size() > 1 && s[0] == '+' && s[1] != '-') start = 1;
    double value = 0.0;
    const char* first = s.data() + start;
    const char* last = s.data() + s.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (first == last || end != last || ec != std::errc() || !std::isfinite(value))
        throwNotANumber(text, "number", caption);
    return value;
}

double readReal(const QString& text, const QString& caption) { return readReal(text, caption, userDecimalSeparator()); }

QString withExtension(const QString& name, const QString& extension) {
    return name.contains(extension, Qt::CaseSensitive) ? name : name + extension;
}

std::string engineFileName(const QString& name) { return QFile::encodeName(name).toStdString(); }

} // namespace vortanex
