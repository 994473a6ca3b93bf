// A row of buttons laid out by their captions: each as wide as its text and glyph plus 16
// pixels, 16 pixels apart, from the left edge (starting at 16) or from the right edge.
#pragma once

#include <vector>

#include <QWidget>

class QPushButton;

namespace vel::customerdb {

// The left edges of buttons of these widths in a panel of that width.
std::vector<int> buttonRowPositions(const std::vector<int>& widths, int panelWidth, bool fromRight);

class ButtonPanel : public QWidget {
public:
    ButtonPanel(bool fromRight, QWidget* parent);
    void add(QPushButton* button);
    // Lays the visible buttons out again (after a caption or visibility changed).
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool fromRight_;
    std::vector<QPushButton*> buttons_;
};

}  // namespace vel::customerdb
