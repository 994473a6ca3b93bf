/*
 * Ties the component model of controls to Qt widgets. It converts stored colours, fonts, graphics
 * and cursor codes to Qt values, and relays widget resize, click and double-click events into the
 * model through a ControlHook event filter. Each TControl holds its bounds_ as the source of truth
 * and pushes them to its widget. The control tree is mirrored into widget parenting, and realign
 * places aligned children first and anchored children after. Colour and font inheritance flow from
 * parent to children whenever the parent's value changes. Forms and frames create their own
 * top-level widgets.
 */
#include <algorithm>

#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QWidget>

#include "control_hook.h"
#include "vel/components/controls.h"

namespace vel::components {

// ---- conversions

QColor toQColor(int32_t color) {
    auto u = static_cast<uint32_t>(color);
    // A high byte of 0xFF or 0x80 selects a palette role by the low byte as an index into the
    // table, with Window for indexes past its end. Other values carry red in the low byte, then
    // green, then blue.
    if ((u & 0xFF000000u) == 0xFF000000u || (u & 0xFF000000u) == 0x80000000u) {
        static const QPalette::ColorRole roles[] = {
            QPalette::Window,     QPalette::Window,    QPalette::Highlight,     QPalette::Window,
            QPalette::Window,     QPalette::Base,      QPalette::WindowText,    QPalette::WindowText,
            QPalette::WindowText, QPalette::HighlightedText, QPalette::Window,  QPalette::Window,
            QPalette::Window,     QPalette::Highlight, QPalette::HighlightedText, QPalette::Button,
            QPalette::Dark,       QPalette::PlaceholderText, QPalette::ButtonText, QPalette::WindowText,
            QPalette::Light,      QPalette::Shadow,    QPalette::Midlight,      QPalette::ToolTipText,
            QPalette::ToolTipBase,
        };
        auto index = u & 0xFF;
        // Without an application instance a default QPalette is used, so conversion works before
        // Qt is started.
        QPalette pal = QApplication::instance() ? QApplication::palette() : QPalette();
        if (index < std::size(roles)) return pal.color(roles[index]);
        return pal.color(QPalette::Window);
    }
    if (u == 0x1FFFFFFFu || u == 0x20000000u) return {};  // clNone, clDefault
    return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF), static_cast<int>((u >> 16) & 0xFF));
}

// The three listed family names are replaced by Liberation Sans. Negative and positive heights
// both become a pixel size, and zero keeps Qt's default size.
QFont toQFont(const TFont& f) {
    QFont q;
    static const char* metricSans[] = {"MS Sans Serif", "Tahoma", "Arial"};
    QString family = QString::fromStdString(f.name);
    for (const char* m : metricSans)
        if (family.compare(QLatin1String(m), Qt::CaseInsensitive) == 0) family = QStringLiteral("Liberation Sans");
    q.setFamily(family);
    if (f.height < 0)
        q.setPixelSize(-f.height);
    else if (f.height > 0)
        q.setPixelSize(f.height);
    q.setBold(f.style & fsBold);
    q.setItalic(f.style & fsItalic);
    q.setUnderline(f.style & fsUnderline);
    q.setStrikeOut(f.style & fsStrikeOut);
    return q;
}

// Only the class names "TBitmap" and "TJPEGImage" decode; others give a null image. The data
// starts with a 4-byte little-endian length n, followed by n bytes of image file.
QImage decodeGraphic(const TGraphicData& g) {
    const char* format = nullptr;
    if (g.className == "TBitmap")
        format = "BMP";
    else if (g.className == "TJPEGImage")
        format = "JPEG";
    else
        return {};
    // size-prefixed data
    if (g.data.size() < 4) return {};
    uint32_t n = static_cast<uint8_t>(g.data[0]) | (static_cast<uint8_t>(g.data[1]) << 8) |
                 (static_cast<uint8_t>(g.data[2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(g.data[3])) << 24);
    // Rejects a length that runs past the data before handing the bytes to Qt.
    if (n > g.data.size() - 4) return {};
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(g.data.data() + 4), static_cast<int>(n), format);
    return img;
}

// Turns stored "\r\n" breaks into the "\n" Qt displays.
QString displayText(const std::string& caption) {
    QString s = QString::fromStdString(caption);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

namespace {
Qt::CursorShape cursorShape(int32_t c) {
    switch (c) {
    case -2: return Qt::ArrowCursor;
    case -3: return Qt::CrossCursor;
    case -4: return Qt::IBeamCursor;
    case -6: return Qt::SizeBDiagCursor;
    case -7: return Qt::SizeVerCursor;
    case -8: return Qt::SizeFDiagCursor;
    case -9: return Qt::SizeHorCursor;
    case -10: return Qt::UpArrowCursor;
    case -11: return Qt::WaitCursor;
    case -12: return Qt::DragCopyCursor;
    case -13: case -18: return Qt::ForbiddenCursor;
    case -14: return Qt::SplitHCursor;
    case -15: return Qt::SplitVCursor;
    case -16: return Qt::DragCopyCursor;
    case -17: return Qt::BusyCursor;
    case -19: return Qt::BusyCursor;
    case -20: return Qt::WhatsThisCursor;
    case -21: return Qt::PointingHandCursor;
    case -22: return Qt::SizeAllCursor;
    case -1: return Qt::BlankCursor;
    default: return Qt::ArrowCursor;
    }
}
}  // namespace

// ---- ControlHook

ControlHook::ControlHook(TControl* control) : control_(control) {}

// Ignores events of any other object. It always returns false, so the widget still handles every
// event itself.
bool ControlHook::eventFilter(QObject* watched, QEvent* event) {
    if (!control_ || watched != control_->widget_) return false;
    switch (event->type()) {
    case QEvent::Resize:
        control_->widgetResized(static_cast<QResizeEvent*>(event)->size());
        break;
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        // A click needs a left-button release inside the widget's rectangle, and only for controls
        // whose clicks come from the mouse.
        if (me->button() == Qt::LeftButton && control_->clicksFromMouse() &&
            control_->widget_->rect().contains(me->position().toPoint()))
            control_->click();
        break;
    }
    case QEvent::MouseButtonDblClick: control_->fireEvent("OnDblClick"); break;
    default: break;
    }
    return false;
}

// ---- TControl

TControl::TControl(Component* owner) : Component(owner) {
    // A direct font change switches ParentFont off, except while parentFontChanged is copying the
    // parent's font, which fontSync_ marks.
    font_.onChange = [this] {
        if (!fontSync_) parentFont_ = false;
        fontChanged();
    };
}

// destroyingControl_ stops children from realigning this dying parent and makes widgetDestroyed
// return early. Children are deleted from the back, each removing itself from controls_.
TControl::~TControl() {
    destroyingControl_ = true;
    while (!controls_.empty()) delete controls_.back();
    if (parent_) {
        auto& c = parent_->controls_;
        c.erase(std::remove(c.begin(), c.end(), this), c.end());
        if (widget_) parent_->detachChild(this);
        if (align_ != alNone && !parent_->destroyingControl_) parent_->realign();
        parent_ = nullptr;
    }
    popupMenu_.set(nullptr);
    // The hook is detached and its filter and connections removed before the widget is deleted, so
    // the widget's destroyed signal no longer reaches this control.
    if (hook_) hook_->detach();
    if (widget_) {
        widget_->removeEventFilter(hook_.get());
        QObject::disconnect(widget_, nullptr, hook_.get(), nullptr);
        delete widget_.data();
    }
}

// The hook owns the signal connections, so they end with it. The context menu fires
// OnContextPopup, then shows the referenced popup menu, if it is a TPopupMenu, with this control
// recorded as its popupComponent.
void TControl::setWidget(QWidget* w) {
    widget_ = w;
    hook_ = std::make_unique<ControlHook>(this);
    w->installEventFilter(hook_.get());
    QObject::connect(w, &QObject::destroyed, hook_.get(), [this] { widgetDestroyed(); });
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(w, &QWidget::customContextMenuRequested, hook_.get(), [this](const QPoint& pos) {
        fireEvent("OnContextPopup");
        if (auto* menu = dynamic_cast<TPopupMenu*>(popupMenu_.get())) {
            menu->popupComponent.set(this);
            menu->menu()->popup(widget_->mapToGlobal(pos));
        }
    });
    w->setAttribute(Qt::WA_DontShowOnScreen, false);
    // A new widget gets the current font and colour at once.
    fontChanged();
    colorChanged();
}

// hook_ is released rather than destroyed, because this control is about to be deleted and the
// hook must live on until Qt's pending events are through. Nothing may touch members after delete
// this.
void TControl::widgetDestroyed() {
    // Qt deleted the widget (its parent widget went away): the control goes with it.
    widget_ = nullptr;
    if (destroyingControl_) return;
    // Qt may still send events to the dying widget: the hook outlives this control, detached
    ControlHook* hook = hook_.release();
    hook->detach();
    hook->deleteLater();
    delete this;
}

// The ancestor walk catches cycles: if B is a child of A, A.setParent(B) meets A while walking up
// from B and throws.
void TControl::setParent(TControl* parent) {
    if (parent == parent_) return;
    for (TControl* p = parent; p; p = p->parent_)
        if (p == this) throw std::invalid_argument("A control cannot be its own parent");
    if (parent_) {
        auto& c = parent_->controls_;
        c.erase(std::remove(c.begin(), c.end(), this), c.end());
        parent_->detachChild(this);
        if (align_ != alNone) parent_->realign();
    }
    // After joining the new parent, inherited font and colour are refreshed, the anchor reference
    // is taken against the parent's size, then geometry is applied and the parent realigned.
    parent_ = parent;
    if (parent_) {
        parent_->controls_.push_back(this);
        parent_->attachChild(this);
        if (parentFont_) parentFontChanged();
        if (parentColor_) colorChanged();
        updateAnchorReference();
        applyGeometry();
        if (align_ != alNone) parent_->realign();
    } else if (widget_) {
        widget_->setParent(nullptr);
    }
}

// Does nothing unless both widgets exist. Visibility is restored from visible_ because detachChild
// hid the widget.
void TControl::attachChild(TControl* child) {
    if (!child->widget_ || !widget_) return;
    child->widget_->setParent(widget_);
    child->widget_->setVisible(child->visible_);
}

void TControl::detachChild(TControl* child) {
    if (child->widget_) {
        child->widget_->hide();
        child->widget_->setParent(nullptr);
    }
}

// Only non-form controls are adopted; forms are never nested in a control.
bool TControl::acceptChild(Component* child) {
    auto* c = dynamic_cast<TControl*>(child);
    if (!c || dynamic_cast<TForm*>(child)) return false;
    c->setParent(this);
    return true;
}

std::vector<Component*> TControl::streamChildren() const { return {controls_.begin(), controls_.end()}; }

void TControl::loaded() {
    Component::loaded();
    realign();
}

void TControl::applyGeometry() {
    if (widget_) widget_->setGeometry(bounds_);
}

// Negative width or height clamp to 0. An unchanged rectangle returns early only once an anchor
// reference exists, so the first call always records one.
void TControl::setBounds(int32_t l, int32_t t, int32_t w, int32_t h) {
    QRect nb(l, t, std::max(w, 0), std::max(h, 0));
    bool sized = nb.size() != bounds_.size();
    if (nb == bounds_ && anchorValid_) return;
    bounds_ = nb;
    // Inside the parent's realign the anchor reference is kept, so anchored layout always measures
    // from the rectangle set outside alignment.
    if (!(parent_ && parent_->inAlign_)) updateAnchorReference();
    applyGeometry();
    if (parent_ && align_ != alNone && !parent_->inAlign_) parent_->realign();
    // A size change re-lays out this control's own children and fires OnResize, except while
    // loading.
    if (sized) {
        realign();
        if (!loading()) fireEvent("OnResize");
    }
}

void TControl::updateAnchorReference() {
    if (!parent_) return;
    anchorParentSize_ = parent_->bounds_.size();
    anchorRect_ = bounds_;
    anchorValid_ = true;
}

// Only top-level controls take their size from the widget; child widgets follow the model.
void TControl::widgetResized(const QSize& size) {
    if (size == bounds_.size() || parent_) return;  // child widgets follow the model
    bounds_.setSize(size);
    realign();
}

QRect TControl::alignRect() const { return QRect(0, 0, width(), height()); }

// inAlign_ blocks re-entry from children's setBounds. Aligned visible children take space in the
// order top, bottom, left, right, client: in 200x100, a top child of height 20 gets (0,0,200,20),
// then a left child of width 50 gets (0,20,50,80), and a client child gets (50,20,150,80).
void TControl::realign() {
    if (inAlign_) return;
    inAlign_ = true;
    QRect r = alignRect();
    int l = r.x(), t = r.y(), rr = r.x() + r.width(), b = r.y() + r.height();
    for (int a : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* c : controls_) {
            if (c->align_ != a || !c->visible_) continue;
            switch (a) {
            case alTop:
                c->setBounds(l, t, rr - l, c->height());
                t += c->height();
                break;
            case alBottom:
                c->setBounds(l, b - c->height(), rr - l, c->height());
                b -= c->height();
                break;
            case alLeft:
                c->setBounds(l, t, c->width(), b - t);
                l += c->width();
                break;
            case alRight:
                c->setBounds(rr - c->width(), t, c->width(), b - t);
                rr -= c->width();
                break;
            case alClient: c->setBounds(l, t, rr - l, b - t); break;
            }
        }
    }
    // dx is the change in this control's width since the child's anchor reference: from 200 to 260
    // gives 60. Left and right anchors stretch the width by 60, right alone moves it 60, and
    // neither moves it 30 to keep it centred.
    for (TControl* c : controls_) {
        if (c->align_ != alNone || !c->anchorValid_) continue;
        int dx = width() - c->anchorParentSize_.width();
        int dy = height() - c->anchorParentSize_.height();
        QRect ref = c->anchorRect_;
        int nl = ref.x(), nw = ref.width(), nt = ref.y(), nh = ref.height();
        bool aL = c->anchors_ & akLeft, aR = c->anchors_ & akRight, aT = c->anchors_ & akTop, aB = c->anchors_ & akBottom;
        if (aL && aR)
            nw += dx;
        else if (aR)
            nl += dx;
        else if (!aL)
            nl += dx / 2;
        if (aT && aB)
            nh += dy;
        else if (aB)
            nt += dy;
        else if (!aT)
            nt += dy / 2;
        c->setBounds(nl, nt, nw, nh);
    }
    layoutContent();
    inAlign_ = false;
}

void TControl::setAlign(int32_t a) {
    if (a == align_) return;
    align_ = a;
    if (parent_) parent_->realign();
}

// The current bounds become the reference that later anchored layout measures from.
void TControl::setAnchors(uint32_t a) {
    anchors_ = a;
    updateAnchorReference();
}

void TControl::setVisible(bool v) {
    bool changed = v != visible_;
    visible_ = v;
    // The widget follows only when the control has a parent or is a form, so an unparented
    // control's widget is not shown.
    if (widget_ && (parent_ || dynamic_cast<TForm*>(this))) widget_->setVisible(v);
    // Hidden aligned controls take no space, so a visibility change re-lays out the parent.
    if (parent_ && align_ != alNone) parent_->realign();
    if (changed) visibleChanged();
}

void TControl::setEnabled(bool v) {
    bool changed = v != enabled_;
    enabled_ = v;
    if (widget_) widget_->setEnabled(v);
    if (changed) enabledChanged();
}

void TControl::setCaption(std::string c) {
    caption_ = std::move(c);
    captionChanged();
}

void TControl::captionChanged() {}

void TControl::setColor(int32_t c) {
    color_ = c;
    parentColor_ = false;
    colorChanged();
}

void TControl::setParentColor(bool v) {
    parentColor_ = v;
    // Turning it on copies the parent's colour at once; later changes arrive through the parent's
    // colorChanged.
    if (v && parent_) color_ = parent_->color_;
    colorChanged();
}

void TControl::colorChanged() {
    if (!widget_) return;
    QColor q = toQColor(color_);
    // An inherited or invalid colour turns off background filling, leaving the widget to show what
    // is behind it.
    if (parentColor_ || !q.isValid()) {
        widget_->setAutoFillBackground(false);
    } else {
        QPalette pal = widget_->palette();
        pal.setColor(QPalette::Window, q);
        pal.setColor(QPalette::Base, q);
        pal.setColor(QPalette::Button, q);
        widget_->setPalette(pal);
        widget_->setAutoFillBackground(true);
    }
    // Children that inherit colour take the new value and pass it on to their own children.
    for (TControl* c : controls_)
        if (c->parentColor_) {
            c->color_ = color_;
            c->colorChanged();
        }
}

void TControl::setParentFont(bool v) {
    parentFont_ = v;
    if (v) parentFontChanged();
}

// fontSync_ keeps the font's onChange from clearing parentFont_. font_.changed() then leads to
// fontChanged, which cascades to this control's own inheriting children.
void TControl::parentFontChanged() {
    if (!parent_) return;
    fontSync_ = true;
    font_.name = parent_->font_.name;
    font_.height = parent_->font_.height;
    font_.color = parent_->font_.color;
    font_.style = parent_->font_.style;
    font_.charset = parent_->font_.charset;
    font_.pitch = parent_->font_.pitch;
    font_.changed();
    fontSync_ = false;
}

void TControl::fontChanged() {
    if (widget_) {
        widget_->setFont(toQFont(font_));
        QColor fc = toQColor(font_.color);
        // The font colour is applied to the text roles only when valid, so the values that convert
        // to an invalid QColor keep the palette's text colour.
        if (fc.isValid()) {
            QPalette pal = widget_->palette();
            pal.setColor(QPalette::WindowText, fc);
            pal.setColor(QPalette::ButtonText, fc);
            pal.setColor(QPalette::Text, fc);
            widget_->setPalette(pal);
        }
    }
    for (TControl* c : controls_)
        if (c->parentFont_) c->parentFontChanged();
}

void TControl::setHint(std::string h) {
    hint_ = std::move(h);
    if (widget_) widget_->setToolTip(displayText(hint_));
}

void TControl::setCursor(int32_t c) {
    cursor_ = c;
    if (!widget_) return;
    // Cursor 0 clears the widget's cursor so it inherits its parent widget's; other codes map
    // through cursorShape.
    if (c == 0)
        widget_->unsetCursor();
    else
        widget_->setCursor(cursorShape(c));
}

void TControl::click() { fireEvent("OnClick"); }

// ---- TForm, TFrame

TForm::TForm(Component* owner) : TControl(owner ? owner : &application()) {
    // Without an owner a form belongs to the application component, and it starts hidden.
    setWidget(new QWidget(nullptr));
    setVisible(false);
}

TFrame::TFrame(Component* owner) : TControl(owner) { setWidget(new QWidget(nullptr)); }

}  // namespace vel::components
