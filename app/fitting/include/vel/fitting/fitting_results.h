// TFormFittingResults ("Fitting Results"): the audiograms of both sides and, with a prescription,
// its gains at 50 and 80 dB, as two tables (right in red above left in navy).
#pragma once

#include <QDialog>

class QPushButton;
class QTableWidget;

namespace vel::fitting {

class TFittingProvider;

class TFormFittingResults : public QDialog {
public:
    static constexpr int kRows = 6;
    static constexpr int kColumns = 11;

    explicit TFormFittingResults(QWidget* parent = nullptr);
    // Fills both tables from the provider (restoring its side) and runs modally; true on OK.
    bool ShowResults(TFittingProvider& provider);
    // The filling alone.
    void Fill(TFittingProvider& provider);

    QTableWidget* GridRight;
    QTableWidget* GridLeft;
    QPushButton* btnOK;
};

}  // namespace vel::fitting
