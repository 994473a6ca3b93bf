/*
 * Runs a modal dialog for choosing how to connect: a device combo headed by an Autodetect entry, a
 * simulation check box that unlocks that combo, a programmer combo on a lower panel, and a detect
 * button. The constructor places every widget at fixed coordinates, loads an optional picture,
 * shows the stored programmer type, fills the device list, and only then wires the signals.
 * Detecting hands the whole dialog to the callback set through SetDetectionCallback. That callback
 * reads the choice back through GetSelectedIdentifier and GetSimulation and can end the dialog
 * through closeDetected. The close tool button ends it only after a confirmation, setting quit_.
 */
#include "vel/host/connect_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

#include "vel/host/error_sink.h"
#include "vel/paths.h"
#include "vel/settings/program_ini.h"
#include "vel/text/utf.h"

namespace vel::host {

namespace {

// Passes the byte length explicitly, so the conversion does not depend on a terminating null.
QString qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Drops every CR and LF and keeps all other UTF-16 units, so "AB\r\n12" becomes "AB12";
// identifiers then compare equal whether or not the stored item data carries line breaks.
std::u16string withoutLineBreaks(const QString& text) {
    std::u16string out;
    for (QChar c : text)
        if (c != u'\r' && c != u'\n') out += static_cast<char16_t>(c.unicode());
    return out;
}

// Size of the picture label; ImagePanel is made kImageHeight + 4 tall so the label fits inside it
// at an offset of 2.
constexpr int kImageWidth = 393;
constexpr int kImageHeight = 65;

}  // namespace

// The customize hint with only a title hint leaves a bare title bar, so the dialog ends through
// ToolButton1's confirmation or an accept from the detection callback; Esc is also swallowed in
// keyPressEvent.
TDlgOpenPlugin::TDlgOpenPlugin(components::Component* owner, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      owner_(owner) {
    setObjectName("DlgOpenPlugin");
    setModal(true);
    setWindowTitle(qs(translator_.GetTextDef(3000, "Connect devices")));

    ToolButton1 = new QToolButton(this);
    ToolButton1->setObjectName("ToolButton1");
    ToolButton1->setGeometry(0, 0, 32, 32);
    ToolButton1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ToolButton2 = new QToolButton(this);
    ToolButton2->setObjectName("ToolButton2");
    ToolButton2->setGeometry(32, 0, 32, 32);
    ToolButton2->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));

    ImagePanel = new QFrame(this);
    ImagePanel->setGeometry(0, 36, kClientWidth, kImageHeight + 4);
    Image1 = new QLabel(ImagePanel);
    Image1->setObjectName("Image1");
    Image1->setScaledContents(true);
    Image1->setGeometry(8, 2, kImageWidth, kImageHeight);

    Label1 = new QLabel(qs(translator_.GetTextDef(3003, "Select device")), this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(16, 176, 370, 16);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setGeometry(16, 196, 378, 24);
    // Stays disabled until chkSimulation1 is checked, so without simulation the choice remains
    // Autodetect at index 0.
    ComboBox1->setEnabled(false);
    BitBtn1 = new QPushButton(qs(translator_.GetTextDef(3004, "Detect connected device")), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(16, 260, 378, 48);
    chkSimulation1 = new QCheckBox(qs(translator_.GetTextDef(3020, "Simulation")), this);
    chkSimulation1->setObjectName("chkSimulation1");
    chkSimulation1->setGeometry(16, 228, 300, 20);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setText(QStringLiteral("..."));
    SpeedButton1->setGeometry(370, 320, 24, 20);
    // Hidden, so the programmer panel can only be toggled if something shows this button; its
    // handler flips between the two client heights.
    SpeedButton1->setVisible(false);

    Panel2 = new QFrame(this);
    Panel2->setObjectName("Panel2");
    // Panel2 starts at kHeightWithoutProgrammer, so a client that tall clips it away entirely and
    // a client of kHeightWithProgrammer shows it in full.
    Panel2->setGeometry(0, kHeightWithoutProgrammer, kClientWidth, kHeightWithProgrammer - kHeightWithoutProgrammer);
    Label2 = new QLabel(qs(translator_.GetTextDef(3005, "Select programmer")), Panel2);
    Label2->setObjectName("Label2");
    Label2->setGeometry(16, 8, 370, 16);
    ComboBox2 = new QComboBox(Panel2);
    ComboBox2->setObjectName("ComboBox2");
    ComboBox2->setGeometry(16, 28, 378, 24);
    // With this single item the count is 1, so setProgrammerChoice can select only a stored type
    // of 0; any other stored type leaves the combo with no selection (index -1).
    ComboBox2->addItem(QStringLiteral("Hipro"));

    // The picture is loaded after Image1 and ImagePanel exist, because its scaling reads their
    // widths.
    loadPicture();
    programmerPanel_ = false;
    setClientHeight(kHeightWithoutProgrammer);
    quit_ = false;
    // Runs before the combo's signal is connected and under a QSignalBlocker, so showing the
    // stored type never writes it straight back through programmerChanged.
    setProgrammerChoice();
    fillDevices();

    connect(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(); });
    // The reload tool button and the detect button share one handler, so both go through the same
    // busy and simulation checks.
    connect(ToolButton2, &QToolButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(chkSimulation1, &QCheckBox::clicked, this, [this] { chkSimulation1Click(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this](int index) { programmerChanged(index); });
}

TDlgOpenPlugin::~TDlgOpenPlugin() = default;

// The width never changes; only the height decides whether Panel2 is visible.
void TDlgOpenPlugin::setClientHeight(int height) { setFixedSize(kClientWidth, height); }

void TDlgOpenPlugin::loadPicture() {
    // An unloadable picture leaves Image1 hidden: the dialog is the only way in.
    Image1->setVisible(false);
    // The file name comes from the main settings and is looked up under an Images folder of the
    // program path; an empty name ends here with Image1 hidden.
    const std::string name = settings::GetMainSetting("PrivateLableFilename");
    if (name.empty()) return;
    const std::filesystem::path file = programPath("Images\\" + name);
    if (file.empty() || !std::filesystem::is_regular_file(file)) return;
    QImage picture(QString::fromStdString(file.string()));
    // A picture of zero width would divide by zero in the scaling step below.
    if (picture.isNull() || picture.width() <= 0) return;
    const int width = Image1->width();
    int height = picture.height();
    // Pictures wider than the label are scaled to the label width with their aspect kept: 786x130
    // into a 393 wide label gives height lround(130*393/786) = 65. A narrower picture keeps its
    // own height but is still stretched across the full width by setScaledContents.
    if (picture.width() > width) height = static_cast<int>(std::lround(double(picture.height()) * width / picture.width()));
    Image1->setPixmap(QPixmap::fromImage(picture));
    // Centres the label horizontally in ImagePanel and keeps its vertical offset.
    Image1->setGeometry((ImagePanel->width() - width) / 2, Image1->y(), width, height);
    Image1->setVisible(true);
}

// Rebuilds the list from scratch: index 0 is always Autodetect, and each settings line "key=text"
// adds an item showing text with key as its data, so "AB12=Model X" shows "Model X" and carries
// "AB12". A line without '=' becomes its own key with an empty caption.
void TDlgOpenPlugin::fillDevices() {
    ComboBox1->clear();
    ComboBox1->addItem(qs(translator_.GetTextDef(3001, "Autodetect")));
    for (const std::string& line : settings::GetDeviceDisplayList()) {
        const size_t eq = line.find('=');
        const std::string key = eq == std::string::npos ? line : line.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        ComboBox1->addItem(qs(value), qs(key));
    }
    ComboBox1->setCurrentIndex(0);
}

void TDlgOpenPlugin::setProgrammerChoice() {
    const int type = GetProgrammerType();
    QSignalBlocker block(ComboBox2);
    ComboBox2->setCurrentIndex(type >= 0 && type < ComboBox2->count() ? type : -1);
}

void TDlgOpenPlugin::programmerChanged(int index) {
    // Index 1 maps to Microcard and 2 to Usb; 0, -1 (no selection) and any other index store
    // HiPro.
    SetProgrammerType(index == 1 ? ProgrammerType::Microcard : index == 2 ? ProgrammerType::Usb : ProgrammerType::HiPro);
}

void TDlgOpenPlugin::showEvent(QShowEvent* event) {
    // Every show opens the programmer panel, overriding the closed height the constructor set.
    programmerPanel_ = true;
    setClientHeight(kHeightWithProgrammer);
    QDialog::showEvent(event);
}

void TDlgOpenPlugin::keyPressEvent(QKeyEvent* event) {
    // Esc does not close the dialog.
    if (event->key() == Qt::Key_Escape) {
        // Accepting and returning keeps the key away from QDialog::keyPressEvent, which rejects
        // the dialog on Esc; every other key still gets the default handling.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TDlgOpenPlugin::SpeedButton1Click() {
    // Flips the panel state, so repeated clicks alternate between the two heights.
    programmerPanel_ = !programmerPanel_;
    setClientHeight(programmerPanel_ ? kHeightWithProgrammer : kHeightWithoutProgrammer);
}

void TDlgOpenPlugin::SetDetectionCallback(DetectionCallback callback, components::Component* owner) {
    // Replaces both the callback and the owner given to the constructor.
    callback_ = std::move(callback);
    owner_ = owner;
}

std::u16string TDlgOpenPlugin::GetSelectedIdentifier() const {
    const int index = ComboBox1->currentIndex();
    // Autodetect (index 0) and no selection (-1) both give an empty identifier.
    if (index <= 0) return {};
    return withoutLineBreaks(ComboBox1->itemData(index).toString());
}

bool TDlgOpenPlugin::GetSimulation() const { return chkSimulation1->isChecked(); }

void TDlgOpenPlugin::SelectIdentifier(const std::u16string& identifier) {
    // Starts at 1 to skip Autodetect; the first matching item wins, and an identifier with no
    // match leaves the current selection unchanged.
    for (int i = 1; i < ComboBox1->count(); ++i) {
        if (withoutLineBreaks(ComboBox1->itemData(i).toString()) == identifier) {
            ComboBox1->setCurrentIndex(i);
            return;
        }
    }
}

// Ends exec with Accepted while quit_ stays false, which keeps a successful detection distinct
// from the close-application path.
void TDlgOpenPlugin::closeDetected() { accept(); }

void TDlgOpenPlugin::chkSimulation1Click() {
    ComboBox1->setEnabled(chkSimulation1->isChecked());
    // Unchecking resets the choice to Autodetect, so GetSelectedIdentifier returns empty again
    // once simulation is off.
    if (!chkSimulation1->isChecked()) ComboBox1->setCurrentIndex(0);
}

void TDlgOpenPlugin::BitBtn1Click() {
    // Guards against re-entry: the processEvents call below and anything the callback runs can
    // deliver another click while detection is still in progress.
    if (busy_) return;
    // In simulation a concrete device must be chosen; without simulation Autodetect is a valid
    // choice.
    if (ComboBox1->currentIndex() <= 0 && chkSimulation1->isChecked()) {
        settings::MessageBoxRequest request;
        request.text = translator_.GetTextDef(3006, "Please select a device!");
        settings::MessageBoxPresenter::current().show(request);
        return;
    }
    if (!callback_) return;
    busy_ = true;
    BitBtn1->setEnabled(false);
    // The button is disabled and the wait cursor set, then the dialog repaints and pending events
    // run, so both changes are visible before the callback blocks.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    repaint();
    QCoreApplication::processEvents();
    // The exception is held rather than left to propagate, so the busy flag, the button and the
    // cursor are always restored before the error is reported.
    std::exception_ptr error;
    try {
        callback_(*this);
    } catch (...) {
        error = std::current_exception();
    }
    busy_ = false;
    BitBtn1->setEnabled(true);
    QApplication::restoreOverrideCursor();
    if (error) reportApplicationError(error);
}

void TDlgOpenPlugin::ToolButton1Click() {
    // Only an idYes answer sets quit_ and accepts; any other answer leaves the dialog open.
    const int32_t answer = translator_.ShowMessageBox(translator_.GetTextDef(3002, "Close Application?"), 3,
                                                      settings::mbYes | settings::mbNo);
    if (answer == settings::idYes) {
        quit_ = true;
        accept();
    }
}

}  // namespace vel::host
