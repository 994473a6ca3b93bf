/*
 * Wraps a date edit so that kNoDate, its minimum, means no date: the minimum shows as blank
 * special text, and the picker maps it to an invalid QDate both when reporting a user pick through
 * onDatePicked and in shownDate.
 */
#include "vel/customerdb/birth_date_picker.h"

#include <QLocale>

namespace vel::customerdb {

namespace {

// The date that stands for "none": shown blank.
const QDate kNoDate(1752, 9, 14);

}  // namespace

TBirthDatePicker::TBirthDatePicker(QWidget* parent) : QDateEdit(parent) {
    setObjectName("BirthDatePicker");
    setCalendarPopup(true);
    setDisplayFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
    setMinimumDate(kNoDate);
    setSpecialValueText(QStringLiteral(" "));
    setDate(kNoDate);
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        // showing_ mutes this during showDate, so only user picks reach onDatePicked.
        if (showing_ || !onDatePicked) return;
        onDatePicked(d == kNoDate ? QDate() : d);
    });
}

void TBirthDatePicker::showDate(const QDate& date) {
    showing_ = true;
    setDate(date.isValid() ? date : kNoDate);
    showing_ = false;
}

QDate TBirthDatePicker::shownDate() const { return date() == kNoDate ? QDate() : date(); }

}  // namespace vel::customerdb
