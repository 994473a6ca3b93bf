/*
 * Builds the Qt side of the standard controls. Each constructor creates a widget, hands it to
 * setWidget and connects its signals to click or fireEvent, muting them while loading() is true.
 * Most accessors read and write the widget directly. Bevel sizes, shape kinds and radio indexes
 * live on the control and are read on each paint or layout. A syncing_ flag set around a control's
 * own widget updates keeps the signals they raise from echoing back, and menu classes keep their
 * child lists in step with QAction and QMenu.
 */
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

#include "vel/components/controls.h"

namespace vel::components {

namespace {

// Passed to setColor by the edit, memo, list and combo constructors, so each starts at the Color
// default of its table.
constexpr int32_t clWindow = static_cast<int32_t>(0xFF000005);

// Panels paint their bevels and caption.
class PanelWidget : public QWidget {
public:
    // Keeps a raw pointer to its panel and reads the bevel, border, alignment and caption fields
    // on every paint, so it must not outlive the panel.
    explicit PanelWidget(TCustomPanel* panel) : panel_(panel) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // A 100 by 50 widget gives corners (0,0) and (98,48) for the outer bevel.
        QRect r = rect().adjusted(0, 0, -1, -1);
        // Draws bevelWidth nested one-pixel rings, moving r inward after each, so the border gap,
        // the inner bevel and the caption start inside it. Kind 0 draws nothing and leaves r
        // unchanged.
        auto bevel = [&](int kind) {
            if (kind == 0) return;
            for (int i = 0; i < panel_->bevelWidth; ++i) {
                // Kind 1 puts the dark colour top-left and the light colour bottom-right; any
                // other non-zero kind swaps the two.
                QColor tl = kind == 1 ? palette().color(QPalette::Dark) : palette().color(QPalette::Light);
                QColor br = kind == 1 ? palette().color(QPalette::Light) : palette().color(QPalette::Dark);
                p.setPen(tl);
                p.drawLine(r.topLeft(), r.topRight());
                p.drawLine(r.topLeft(), r.bottomLeft());
                p.setPen(br);
                p.drawLine(r.bottomLeft(), r.bottomRight());
                p.drawLine(r.topRight(), r.bottomRight());
                r.adjust(1, 1, -1, -1);
            }
        };
        bevel(panel_->bevelOuter);  // 0 none, 1 lowered, 2 raised
        // The border width is an undrawn gap between the two bevels, taken off every side of r.
        r.adjust(panel_->borderWidth, panel_->borderWidth, -panel_->borderWidth, -panel_->borderWidth);
        bevel(panel_->bevelInner);
        if (!panel_->caption().empty()) {
            // 0 maps to left, 1 to right and anything else to centered, so the default 2 centres
            // the caption. The caption is always vertically centred in what is left of r.
            int align = panel_->alignment == 0 ? Qt::AlignLeft : panel_->alignment == 1 ? Qt::AlignRight : Qt::AlignHCenter;
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(r, align | Qt::AlignVCenter, displayText(panel_->caption()));
        }
    }

private:
    TCustomPanel* panel_;
};

class ShapeWidget : public QWidget {
public:
    // Like PanelWidget, reads the pen, brush and shape kind from its TShape on every paint.
    explicit ShapeWidget(TShape* shape) : shape_(shape) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QPen pen(toQColor(shape_->pen.color));
        pen.setWidth(shape_->pen.width);
        // Pen style 5 suppresses the outline; every other style draws a solid line.
        if (shape_->pen.style == 5) pen.setStyle(Qt::NoPen);
        p.setPen(pen);
        // Brush style 1 leaves the inside unfilled; every other style fills with the brush colour.
        if (shape_->brush.style == 1)
            p.setBrush(Qt::NoBrush);
        else
            p.setBrush(toQColor(shape_->brush.color));
        // Qt still draws a one-pixel line for a zero-width pen, so width 0 is counted as 1 for the
        // inset.
        int pw = std::max(shape_->pen.width, 1);
        // Insets by half the pen width, with the right and bottom half rounded up. Pen width 3
        // gives 1 pixel at the left and top and 2 at the right and bottom.
        QRect r = rect().adjusted(pw / 2, pw / 2, -(pw + 1) / 2, -(pw + 1) / 2);
        if (shape_->shape == 1 || shape_->shape == 3 || shape_->shape == 5) {  // square kinds
            // The square kinds cut r to the largest centred square. A 100 by 60 widget with pen
            // width 1 gives r of 99 by 59, so the side is 59 and the square starts 20 pixels in
            // from the left.
            int side = std::min(r.width(), r.height());
            r = QRect(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
        }
        switch (shape_->shape) {
        case 2:
        // Rounded kinds use a corner radius of a quarter of the shorter side, the same in both
        // directions.
        case 3: p.drawRoundedRect(r, std::min(r.width(), r.height()) / 4.0, std::min(r.width(), r.height()) / 4.0); break;
        case 4:
        case 5: p.drawEllipse(r); break;
        // Kinds 0 and 1, and any unknown value, draw a plain rectangle.
        default: p.drawRect(r); break;
        }
    }

private:
    TShape* shape_;
};

class BevelWidget : public QWidget {
public:
    // Ignores mouse events, so clicks reach whatever lies under the bevel.
    explicit BevelWidget(TBevel* bevel) : bevel_(bevel) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor c1 = palette().color(QPalette::Dark), c2 = palette().color(QPalette::Light);
        // Style 1 swaps the colours, so the edges that read as lowered for style 0 read as raised.
        if (bevel_->style == 1) std::swap(c1, c2);
        QRect r = rect().adjusted(0, 0, -1, -1);
        auto line = [&](QPoint a, QPoint b, QColor c) {
            p.setPen(c);
            p.drawLine(a, b);
        };
        // Kinds 0 and 1 draw the same four-sided edge. Kinds 2 to 5 draw two adjacent lines along
        // one side, with c1 always the upper or left one of the pair.
        switch (bevel_->shape) {
        case 0:  // box
        case 1:  // frame
            line(r.topLeft(), r.topRight(), c1);
            line(r.topLeft(), r.bottomLeft(), c1);
            line(r.bottomLeft(), r.bottomRight(), c2);
            line(r.topRight(), r.bottomRight(), c2);
            break;
        case 2: line(r.topLeft(), r.topRight(), c1); line(r.topLeft() + QPoint(0, 1), r.topRight() + QPoint(0, 1), c2); break;
        case 3: line(r.bottomLeft() - QPoint(0, 1), r.bottomRight() - QPoint(0, 1), c1); line(r.bottomLeft(), r.bottomRight(), c2); break;
        case 4: line(r.topLeft(), r.bottomLeft(), c1); line(r.topLeft() + QPoint(1, 0), r.bottomLeft() + QPoint(1, 0), c2); break;
        case 5: line(r.topRight() - QPoint(1, 0), r.bottomRight() - QPoint(1, 0), c1); line(r.topRight(), r.bottomRight(), c2); break;
        // Kind 6 and any other value paint nothing.
        default: break;
        }
    }

private:
    TBevel* bevel_;
};

// Wraps the glyph bytes as a TBitmap graphic for decodeGraphic. A glyph that does not decode
// yields an empty QIcon, which clears the button's icon.
QIcon glyphIcon(const TBitmap& glyph) {
    TGraphicData g;
    g.className = "TBitmap";
    g.data = glyph.data;
    QImage img = decodeGraphic(g);
    return img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img));
}

}  // namespace

// The caption only shows as the window title, and nothing happens before a widget exists.
void TForm::captionChanged() {
    if (widget()) widget()->setWindowTitle(displayText(caption()));
}

// ---- panel

TCustomPanel::TCustomPanel(Component* owner) : TControl(owner) { setWidget(new PanelWidget(this)); }

// Children align inside the area left after the border and any drawn bevel. Border 0, an outer
// bevel of width 1 and no inner bevel give an inset of 1, so a 100 by 50 panel offers (1,1) at 98
// by 48. Sizes are clamped at zero.
QRect TCustomPanel::alignRect() const {
    int inset = borderWidth + (bevelOuter ? bevelWidth : 0) + (bevelInner ? bevelWidth : 0);
    return QRect(inset, inset, std::max(width() - 2 * inset, 0), std::max(height() - 2 * inset, 0));
}

// Called by every panel setter in the reflection table. It realigns first because alignRect
// depends on these fields, then repaints.
void TCustomPanel::bevelsChanged() {
    realign();
    if (widget()) widget()->update();
}

void TCustomPanel::captionChanged() {
    if (widget()) widget()->update();
}

// ---- label

TLabel::TLabel(Component* owner) : TControl(owner) {
    auto* l = new QLabel;
    // Plain text stops Qt from interpreting a caption as rich text.
    l->setTextFormat(Qt::PlainText);
    setWidget(l);
    // Starts with ParentColor on, matching the TLabel table default.
    setParentColor(true);
}

// Casts without a check, so it relies on the widget being the QLabel made in the constructor; the
// other label, edit and button accessors do the same.
void TLabel::captionChanged() { static_cast<QLabel*>(widget())->setText(displayText(caption())); }

void TLabel::setAlignment(int32_t a) {
    alignment_ = a;
    // 1 maps to right, 2 to centered and anything else to left, always top-aligned vertically.
    // alignment_ keeps the raw value for the getter.
    Qt::Alignment h = a == 1 ? Qt::AlignRight : a == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
    static_cast<QLabel*>(widget())->setAlignment(h | Qt::AlignTop);
}

void TLabel::setWordWrap(bool w) {
    wordWrap_ = w;
    static_cast<QLabel*>(widget())->setWordWrap(w);
}

// ---- edit and memo

TEdit::TEdit(Component* owner) : TControl(owner) {
    auto* e = new QLineEdit;
    setWidget(e);
    setColor(clWindow);
    // OnChange fires for typing and for setText, but not while loading, so streamed Text raises no
    // event.
    QObject::connect(e, &QLineEdit::textChanged, e, [this] {
        if (!loading()) fireEvent("OnChange");
    });
}

std::string TEdit::text() const { return static_cast<QLineEdit*>(widget())->text().toStdString(); }
void TEdit::setText(const std::string& t) { static_cast<QLineEdit*>(widget())->setText(QString::fromStdString(t)); }
bool TEdit::readOnly() const { return static_cast<QLineEdit*>(widget())->isReadOnly(); }
void TEdit::setReadOnly(bool r) { static_cast<QLineEdit*>(widget())->setReadOnly(r); }
int32_t TEdit::maxLength() const {
    int n = static_cast<QLineEdit*>(widget())->maxLength();
    // QLineEdit's default length limit of 32767 is reported as 0 for no limit. setMaxLength maps 0
    // or a negative value back to 32767, so writing 32767 also reads back as 0.
    return n == 32767 ? 0 : n;
}
void TEdit::setMaxLength(int32_t n) { static_cast<QLineEdit*>(widget())->setMaxLength(n <= 0 ? 32767 : n); }

TMemo::TMemo(Component* owner) : TControl(owner) {
    auto* e = new QPlainTextEdit;
    setWidget(e);
    setColor(clWindow);
    // Pushes Lines into the editor. syncing_ stops the textChanged handler below from parsing the
    // text straight back and firing OnChange, so changing Lines in code raises no OnChange.
    lines.onChange = [this, e] {
        if (syncing_) return;
        syncing_ = true;
        QStringList l;
        for (const auto& s : lines.lines()) l << QString::fromStdString(s);
        e->setPlainText(l.join('\n'));
        syncing_ = false;
    };
    // Copies the editor text into Lines, one entry per newline-separated piece, under the same
    // guard so the hook above does not rewrite the editor.
    QObject::connect(e, &QPlainTextEdit::textChanged, e, [this, e] {
        if (syncing_) return;
        syncing_ = true;
        std::vector<std::string> l;
        for (const QString& s : e->toPlainText().split('\n')) l.push_back(s.toStdString());
        // An empty editor splits into one empty string. Clearing it gives an empty memo zero lines
        // instead of one blank line.
        if (l.size() == 1 && l[0].empty()) l.clear();
        lines.setLines(std::move(l));
        syncing_ = false;
        // Fires only after the guard is dropped, and only when not loading.
        if (!loading()) fireEvent("OnChange");
    });
}

bool TMemo::readOnly() const { return static_cast<QPlainTextEdit*>(widget())->isReadOnly(); }
void TMemo::setReadOnly(bool r) { static_cast<QPlainTextEdit*>(widget())->setReadOnly(r); }
void TMemo::setWordWrap(bool w) {
    wordWrap_ = w;
    // True wraps at the widget width and false turns wrapping off; wordWrap_ keeps the value for
    // the getter.
    static_cast<QPlainTextEdit*>(widget())->setLineWrapMode(w ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

// ---- buttons

TButton::TButton(Component* owner) : TControl(owner) {
    auto* b = new QPushButton;
    setWidget(b);
    // Clicks are forwarded to click() rather than firing an event here.
    QObject::connect(b, &QPushButton::clicked, b, [this] { click(); });
    // Any glyph change rebuilds the icon from the new bytes through glyphIcon.
    glyph.onChange = [this] { glyphChanged(); };
}

void TButton::captionChanged() { static_cast<QPushButton*>(widget())->setText(displayText(caption())); }
void TButton::glyphChanged() { static_cast<QPushButton*>(widget())->setIcon(glyphIcon(glyph)); }

TSpeedButton::TSpeedButton(Component* owner) : TControl(owner) {
    auto* b = new QToolButton;
    // Puts the caption beside the icon, so a glyph and a caption can show together.
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setWidget(b);
    QObject::connect(b, &QToolButton::clicked, b, [this] { click(); });
    glyph.onChange = [this, b] { b->setIcon(glyphIcon(glyph)); };
}

void TSpeedButton::captionChanged() { static_cast<QToolButton*>(widget())->setText(displayText(caption())); }
bool TSpeedButton::down() const { return static_cast<QToolButton*>(widget())->isChecked(); }
// The button stays checkable while down or while GroupIndex is not 0. With GroupIndex 0,
// setDown(false) also makes it non-checkable, so a later click leaves it up.
void TSpeedButton::setDown(bool d) {
    auto* b = static_cast<QToolButton*>(widget());
    b->setCheckable(d || groupIndex != 0);
    b->setChecked(d);
}

TCheckBox::TCheckBox(Component* owner) : TControl(owner) {
    auto* b = new QCheckBox;
    setWidget(b);
    // Every state change after loading calls click(), including setChecked and setState from code,
    // not only user clicks.
    QObject::connect(b, &QCheckBox::stateChanged, b, [this] {
        if (!loading()) click();
    });
}

void TCheckBox::captionChanged() { static_cast<QCheckBox*>(widget())->setText(displayText(caption())); }
bool TCheckBox::checked() const { return static_cast<QCheckBox*>(widget())->checkState() == Qt::Checked; }
void TCheckBox::setChecked(bool c) { static_cast<QCheckBox*>(widget())->setCheckState(c ? Qt::Checked : Qt::Unchecked); }
// Maps the Qt state to the index in the State list: unchecked 0, checked 1, grayed 2.
int32_t TCheckBox::state() const {
    switch (static_cast<QCheckBox*>(widget())->checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    default: return 0;
    }
}
void TCheckBox::setState(int32_t s) {
    auto* b = static_cast<QCheckBox*>(widget());
    // Grayed needs a tristate box, so tristate is switched on first; other states leave it as it
    // was.
    if (s == 2) b->setTristate(true);
    b->setCheckState(s == 1 ? Qt::Checked : s == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}
bool TCheckBox::allowGrayed() const { return static_cast<QCheckBox*>(widget())->isTristate(); }
void TCheckBox::setAllowGrayed(bool a) { static_cast<QCheckBox*>(widget())->setTristate(a); }

TRadioButton::TRadioButton(Component* owner) : TControl(owner) {
    auto* b = new QRadioButton;
    setWidget(b);
    // toggled also fires for the button being unchecked, so only the newly checked one calls
    // click().
    QObject::connect(b, &QRadioButton::toggled, b, [this](bool on) {
        if (on && !loading()) click();
    });
}

void TRadioButton::captionChanged() { static_cast<QRadioButton*>(widget())->setText(displayText(caption())); }
bool TRadioButton::checked() const { return static_cast<QRadioButton*>(widget())->isChecked(); }
void TRadioButton::setChecked(bool c) { static_cast<QRadioButton*>(widget())->setChecked(c); }

// ---- lists

TListBox::TListBox(Component* owner) : TControl(owner) {
    auto* l = new QListWidget;
    setWidget(l);
    setColor(clWindow);
    // Each Items change clears and refills the whole list, so any current row is lost.
    items.onChange = [this, l] {
        l->clear();
        for (const auto& s : items.lines()) l->addItem(QString::fromStdString(s));
    };
    // Only mouse clicks on an item call click(); moving the current row with the keyboard does
    // not.
    QObject::connect(l, &QListWidget::itemClicked, l, [this] { click(); });
}

// currentRow is -1 when no row is current, matching the table default.
int32_t TListBox::itemIndex() const { return static_cast<QListWidget*>(widget())->currentRow(); }
void TListBox::setItemIndex(int32_t i) { static_cast<QListWidget*>(widget())->setCurrentRow(i); }

TComboBox::TComboBox(Component* owner) : TControl(owner) {
    auto* c = new QComboBox;
    // Editable matches Style 0, the table default, which setStyle also treats as editable.
    c->setEditable(true);
    setWidget(c);
    setColor(clWindow);
    // Refilling the items would otherwise change the current text and fire OnChange. syncing_
    // mutes that, and the typed text is saved and restored with no item selected.
    items.onChange = [this, c] {
        syncing_ = true;
        QString text = c->currentText();
        c->clear();
        for (const auto& s : items.lines()) c->addItem(QString::fromStdString(s));
        c->setCurrentIndex(-1);
        if (c->isEditable()) c->setEditText(text);
        syncing_ = false;
    };
    // Fires for user edits, selections, setText and setItemIndex, but not during an items refill
    // or while loading.
    QObject::connect(c, &QComboBox::currentTextChanged, c, [this] {
        if (!syncing_ && !loading()) fireEvent("OnChange");
    });
}

int32_t TComboBox::itemIndex() const { return static_cast<QComboBox*>(widget())->currentIndex(); }
void TComboBox::setItemIndex(int32_t i) { static_cast<QComboBox*>(widget())->setCurrentIndex(i); }
std::string TComboBox::text() const { return static_cast<QComboBox*>(widget())->currentText().toStdString(); }
// An editable box accepts any text. A non-editable one can only select a matching item, and
// findText returns -1 for no match, which clears the selection.
void TComboBox::setText(const std::string& t) {
    auto* c = static_cast<QComboBox*>(widget());
    if (c->isEditable())
        c->setEditText(QString::fromStdString(t));
    else
        c->setCurrentIndex(c->findText(QString::fromStdString(t)));
}
void TComboBox::setStyle(int32_t s) {
    style = s;
    // Styles 0 and 1 allow typing; 2 and above give a fixed drop-down list.
    static_cast<QComboBox*>(widget())->setEditable(s == 0 || s == 1);
}

// ---- group boxes

TGroupBox::TGroupBox(Component* owner) : TControl(owner) { setWidget(new QGroupBox); }

void TGroupBox::captionChanged() { static_cast<QGroupBox*>(widget())->setTitle(displayText(caption())); }

// Leaves one pixel at the sides and bottom and 14 at the top for the title, so a 200 by 100 box
// gives (1,14) at 198 by 85.
QRect TGroupBox::alignRect() const { return QRect(1, 14, std::max(width() - 2, 0), std::max(height() - 15, 0)); }

TCustomRadioGroup::TCustomRadioGroup(Component* owner) : TControl(owner) {
    setWidget(new QGroupBox);
    // The radio buttons are rebuilt from scratch on every Items change.
    items.onChange = [this] { rebuildButtons(); };
}

void TCustomRadioGroup::captionChanged() { static_cast<QGroupBox*>(widget())->setTitle(displayText(caption())); }

QRect TCustomRadioGroup::alignRect() const { return QRect(1, 14, std::max(width() - 2, 0), std::max(height() - 15, 0)); }

// Counts radio buttons anywhere below the group box widget, not only its direct children.
int TCustomRadioGroup::buttonCount() const { return static_cast<int>(widget()->findChildren<QRadioButton*>().size()); }

void TCustomRadioGroup::rebuildButtons() {
    // Old buttons go first, so layoutContent and setItemIndex, which look at direct children, find
    // one button per item line.
    for (QRadioButton* b : widget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) delete b;
    int i = 0;
    for (const auto& s : items.lines()) {
        auto* b = new QRadioButton(displayText(s), widget());
        b->setChecked(i == itemIndex_);
        // Each button captures its own index. Clicking the already selected one does nothing, so
        // click() fires once per change of selection.
        QObject::connect(b, &QRadioButton::clicked, b, [this, i] {
            if (itemIndex_ != i) {
                itemIndex_ = i;
                click();
            }
        });
        b->show();
        ++i;
    }
    // While loading, the index is kept even past the current items because they may not have
    // arrived yet; loaded reapplies it.
    if (!loading() && itemIndex_ >= static_cast<int32_t>(items.count())) itemIndex_ = -1;
    layoutContent();
}

// Reapplies the index buffered during loading, so it is range-checked and shown on the buttons
// once the items are in.
void TCustomRadioGroup::loaded() {
    TControl::loaded();
    setItemIndex(itemIndex_);
}

void TCustomRadioGroup::layoutContent() {
    auto buttons = widget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    if (buttons.isEmpty()) return;
    QRect r = alignRect().adjusted(4, 0, -4, 0);
    // Fills columns top to bottom: 5 buttons in 2 columns give 3 rows, so button 3 sits at the top
    // of the second column. The column count is capped by the button count, and no button is
    // taller than 20.
    int cols = std::max(1, std::min(columns_, static_cast<int>(buttons.size())));
    int rows = (static_cast<int>(buttons.size()) + cols - 1) / cols;
    int cw = r.width() / cols, rh = std::max(r.height() / rows, 1);
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setGeometry(r.x() + (i / rows) * cw, r.y() + (i % rows) * rh, cw, std::min(rh, 20));
}

void TCustomRadioGroup::setItemIndex(int32_t i) {
    if (loading()) {
        itemIndex_ = i;  // the items may follow in the stream
        return;
    }
    // Out-of-range values, such as 5 with three items, become -1, leaving no button checked.
    if (i < -1 || i >= static_cast<int32_t>(items.count())) i = -1;
    itemIndex_ = i;
    auto buttons = widget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    for (int k = 0; k < buttons.size(); ++k) {
        // A checked auto-exclusive button cannot be unchecked directly, so exclusivity is lifted
        // around setChecked to allow clearing every button for -1.
        buttons[k]->setAutoExclusive(false);
        buttons[k]->setChecked(k == i);
        buttons[k]->setAutoExclusive(true);
    }
}

void TCustomRadioGroup::setColumns(int32_t c) {
    // A count below 1 is stored as 1, and the buttons are laid out again at once.
    columns_ = std::max(1, c);
    layoutContent();
}

// ---- page control

TPageControl::TPageControl(Component* owner) : TControl(owner) {
    auto* t = new QTabWidget;
    setWidget(t);
    // Assigning ActivePage, from code or the stream, switches the visible tab.
    activePage.onChange = [this] { showActivePage(); };
    // A tab switch made in Qt is copied into activePage under syncing_, which keeps the onChange
    // above from setting the tab again.
    QObject::connect(t, &QTabWidget::currentChanged, t, [this, t](int index) {
        if (syncing_) return;
        for (TTabSheet* p : pages())
            if (p->widget() == t->widget(index)) {
                syncing_ = true;
                activePage.set(p);
                syncing_ = false;
            }
        // Switches made by attachChild, detachChild or showActivePage run under syncing_ and
        // return above, so they raise no OnChange.
        if (!loading()) fireEvent("OnChange");
    });
}

TPageControl::~TPageControl() {
    // the sheets go in the base destructor: nothing may call back into this page control then
    activePage.onChange = nullptr;
    widget()->blockSignals(true);
}

// Keeps only children that are TTabSheets, in controls() order.
std::vector<TTabSheet*> TPageControl::pages() const {
    std::vector<TTabSheet*> out;
    for (TControl* c : controls())
        if (auto* s = dynamic_cast<TTabSheet*>(c)) out.push_back(s);
    return out;
}

// Leaves 4 pixels at the sides and bottom and 24 at the top for the tab bar; every sheet is sized
// to this rect.
QRect TPageControl::alignRect() const { return QRect(4, 24, std::max(width() - 8, 0), std::max(height() - 28, 0)); }

void TPageControl::layoutContent() {
    QRect r = alignRect();
    for (TTabSheet* s : pages()) s->setBounds(r.x(), r.y(), r.width(), r.height());
}

// Non-sheet children get the ordinary base handling; a sheet becomes a tab.
void TPageControl::attachChild(TControl* child) {
    auto* sheet = dynamic_cast<TTabSheet*>(child);
    if (!sheet) {
        TControl::attachChild(child);
        return;
    }
    auto* t = static_cast<QTabWidget*>(widget());
    // Adding the first tab makes Qt switch to it, and syncing_ keeps that switch from reaching
    // activePage or OnChange.
    syncing_ = true;
    t->addTab(sheet->widget(), displayText(sheet->caption()));
    syncing_ = false;
    // The first sheet attached becomes active while nothing else is.
    if (!activePage.get()) activePage.set(sheet);
    showActivePage();
    QRect r = alignRect();
    sheet->setBounds(r.x(), r.y(), r.width(), r.height());
}

void TPageControl::detachChild(TControl* child) {
    auto* sheet = dynamic_cast<TTabSheet*>(child);
    if (!sheet) {
        TControl::detachChild(child);
        return;
    }
    auto* t = static_cast<QTabWidget*>(widget());
    syncing_ = true;
    // Qt's switch to a neighbouring tab during removal is muted the same way.
    if (sheet->widget()) t->removeTab(t->indexOf(sheet->widget()));
    syncing_ = false;
    // If the active sheet leaves, ActivePage becomes empty rather than moving to another sheet.
    if (activePage.get() == sheet) activePage.set(nullptr);
    // removeTab does not delete the page widget, and unparenting detaches it from the tab widget
    // entirely.
    if (sheet->widget()) sheet->widget()->setParent(nullptr);
}

// Returns at once inside a sync, and does nothing when ActivePage is empty or not a sheet with a
// widget.
void TPageControl::showActivePage() {
    if (syncing_) return;
    auto* t = static_cast<QTabWidget*>(widget());
    syncing_ = true;
    if (auto* s = dynamic_cast<TTabSheet*>(activePage.get()); s && s->widget()) t->setCurrentWidget(s->widget());
    syncing_ = false;
}

TTabSheet::TTabSheet(Component* owner) : TControl(owner) { setWidget(new QWidget); }

// Null unless the parent is a page control.
TPageControl* TTabSheet::pageControl() const { return dynamic_cast<TPageControl*>(parent()); }

// Returns the position among the page control's sheets, or -1 when the sheet is not on a page
// control.
int32_t TTabSheet::pageIndex() const {
    if (auto* pc = pageControl()) {
        auto p = pc->pages();
        return static_cast<int32_t>(std::find(p.begin(), p.end(), this) - p.begin());
    }
    return -1;
}

void TTabSheet::setPageIndex(int32_t) {}  // pages keep their stream order

// Updates the tab label only while the sheet is on a page control.
void TTabSheet::captionChanged() {
    if (auto* pc = pageControl()) {
        auto* t = static_cast<QTabWidget*>(pc->widget());
        t->setTabText(t->indexOf(widget()), displayText(caption()));
    }
}

// ---- image, shape, bevel

TImage::TImage(Component* owner) : TControl(owner) {
    auto* l = new QLabel;
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidget(l);
    // Each picture change decodes the graphic again into the label.
    picture.onChange = [this] { pictureChanged(); };
}

// Keeps Color from filling a background behind the picture; TShape and TBevel do the same.
void TImage::colorChanged() {
    if (widget()) widget()->setAutoFillBackground(false);
}

// A picture that does not decode clears the label, so hasImage then reads false.
void TImage::pictureChanged() {
    QImage img = decodeGraphic(picture);
    auto* l = static_cast<QLabel*>(widget());
    if (img.isNull())
        l->clear();
    else
        l->setPixmap(QPixmap::fromImage(img));
}

bool TImage::hasImage() const {
    auto* l = static_cast<QLabel*>(widget());
    return !l->pixmap().isNull();
}

void TImage::setStretch(bool s) {
    stretch_ = s;
    // Stretch scales the picture to the label's size.
    static_cast<QLabel*>(widget())->setScaledContents(s);
}

TShape::TShape(Component* owner) : TControl(owner) {
    auto* w = new ShapeWidget(this);
    setWidget(w);
    // Pen and brush edits repaint the shape at once.
    pen.onChange = [w] { w->update(); };
    brush.onChange = [w] { w->update(); };
}

void TShape::colorChanged() {
    if (widget()) widget()->setAutoFillBackground(false);
}

TBevel::TBevel(Component* owner) : TControl(owner) { setWidget(new BevelWidget(this)); }

void TBevel::colorChanged() {
    if (widget()) widget()->setAutoFillBackground(false);
}

// ---- menus

TMenuItem::TMenuItem(Component* owner) : Component(owner), action_(new QAction) {
    // Triggering the action fires OnClick directly.
    QObject::connect(action_, &QAction::triggered, action_, [this] { fireEvent("OnClick"); });
}

// Deleting a child runs its detach, which erases it from items_, so the loop empties items_. The
// item then leaves its own parent before its action is deleted.
TMenuItem::~TMenuItem() {
    while (!items_.empty()) delete items_.back();
    detach();
    delete action_;
}

// Removes this item from whichever parent kind it has, both from the child list and from the Qt
// menu holding its action. With no parent only the pointer is cleared.
void TMenuItem::detach() {
    if (auto* item = dynamic_cast<TMenuItem*>(menuParent_)) {
        auto& v = item->items_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        if (item->submenu_) item->submenu_->removeAction(action_);
    } else if (auto* menu = dynamic_cast<TPopupMenu*>(menuParent_)) {
        auto& v = menu->items_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        menu->menu_->removeAction(action_);
    }
    menuParent_ = nullptr;
}

// Detaching first means an item moved from another parent, or added here again, appears in one
// list only.
void TMenuItem::add(TMenuItem* item) {
    item->detach();
    // The submenu is created with the first child and attached to this item's action, so a leaf
    // item has none.
    if (!submenu_) {
        submenu_ = std::make_unique<QMenu>();
        action_->setMenu(submenu_.get());
    }
    items_.push_back(item);
    submenu_->addAction(item->action_);
    item->menuParent_ = this;
}

void TMenuItem::setCaption(std::string c) {
    caption_ = std::move(c);
    // A caption of "-" turns the action into a separator.
    action_->setSeparator(caption_ == "-");
    action_->setText(displayText(caption_));
}

// Only menu items are adopted as children; any other component is refused with false.
bool TMenuItem::acceptChild(Component* child) {
    auto* item = dynamic_cast<TMenuItem*>(child);
    if (!item) return false;
    add(item);
    return true;
}

// Children stream in the order they were added.
std::vector<Component*> TMenuItem::streamChildren() const { return {items_.begin(), items_.end()}; }

TPopupMenu::TPopupMenu(Component* owner) : Component(owner), menu_(std::make_unique<QMenu>()) {
    // OnPopup fires just before the menu is shown.
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] { fireEvent("OnPopup"); });
}

// Same teardown as TMenuItem: each deleted item detaches itself from items_, so the loop ends.
TPopupMenu::~TPopupMenu() {
    while (!items_.empty()) delete items_.back();
}

void TPopupMenu::add(TMenuItem* item) {
    item->detach();
    items_.push_back(item);
    menu_->addAction(item->action_);
    item->menuParent_ = this;
}

bool TPopupMenu::acceptChild(Component* child) {
    auto* item = dynamic_cast<TMenuItem*>(child);
    if (!item) return false;
    add(item);
    return true;
}

std::vector<Component*> TPopupMenu::streamChildren() const { return {items_.begin(), items_.end()}; }

}  // namespace vel::components
