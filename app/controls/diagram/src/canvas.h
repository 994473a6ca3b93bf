// A drawing surface with the state of a platform canvas: pen, brush, font colour and pen
// position stay as the last drawing left them, so later drawings inherit them.
#pragma once

#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QString>

namespace vel::controls {

class Canvas {
public:
    // The image must outlive the canvas. The brush starts as the image's fill colour.
    Canvas(QImage& image, const QColor& fill, const QFont& font);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    QImage& image() { return image_; }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }

    QColor penColor = Qt::black;
    int penWidth = 1;
    QColor brushColor;
    bool brushClear = false;
    QColor fontColor = Qt::black;

    void setFont(const QFont& font);
    const QFont& font() const { return font_; }

    void moveTo(int x, int y) { pos_ = QPoint(x, y); }
    // A line in the pen from the pen position; the end point becomes the pen position.
    void lineTo(int x, int y);
    // The rectangle l..r-1, t..b-1 in a colour (no outline).
    void fillRect(int l, int t, int r, int b, const QColor& colour);
    // Filled with the brush, outlined with the pen (right and bottom exclusive).
    void rectangle(int l, int t, int r, int b);
    void roundRect(int l, int t, int r, int b, int corner);
    void polygon(const std::vector<QPoint>& points);
    // Text with its top left at (x, y), in the font colour, on the brush unless the brush is clear.
    void textOut(int x, int y, const QString& text);
    int textWidth(const QString& text) const;
    int textHeight(const QString& text) const;
    // Copies another image with its top left at (x, y).
    void draw(int x, int y, const QImage& other);

private:
    void applyPen();
    void applyBrush();
    QImage& image_;
    QPainter painter_;
    QFont font_;
    QPoint pos_;
};

}  // namespace vel::controls
