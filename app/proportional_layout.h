#pragma once

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cmath>
#include <vector>

namespace quorlan {

// Twips to pixels: 15 twips a pixel.
constexpr int twips(int t) { return (t + 7) / 15; }
// Pixels that cover at least t twips.
constexpr int twipsUp(int t) { return (t + 14) / 15; }
constexpr double toTwips(int pixels) { return pixels * 15.0; }
// The forms' typeface at a point size, bold unless told.
inline QFont arial(double points, bool bold = true)
{
    QFont f("Arial");
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// A design rectangle and size in twips, in pixels.
inline QRect twipsRect(int x, int y, int w, int h)
{
    return {twips(x), twips(y), twips(w), twips(h)};
}
inline QSize twipsSize(QSize t) { return {twips(t.width()), twips(t.height())}; }
// A design length in twips scaled by `ratio`, in whole pixels, rounded down.
inline int scaledTwips(double t, double ratio)
{
    return static_cast<int>(std::floor(t * ratio)) / 15;
}

// A straight line drawn as a control: the resize scheme moves its two ends.
class LineControl final : public QWidget {
    Q_OBJECT
public:
    explicit LineControl(QWidget* parent = nullptr);
    // Ends in the parent's pixels.
    void setLine(QPointF a, QPointF b);
    QPointF start() const { return a_; }
    QPointF end() const { return b_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPointF a_, b_;
};

// One control's design geometry and font, taken when its window is created. For a line: x1, y1
// and the extent x2 - x1, y2 - y1. Font size 0 and an empty name where it has no font of its own.
struct ControlLayout {
    QPointer<QWidget> control;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    double fontSize = 0;
    QString fontName;
};

// The proportional resize scheme: every control keeps its design place, size and font in
// proportion to the window's client area. The main window and the dialogs that grow with it
// share this one implementation.
class ProportionalLayout {
public:
    struct Options {
        QSize minimumTwips;          // the window is raised to at least this outer size
        bool skipWhenMinimised = false;
        bool restoreFontName = false; // set the recorded font name back before the size
    };

    ProportionalLayout(QWidget* window, QSize designScale, Options options);
    ProportionalLayout(QWidget* window, QSize designScale);

    // One ControlLayout per control, in creation order: every named descendant (Qt's own inner
    // widgets excepted).
    void record();
    // Called on every resize. False when it only raised the window to its minimum size (a new
    // resize follows).
    bool apply();

    QSize designScale() const { return design_; }
    const std::vector<ControlLayout>& controls() const { return controls_; }
    // rw or rh, whichever the window's shape selects: the width ratio for a window taller than
    // 0.75 of its width, else the height ratio.
    static double fontFactor(QSize outer, double rw, double rh);

private:
    QWidget* window_;
    QSize design_;
    Options options_;
    std::vector<ControlLayout> controls_;
};

} // namespace quorlan
