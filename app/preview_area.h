#pragma once

#include "core/preview_mark.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <vector>

namespace quorlan {

// previewArea: black, drawn in user coordinates (horizontal Z, vertical X growing downwards),
// lines 2 pixels wide; what is drawn stays when the area is covered.
class PreviewArea final : public QWidget {
    Q_OBJECT
public:
    explicit PreviewArea(QWidget* parent = nullptr);

    void setWindow(double left, double top, double width, double height);
    QRectF window() const { return window_; }
    void line(double x1, double y1, double x2, double y2, bool white);
    // A rectangle filled in pure red between two corners (the stock).
    void fillRed(double x1, double y1, double x2, double y2);
    // Black from each mark (z, x) to (z, shank) and from (z, -x) to (z, -shank): the pixels the
    // lines 2 pixels wide would cover, found a column at a time, so that a hundred thousand
    // marks cost a pass over them and a fill of each column once.
    void cutBack(const std::vector<PreviewMark>& marks, double shank);
    // The approach to a start line, dashed in a colour no toolpath has.
    void approachLine(double x1, double y1, double x2, double y2);
    void clear();
    const QImage& image() const { return image_; }
    QPointF toPixels(double x, double y) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void fitImage();

    QImage image_;
    QRectF window_{0, 0, 1, 1};
};

} // namespace quorlan
