// TDLGFindCustomer: the modal search for a customer by the beginning of the last name ("Find
// customer"), over a grid that fetches rows as it scrolls. OK or a double click chooses the
// customer, "New customer" asks for a new one named by the search text, "Abort" ends the whole
// customer dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QDialog>
#include <QLocale>

#include "vel/customerdb/schema.h"
#include "vel/settings/translator.h"

class QLineEdit;
class QPushButton;
class QTableView;
class QLabel;

namespace vel::customerdb {

class TData;

// The rows of a search: last name, first name, changed. The first page is read with the search,
// later pages when the view scrolls to them.
class CustomerSearchModel : public QAbstractTableModel {
public:
    static constexpr int kPageSize = 50;

    explicit CustomerSearchModel(TData& data, QObject* parent = nullptr);
    // Lists the customers whose last name begins with the text, ignoring case ("": everyone).
    void setSearchText(const std::string& text);
    const std::string& searchText() const { return search_; }
    const CustomerListRow& row(int index) const { return rows_.at(static_cast<size_t>(index)); }
    void setHeaders(std::vector<QString> titles);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    TData& data_;
    std::string search_;
    std::vector<CustomerListRow> rows_;
    std::vector<QString> headers_;
    QLocale locale_ = QLocale::system();
    bool more_ = false;
};

// How the grid's columns are fitted to its width.
struct GridMetrics {
    int gridWidth = 0;
    int scrollBarWidth = 0;  // the vertical scroll bar's width
    bool columnLines = true;
    bool singleBorder = true;
    bool border3D = true;
};
// The column widths after fitting: available = width - scroll bar - 11 (12 with column lines)
// for the indicator - 4 for a single 3D border (2 when not 3D); the total counts one pixel more
// per column with column lines. A smaller total grows every column by (available - total) /
// count; a larger one takes share = ceil((total - available) / count) from every column wider
// than share + 5.
std::vector<int> fitColumns(std::vector<int> widths, const GridMetrics& metrics);

class TDLGFindCustomer : public QDialog {
public:
    // QDialog results: a chosen customer, "New customer", "Abort" (also Esc and the close button).
    enum Result { ResultAbortByClose = QDialog::Rejected, ResultChosen = QDialog::Accepted, ResultNewCustomer = 2, ResultAbort = 3 };

    TDLGFindCustomer(TData& data, const settings::TTranslator& translator, QWidget* parent = nullptr);
    ~TDLGFindCustomer() override;

    // The customer chosen (-1 none).
    int32_t CustomerID() const { return customerId_; }
    // The name box's text.
    std::string searchText() const;
    CustomerSearchModel& model() { return *model_; }

    // The handlers (also reached through the widgets' signals).
    void nameEdited();
    void rowClicked(int row);
    void rowDoubleClicked(int row);
    void okClicked();
    // Fits the grid's columns to its width.
    void fitGridColumns();

    QLabel* lblName;
    QLineEdit* edName;
    QTableView* grid;
    QPushButton* btnOK;
    QPushButton* btnAbort;
    QPushButton* btnNewCustomer;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void search();

    CustomerSearchModel* model_;
    int32_t customerId_ = -1;
};

}  // namespace vel::customerdb
