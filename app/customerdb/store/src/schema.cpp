#include "vel/customerdb/schema.h"

#include <QString>

namespace vel::customerdb {

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

int fieldLimit(std::string_view field) {
    for (const FieldLimit& f : kFieldLimits)
        if (f.field == field) return f.maxLength;
    return 0;
}

std::string dateText(const QDate& date) { return date.isValid() ? utf8(date.toString(kDateFormat)) : std::string(); }

std::string dateTimeText(const QDateTime& time) {
    return time.isValid() ? utf8(time.toString(kDateTimeFormat)) : std::string();
}

QDate dateFromText(std::string_view text) { return QDate::fromString(qs(text), kDateFormat); }

QDateTime dateTimeFromText(std::string_view text) {
    QDateTime t = QDateTime::fromString(qs(text), kDateTimeFormat);
    if (!t.isValid()) t = QDateTime::fromString(qs(text), Qt::ISODate);
    return t;
}

std::string lastNameKey(std::string_view lastName) { return utf8(qs(lastName).toCaseFolded()); }

}  // namespace vel::customerdb
