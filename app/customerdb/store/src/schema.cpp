/*
 * Turns dates and times into the fixed ISO-8601 texts stored in the database and back, looks up
 * field length limits, and builds the case-folded last-name key. Writing uses Qt format strings.
 * Reading checks positions and digits by hand, so only the exact stored shapes parse; other
 * date-time texts fall back to Qt's ISO parser.
 */
#include "vel/customerdb/schema.h"

#include <QString>

namespace vel::customerdb {

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// A string_view need not end in a null, so its size is passed explicitly.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

int fieldLimit(std::string_view field) {
    for (const FieldLimit& f : kFieldLimits)
        if (f.field == field) return f.maxLength;
    // Unknown field names give 0.
    return 0;
}

// An invalid date is stored as an empty string.
std::string dateText(const QDate& date) { return date.isValid() ? utf8(date.toString(kDateFormat)) : std::string(); }

std::string dateTimeText(const QDateTime& time) {
    return time.isValid() ? utf8(time.toString(kDateTimeFormat)) : std::string();
}

namespace {

// Digits at a position of the text as a number; -1 when they are not all digits.
int digits(std::string_view text, size_t at, size_t count) {
    // Checked before any index, so short text gives -1 instead of reading past its end.
    if (at + count > text.size()) return -1;
    int n = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

QDate parseDate(std::string_view text) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return {};
    const int y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
    if (y < 0 || m < 0 || d < 0) return {};
    // Impossible dates such as 2024-02-30 yield an invalid QDate.
    return QDate(y, m, d);
}

}  // namespace

// Exactly ten characters: "1960-01-01x" is refused although parseDate alone would accept it.
QDate dateFromText(std::string_view text) { return text.size() == 10 ? parseDate(text) : QDate(); }

bool splitDateTimeText(std::string_view text, QDate& date, QTime& time) {
    // yyyy-MM-ddTHH:mm:ss.zzz (the milliseconds may be missing)
    date = parseDate(text);
    time = QTime();
    if (!date.isValid() || (text.size() != 19 && text.size() != 23) || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return false;
    const int h = digits(text, 11, 2), mi = digits(text, 14, 2), sec = digits(text, 17, 2);
    int ms = 0;
    // At 23 characters the separator must be '.', e.g. ".250" gives 250 ms.
    if (text.size() == 23) ms = text[19] == '.' ? digits(text, 20, 3) : -1;
    if (h < 0 || mi < 0 || sec < 0 || ms < 0) return false;
    time = QTime(h, mi, sec, ms);
    // Hour 24 makes the time invalid, so this returns false while date stays set.
    return time.isValid();
}

QDateTime dateTimeFromText(std::string_view text) {
    QDate date;
    QTime time;
    if (splitDateTimeText(text, date, time)) return QDateTime(date, time);
    return QDateTime::fromString(qs(text), Qt::ISODate);
}

std::string lastNameKey(std::string_view lastName) { return utf8(qs(lastName).toCaseFolded()); }

}  // namespace vel::customerdb
