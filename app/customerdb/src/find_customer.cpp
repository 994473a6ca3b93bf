/*
 * Lets the user find a customer by name and returns the choice as a dialog result.
 * CustomerSearchModel keeps the rows of one search. It loads them from TData in pages of kPageSize
 * and lets the view pull further pages through canFetchMore and fetchMore. TDLGFindCustomer reruns
 * the search on every typed change and on each show, records the clicked customer, and ends with
 * ResultChosen, ResultNewCustomer or ResultAbort; fitColumns stretches or shrinks the grid's
 * columns to the visible width.
 */
#include "vel/customerdb/find_customer.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include "vel/customerdb/data.h"
#include "vel/host/error_sink.h"

namespace vel::customerdb {

namespace {

QString qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

// ---- model

CustomerSearchModel::CustomerSearchModel(TData& data, QObject* parent)
    : QAbstractTableModel(parent), data_(data), headers_{QStringLiteral("Last Name"), QStringLiteral("First Name"), QStringLiteral("Changed")} {}

void CustomerSearchModel::setSearchText(const std::string& text) {
    // The reset covers clearing and reloading, and endResetModel also runs before an error is
    // rethrown, so views are never left inside a reset; after a failure the model is empty.
    beginResetModel();
    search_ = text;
    rows_.clear();
    more_ = false;
    try {
        rows_ = data_.SearchCustomers(text, 0, kPageSize);
        // A full page means more rows may exist; a shorter one ends paging.
        more_ = rows_.size() == static_cast<size_t>(kPageSize);
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

void CustomerSearchModel::setHeaders(std::vector<QString> titles) {
    headers_ = std::move(titles);
    // The signal covers columns 0 to 2, as columnCount is 3 for the root.
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int CustomerSearchModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CustomerSearchModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant CustomerSearchModel::data(const QModelIndex& index, int role) const {
    // Only display text is served; rows past the end give an empty value.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    const CustomerListRow& r = rows_[static_cast<size_t>(index.row())];
    switch (index.column()) {
    case 0: return qs(r.LastName);
    case 1: return qs(r.FirstName);
    case 2:
        // A customer with no valid change date shows blank; otherwise the short date and short
        // time are joined by a space.
        if (!r.ChangedDate.isValid()) return QString();
        return locale_.toString(r.ChangedDate, QLocale::ShortFormat) + QLatin1Char(' ') +
               locale_.toString(r.ChangedTime, QLocale::ShortFormat);
    default: return {};
    }
}

QVariant CustomerSearchModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(headers_.size()))
        return {};
    return headers_[static_cast<size_t>(section)];
}

bool CustomerSearchModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && more_; }

void CustomerSearchModel::fetchMore(const QModelIndex& parent) {
    // The next page starts at the number of rows already held; e.g. with 50 rows held and a page
    // of 20 rows, rows 50 to 69 are inserted. A failed read stops further paging and is reported.
    if (parent.isValid() || !more_) return;
    std::vector<CustomerListRow> page;
    try {
        page = data_.SearchCustomers(search_, static_cast<int>(rows_.size()), kPageSize);
    } catch (...) {
        more_ = false;
        host::reportApplicationError(std::current_exception());
        return;
    }
    more_ = page.size() == static_cast<size_t>(kPageSize);
    if (page.empty()) return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
    for (CustomerListRow& r : page) rows_.push_back(std::move(r));
    endInsertRows();
}

// ---- column fitting

std::vector<int> fitColumns(std::vector<int> widths, const GridMetrics& m) {
    // Example: a 400 pixel grid with no scroll bar, column lines and a 3D single border has 400 -
    // 12 - 4 = 384 pixels; widths {100, 100, 100} total 303 with lines, so each grows by 27.
    if (widths.empty()) return widths;
    const int count = static_cast<int>(widths.size());
    int available = m.gridWidth - m.scrollBarWidth - (m.columnLines ? 12 : 11);
    if (m.singleBorder) available -= m.border3D ? 4 : 2;
    int total = 0;
    for (int w : widths) total += w + (m.columnLines ? 1 : 0);
    if (total < available) {
        // The remainder of this division is left unused.
        const int grow = (available - total) / count;
        for (int& w : widths) w += grow;
    } else if (total > available) {
        const int share = (total - available + count - 1) / count;
        for (int& w : widths)
            if (w - share > 5) w -= share;
    }
    return widths;
}

// ---- dialog

TDLGFindCustomer::TDLGFindCustomer(TData& data, const settings::TTranslator& translator, QWidget* parent)
    : QDialog(parent) {
    setObjectName("DLGFindCustomer");
    setModal(true);
    setWindowTitle(qs(translator.GetTextDef(4000, "Find customer")));
    resize(480, 400);
    model_ = new CustomerSearchModel(data, this);
    model_->setHeaders({qs(translator.GetTextDef(2001, "Last Name")), qs(translator.GetTextDef(2002, "First Name")),
                        qs(translator.GetTextDef(4004, "Changed"))});

    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    lblName = new QLabel(qs(translator.GetTextDef(4005, "Name")), this);
    lblName->setObjectName("lblName");
    edName = new QLineEdit(this);
    edName->setObjectName("edName");
    // The name edit has the LastName field's length limit, since a clicked row copies the last
    // name into it.
    edName->setMaxLength(fieldLimit("LastName"));
    lblName->setBuddy(edName);
    nameRow->addWidget(lblName);
    nameRow->addWidget(edName, 1);
    layout->addLayout(nameRow);

    grid = new QTableView(this);
    grid->setObjectName("grid");
    grid->setModel(model_);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setStretchLastSection(false);
    layout->addWidget(grid, 1);

    auto* buttons = new QHBoxLayout;
    btnNewCustomer = new QPushButton(qs(translator.GetTextDef(4003, "New customer")), this);
    btnNewCustomer->setObjectName("btnNewCustomer");
    btnOK = new QPushButton(qs(translator.GetTextDef(4001, "OK")), this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    // OK stays disabled until a search returns rows or a row is clicked.
    btnOK->setEnabled(false);
    btnAbort = new QPushButton(qs(translator.GetTextDef(4002, "Abort")), this);
    btnAbort->setObjectName("btnAbort");
    buttons->addWidget(btnNewCustomer);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnAbort);
    layout->addLayout(buttons);

    connect(edName, &QLineEdit::textEdited, this, [this] { nameEdited(); });
    connect(grid, &QTableView::clicked, this, [this](const QModelIndex& i) { rowClicked(i.row()); });
    connect(grid, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { rowDoubleClicked(i.row()); });
    connect(btnOK, &QPushButton::clicked, this, [this] { okClicked(); });
    connect(btnAbort, &QPushButton::clicked, this, [this] { done(ResultAbort); });
    connect(btnNewCustomer, &QPushButton::clicked, this, [this] { done(ResultNewCustomer); });
}

TDLGFindCustomer::~TDLGFindCustomer() = default;

std::string TDLGFindCustomer::searchText() const { return edName->text().toUtf8().toStdString(); }

// Each show reruns the search with the current text, which fills the grid the first time.
void TDLGFindCustomer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    search();
}

void TDLGFindCustomer::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    fitGridColumns();
}

void TDLGFindCustomer::search() {
    try {
        model_->setSearchText(searchText());
    } catch (...) {
        host::reportApplicationError(std::current_exception());
    }
    // Any earlier click is forgotten; OK is enabled only when rows came back, and the first row
    // becomes current so OK without a click picks it.
    customerId_ = -1;
    btnOK->setEnabled(model_->rowCount() > 0);
    if (model_->rowCount() > 0) grid->setCurrentIndex(model_->index(0, 0));
}

void TDLGFindCustomer::nameEdited() { search(); }

void TDLGFindCustomer::rowClicked(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    customerId_ = model_->row(row).CustomerID;
    btnOK->setEnabled(true);
    // setText does not fire textEdited, so copying the name in does not rerun the search and lose
    // the clicked row.
    edName->setText(qs(model_->row(row).LastName));
}

void TDLGFindCustomer::rowDoubleClicked(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    customerId_ = model_->row(row).CustomerID;
    done(ResultChosen);
}

void TDLGFindCustomer::okClicked() {
    // Without a click the grid's current row is the choice.
    if (customerId_ < 0) {
        // Without a valid current index row 0 is tried; an empty grid leaves the dialog open.
        const int row = grid->currentIndex().isValid() ? grid->currentIndex().row() : 0;
        if (row < 0 || row >= model_->rowCount()) return;
        customerId_ = model_->row(row).CustomerID;
    }
    done(ResultChosen);
}

void TDLGFindCustomer::fitGridColumns() {
    if (!grid || model_->columnCount() == 0) return;
    std::vector<int> widths;
    // Starts from the current column widths, so each fit adjusts the result of the last one.
    for (int c = 0; c < model_->columnCount(); ++c) widths.push_back(grid->columnWidth(c));
    GridMetrics m;
    m.gridWidth = grid->width();
    // The scroll bar counts only while visible; frame shape and shadow map to the single and 3D
    // border that fitColumns subtracts.
    m.scrollBarWidth = grid->verticalScrollBar()->isVisible() ? grid->verticalScrollBar()->width() : 0;
    m.columnLines = grid->showGrid();
    m.singleBorder = grid->frameShape() != QFrame::NoFrame;
    m.border3D = grid->frameShadow() != QFrame::Plain;
    widths = fitColumns(std::move(widths), m);
    for (int c = 0; c < static_cast<int>(widths.size()); ++c) grid->setColumnWidth(c, widths[static_cast<size_t>(c)]);
}

}  // namespace vel::customerdb
