// TBirthDatePicker: the date picker of the customer's birth date. It shows the record's date
// (blank without one) in the system's short date format and hands a picked date to the record
// it edits; the record is written when the customer dialog posts it.
#pragma once

#include <functional>

#include <QDate>
#include <QDateEdit>

namespace vel::customerdb {

class TBirthDatePicker : public QDateEdit {
public:
    explicit TBirthDatePicker(QWidget* parent = nullptr);
    // Shows the date (a null date shows blank); does not report it as picked.
    void showDate(const QDate& date);
    // The date shown; null when blank.
    QDate shownDate() const;
    // Called with each date the user picks.
    std::function<void(const QDate&)> onDatePicked;

private:
    bool showing_ = false;
};

}  // namespace vel::customerdb
