/*
 * Implements the diagram control: a widget that forwards paint and mouse input, setters that store
 * a value and repaint, fitting targets and snapshots kept for the picture, a click-driven cursor,
 * and the overshoot event. Every picture is drawn by drawPicture into a fresh image. paint shows
 * whatever was drawn, even after an error, and reports a run of failures only once, while
 * CreateBitmap rethrows the error to its caller. The widget holds a raw pointer to the control,
 * and the destructor clears it with detach so that later events do nothing.
 */
#include "vel/controls/diagram.h"

#include <cmath>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "vel/com/errorinfo.h"
#include "vel/contract/records.h"
#include "vel/controls/event_guard.h"

namespace vel::controls {

// Paints the diagram and passes mouse input to it.
class DiagramWidget : public QWidget {
public:
    // Mouse tracking delivers move events without a pressed button, which the follow cursor
    // depends on.
    explicit DiagramWidget(TVelDiagramm* diagram) : diagram_(diagram) { setMouseTracking(true); }
    void detach() { diagram_ = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!diagram_) return;
        QPainter p(this);
        guardEvent([&] { diagram_->paint(p); });
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!diagram_) return;
        const Qt::MouseButton button = e->button();
        const QPoint at = e->position().toPoint();
        guardEvent([&] { diagram_->MouseDown(button, at); });
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!diagram_) return;
        const QPoint at = e->position().toPoint();
        guardEvent([&] { diagram_->MouseMove(at); });
    }

private:
    TVelDiagramm* diagram_;
};

TVelDiagramm::TVelDiagramm(components::Component* owner) : TControl(owner), BoundToPort(*this, *this) {
    setWidget(new DiagramWidget(this));
    setBounds(0, 0, 359, 335);
    // Three fitting levels by default. heading() turns these lines into the fitting-level legend.
    fittingLevels_.setLines({"40", "60", "80"});
    fittingLevels_.onChange = [this] { repaint(); };
    unitsForInputLevels_.onChange = [this] { repaint(); };
    snapshotPen_.onChange = [this] { repaint(); };
    binding_.changed = [this] { repaint(); };
}

TVelDiagramm::~TVelDiagramm() {
    // These callbacks capture this, so they are cleared before the members are destroyed. detach
    // then keeps the widget from calling into a destroyed control.
    fittingLevels_.onChange = nullptr;
    unitsForInputLevels_.onChange = nullptr;
    snapshotPen_.onChange = nullptr;
    binding_.release();
    if (auto* w = dynamic_cast<DiagramWidget*>(widget())) w->detach();
}

void TVelDiagramm::repaint() {
    if (widget()) widget()->update();
}

void TVelDiagramm::setVaridBInput(int32_t level) {
    varidBInput_ = level;
    repaint();
    if (host::TVelControllerPort* port = controllerPort())
        if (ComPtr<IDevice> device = port->GetDevice()) {
            // A new variable input level marks the device's graph as not prepared, and the error
            // info left by that call is cleared.
            device->Set_GraphPrepared(contract::toWordBool(false));
            clearErrorInfo();
        }
}

void TVelDiagramm::setShowFittingTargets(bool on) {
    showFittingTargets_ = on;
    // The targets and their difference display are switched together.
    showTargetDiff_ = on;
    repaint();
}

void TVelDiagramm::SetParameterName(const std::string& name) {
    name_ = name;
    repaint();
}

QRect TVelDiagramm::plotRect() const {
    // The plot is the control minus the four borders. When the borders are larger than the
    // control, the width or height comes out zero or negative, and the picture then uses a 1-pixel
    // plot image that it does not copy.
    return QRect(borderLeft_, borderTop_, width() - borderLeft_ - borderRight_, height() - borderTop_ - borderBottom_);
}

PlotGeometry TVelDiagramm::geometry() const {
    const QRect plot = plotRect();
    return {plot.width(), plot.height(), graphMode_, rangeMax_, rangeMaxOutput_};
}

// ---- targets and snapshots

void TVelDiagramm::SetFittingTargets(const TargetValues& a, const TargetValues& b, const TargetValues& c,
                                     const TargetValues& d) {
    targetA_ = a;
    targetB_ = b;
    targetC_ = c;
    targetD_ = d;
    repaint();
}

const TargetValues& TVelDiagramm::target(char list) const {
    switch (list) {
    case 'A': return targetA_;
    case 'B': return targetB_;
    case 'C': return targetC_;
    default: return targetD_;
    }
}

void TVelDiagramm::SaveSnapshot() {
    host::TVelControllerPort* port = controllerPort();
    if (!port) return;
    const int32_t accuracy = effectiveAccuracy(accuracy_);
    // Each curve samples the port at the curve points of the current accuracy and records that
    // accuracy, so a stored curve still draws correctly after Accuracy changes.
    auto curve = [&](double level) {
        SnapshotCurve c{accuracy, {}};
        const int32_t n = curvePointCount(accuracy);
        c.levels.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) c.levels.push_back(port->GetFrequencyResponse(level, curveFrequency(i, accuracy)));
        return c;
    };
    std::vector<SnapshotCurve> added;
    // With Show50_80 each save adds two entries, the 80 dB curve before the 50 dB one.
    if (show50_80_) {
        added.push_back(curve(80));
        added.push_back(curve(50));
    } else {
        added.push_back(curve(varidBInput_));
    }
    addSnapshots(snapshots_, std::move(added), maxSnapshots_);
    repaint();
}

void TVelDiagramm::ClearSnapshots() {
    snapshots_.clear();
    repaint();
}

// ---- cursor

void TVelDiagramm::setCursor(bool on, int x) {
    // Nothing changes when the state is the same: off stays off whatever x is, and on needs the
    // same x to count as unchanged.
    if (on == cursorOn_ && (!on || x == cursorX_)) return;
    cursorOn_ = on;
    if (on) {
        cursorX_ = x;
        const int w = plotRect().width();
        // The inverse of PlotGeometry::x, with six octaves across the plot. For example, w 300 and
        // x 150 give 125 * 2^3 = 1000 Hz, and x = w gives 8000 Hz.
        cursorFrequency_ = w > 0 ? 125 * std::pow(2.0, 6.0 * x / w) : 125;
    }
    repaint();
}

void TVelDiagramm::MouseDown(Qt::MouseButton button, QPoint) {
    if (button != Qt::LeftButton) return;
    switch (cursorMode_) {
    // Each left click steps the mode from Follow to Hold, from Hold to Hide, and from Hide back to
    // Follow.
    case DCM_Follow: setCursorMode(DCM_Hold); break;
    case DCM_Hold: setCursorMode(DCM_Hide); break;
    default: setCursorMode(DCM_Follow); break;
    }
}

void TVelDiagramm::MouseMove(QPoint at) {
    // Only output mode has a cursor; in the other modes every move switches it off.
    if (graphMode_ != GM_Frequency_Output) {
        setCursor(false, 0);
        return;
    }
    if (cursorMode_ != DCM_Follow) return;
    const int w = plotRect().width();
    // A position exactly on the left or right plot edge counts as outside.
    if (at.x() > borderLeft_ && at.x() < borderLeft_ + w)
        setCursor(true, at.x() - borderLeft_);
    else
        setCursor(false, 0);
}

// ---- overshoot event

void TVelDiagramm::fireOvershoot(bool overshooting, const std::string& text) {
    // A directly assigned handler takes precedence over the scripted event of the same name.
    if (OnUCL_OvershootWarning)
        OnUCL_OvershootWarning(*this, overshooting, text);
    else
        fireEvent("OnUCL_OvershootWarning", {components::Value::of(overshooting), components::Value::of(text)});
}

// ---- pictures

void TVelDiagramm::paint(QPainter& p) {
    // Prevents a second picture from starting while one is still being drawn.
    if (painting_) return;
    painting_ = true;
    QImage canvas;
    std::exception_ptr error;
    try {
        error = drawPicture(canvas);
    } catch (...) {
        error = std::current_exception();
    }
    painting_ = false;
    // A partly drawn picture is still shown.
    if (!canvas.isNull()) p.drawImage(0, 0, canvas);
    if (!error) {
        failureReported_ = false;
        return;
    }
    // Once per run of failing pictures, after this paint event: the error box's own repaint
    // must not start another one.
    if (failureReported_) return;
    failureReported_ = true;
    // The report is posted with the widget as its context, so Qt drops it if the widget is
    // destroyed first.
    QTimer::singleShot(0, widget(), [error] { host::reportApplicationError(error); });
}

QImage TVelDiagramm::CreateBitmap() {
    QImage canvas;
    if (std::exception_ptr error = drawPicture(canvas)) std::rethrow_exception(error);
    return canvas;
}

}  // namespace vel::controls
