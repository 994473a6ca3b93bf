/*
 * Fills the "Fitting Results" dialog from a fitting provider. Each side gets its own grid, right
 * in red above left in navy. Row 0 holds the frequency headings and column 0 the row names. Rows 1
 * to 3 show the audiogram's LL, BC and US values; rows 4 and 5 show the prescription's gains at 50
 * and 80 dB. Filling switches the provider's side, and a guard switches it back afterwards.
 */
#include "vel/fitting/fitting_results.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "vel/fitting/fitting_provider.h"
#include "vel/prescriptions/name_value.h"
#include "vel/text/number.h"

namespace vel::fitting {

namespace {

// Ten frequencies for the data columns 1 to 10; column 0 holds the row names.
constexpr int kFrequencies[] = {125, 250, 500, 1000, 1600, 2000, 3000, 4000, 6000, 8000};
constexpr const char* kRowHeads[] = {"AC", "BC", "UL", "G[50]", "G[80]"};

QTableWidget* makeGrid(QWidget* parent, const char* name, const QColor& color) {
    auto* grid = new QTableWidget(TFormFittingResults::kRows, TFormFittingResults::kColumns, parent);
    grid->setObjectName(name);
    grid->horizontalHeader()->setVisible(false);
    grid->verticalHeader()->setVisible(false);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < TFormFittingResults::kRows; ++r)
        for (int c = 0; c < TFormFittingResults::kColumns; ++c) {
            auto* item = new QTableWidgetItem;
            item->setForeground(color);
            grid->setItem(r, c, item);
        }
    for (int r = 1; r < TFormFittingResults::kRows; ++r) grid->item(r, 0)->setText(QString::fromLatin1(kRowHeads[r - 1]));
    for (int c = 1; c < TFormFittingResults::kColumns; ++c)
        grid->item(0, c)->setText(QString::fromStdString(FormatFixed(kFrequencies[c - 1], 0) + " Hz"));
    return grid;
}

// Any value at or below -99 shows as "---", including the -999 of a missing audiogram value. For
// example, "LL1000=35" shows as "35".
QString cell(double v) { return v > -99 ? QString::fromStdString(FormatFixed(v, 0)) : QStringLiteral("---"); }

// The value of key prefix + frequency in an audiogram text; -999 when missing or not a number.
double audiogramValue(const std::string& text, const char* prefix, int frequency) {
    return prescriptions::lineInteger(text, std::string(prefix) + std::to_string(frequency), -999);
}

void fillGrid(QTableWidget& grid, TFittingProvider& provider, int side) {
    const std::string& text = side == 0 ? provider.AudiogrammRight() : provider.AudiogrammLeft();
    const char* prefixes[] = {"LL", "BC", "US"};
    for (int c = 1; c < TFormFittingResults::kColumns; ++c) {
        const int f = kFrequencies[c - 1];
        // Rows 1 to 3 read the keys LL, BC and US; for example, row 2 at 1600 Hz reads "BC1600".
        for (int r = 0; r < 3; ++r) grid.item(r + 1, c)->setText(cell(audiogramValue(text, prefixes[r], f)));
        // The gain rows are cleared first, so without a prescription they stay blank rather than
        // keep earlier values.
        grid.item(4, c)->setText(QString());
        grid.item(5, c)->setText(QString());
    }
    prescriptions::TFittingAlgorithmus* algorithm = provider.Algorithm();
    if (!algorithm) return;
    // The provider's side is switched first, because the prescription's gains are read for the
    // side being filled.
    provider.SetDirection(side);
    for (int c = 1; c < TFormFittingResults::kColumns; ++c) {
        const int f = kFrequencies[c - 1];
        grid.item(4, c)->setText(cell(algorithm->GetTargetGain(f, 50)));
        grid.item(5, c)->setText(cell(algorithm->GetTargetGain(f, 80)));
    }
}

}  // namespace

TFormFittingResults::TFormFittingResults(QWidget* parent) : QDialog(parent) {
    setObjectName("FormFittingResults");
    setModal(true);
    setWindowTitle(QStringLiteral("Fitting Results"));
    resize(760, 440);
    auto* layout = new QVBoxLayout(this);
    GridRight = makeGrid(this, "GridRight", QColor(0xFF, 0, 0));
    GridLeft = makeGrid(this, "GridLeft", QColor(0, 0, 0x80));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName("btnOK");
    layout->addWidget(GridRight);
    layout->addWidget(GridLeft);
    layout->addWidget(btnOK, 0, Qt::AlignRight);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TFormFittingResults::Fill(TFittingProvider& provider) {
    const int side = provider.Direction();
    // Restores the caller's side even when filling throws.
    struct Restore {
        TFittingProvider& p;
        int side;
        ~Restore() { p.SetDirection(side); }
    } restore{provider, side};
    fillGrid(*GridRight, provider, 0);
    fillGrid(*GridLeft, provider, 1);
}

bool TFormFittingResults::ShowResults(TFittingProvider& provider) {
    Fill(provider);
    return exec() == QDialog::Accepted;
}

}  // namespace vel::fitting
