#include "app/preview_area.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorlan {

PreviewArea::PreviewArea(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewArea::setWindow(double left, double top, double width, double height)
{
    if (width != 0 && height != 0)
        window_ = QRectF(left, top, width, height);
}

QPointF PreviewArea::toPixels(double x, double y) const
{
    return {(x - window_.left()) / window_.width() * image_.width(),
            (y - window_.top()) / window_.height() * image_.height()};
}

void PreviewArea::line(double x1, double y1, double x2, double y2, bool white)
{
    fitImage();
    QPainter p(&image_);
    p.setPen(QPen(white ? Qt::white : Qt::black, 2));
    p.drawLine(toPixels(x1, y1), toPixels(x2, y2));
    update();
}

void PreviewArea::approachLine(double x1, double y1, double x2, double y2)
{
    fitImage();
    QPainter p(&image_);
    p.setPen(QPen(QColor(0, 200, 255), 2, Qt::DashLine));
    p.drawLine(toPixels(x1, y1), toPixels(x2, y2));
    update();
}

void PreviewArea::fillRed(double x1, double y1, double x2, double y2)
{
    fitImage();
    QPainter p(&image_);
    p.fillRect(QRectF(toPixels(x1, y1), toPixels(x2, y2)).normalized(), QColor(255, 0, 0));
    update();
}

void PreviewArea::cutBack(const std::vector<PreviewMark>& marks, double shank)
{
    fitImage();
    const int w = image_.width(), h = image_.height();
    // The mark nearest the axis in each column: its lines cover those of every other mark there
    // (X grows downwards; the view's height is positive).
    constexpr float kNone = std::numeric_limits<float>::infinity();
    std::vector<float> nearest(static_cast<size_t>(w), kNone);
    const double perUnit = w / window_.width();
    for (const PreviewMark& m : marks) {
        const double px = (m.z - window_.left()) * perUnit;
        if (!(px > -2 && px < w + 2))
            continue;
        // A line 2 pixels wide covers the two columns whose centres lie within a pixel of it.
        const int c0 = static_cast<int>(std::ceil(px - 1.5));
        for (int c = std::max(c0, 0); c <= std::min(c0 + 1, w - 1); ++c)
            nearest[static_cast<size_t>(c)] = std::min(nearest[static_cast<size_t>(c)], m.x);
    }
    auto row = [&](double x) {
        return std::clamp((x - window_.top()) / window_.height() * h, -4.0, h + 4.0);
    };
    QPainter p(&image_);
    // The rows a line from x1 to x2 covers, its square ends a pixel beyond them.
    auto cover = [&](int c, double x1, double x2) {
        const double a = row(x1), b = row(x2);
        const int r0 = std::max(0, static_cast<int>(std::ceil(std::min(a, b) - 1.5)));
        const int r1 = std::min(h - 1, static_cast<int>(std::ceil(std::max(a, b) + 0.5)) - 1);
        if (r0 <= r1)
            p.fillRect(c, r0, 1, r1 - r0 + 1, Qt::black);
    };
    for (int c = 0; c < w; ++c) {
        const double x = nearest[static_cast<size_t>(c)];
        if (x == kNone)
            continue;
        cover(c, x, shank);
        cover(c, -x, -shank);
    }
    update();
}

void PreviewArea::clear()
{
    fitImage();
    image_.fill(Qt::black);
    update();
}

void PreviewArea::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, image_);
}

void PreviewArea::resizeEvent(QResizeEvent*) { fitImage(); }

void PreviewArea::fitImage()
{
    // The size is known from the geometry at once, even while the area is hidden behind the jog
    // panel and its resize event is still to come: what is drawn before it is shown stays.
    const QSize wanted = size().expandedTo(QSize(1, 1));
    if (image_.size() == wanted)
        return;
    QImage next(wanted, QImage::Format_RGB32);
    next.fill(Qt::black);
    if (!image_.isNull()) {
        QPainter p(&next);
        p.drawImage(0, 0, image_);
    }
    image_ = next;
}

} // namespace quorlan
