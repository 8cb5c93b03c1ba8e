#include "app/preview_area.h"

#include <QPainter>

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
