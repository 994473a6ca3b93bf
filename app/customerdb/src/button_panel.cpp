/*
 * Computes left edges for a row of buttons and applies them: relayout measures each visible
 * button, ButtonPanel puts them in order, and buttonRowPositions steps through the widths and gaps
 * from the chosen edge; add and each resize rerun the layout.
 */
#include "button_panel.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPushButton>

namespace vel::customerdb {

namespace {
constexpr int kGap = 16;
constexpr int kHeight = 25;
}  // namespace

std::vector<int> buttonRowPositions(const std::vector<int>& widths, int panelWidth, bool fromRight) {
    std::vector<int> x(widths.size());
    // From the right, each button's gap and width are taken off the edge before it is placed; e.g.
    // widths {50, 30} in a 200 pixel panel give 134 and 88, while from the left they give 16 and
    // 82.
    int edge = fromRight ? panelWidth : kGap;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (fromRight) {
            edge -= kGap + widths[i];
            x[i] = edge;
        } else {
            x[i] = edge;
            edge += widths[i] + kGap;
        }
    }
    return x;
}

ButtonPanel::ButtonPanel(bool fromRight, QWidget* parent) : QWidget(parent), fromRight_(fromRight) {
    setMinimumHeight(kHeight + 8);
}

void ButtonPanel::add(QPushButton* button) {
    button->setParent(this);
    buttons_.push_back(button);
    relayout();
}

void ButtonPanel::relayout() {
    std::vector<QPushButton*> shown;
    std::vector<int> widths;
    // From the right edge the last button lies rightmost.
    for (QPushButton* b : buttons_) {
        if (b->isHidden()) continue;
        shown.push_back(b);
        const int glyph = b->icon().isNull() ? 0 : b->iconSize().width();
        widths.push_back(b->fontMetrics().horizontalAdvance(b->text()) + glyph + 16);
    }
    // buttonRowPositions places the first width rightmost, so reversing puts the last added button
    // there.
    if (fromRight_) {
        std::reverse(shown.begin(), shown.end());
        std::reverse(widths.begin(), widths.end());
    }
    const std::vector<int> x = buttonRowPositions(widths, width(), fromRight_);
    for (size_t i = 0; i < shown.size(); ++i) shown[i]->setGeometry(x[i], 4, widths[i], kHeight);
}

void ButtonPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

}  // namespace vel::customerdb
