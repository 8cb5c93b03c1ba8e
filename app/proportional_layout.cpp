/*
 * LineControl draws a one-pixel line between two points of its parent, inside a mouse-transparent
 * widget just big enough to hold it. ProportionalLayout::record notes the geometry, and any font
 * set on the widget itself, of every named control as designed. apply then scales each of them by
 * the ratio of the window's size to the design scale. record must run while the controls still
 * stand at their design places, before any apply.
 */
#include "app/proportional_layout.h"

#include <QComboBox>
#include <QPainter>

#include <cmath>

namespace quorlan {

LineControl::LineControl(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineControl::setLine(QPointF a, QPointF b)
{
    a_ = a;
    b_ = b;
    // The box grows a pixel on each side so that the pen is not clipped at the ends.
    const QRectF r = QRectF(a, b).normalized().adjusted(-1, -1, 1, 1);
    setGeometry(r.toAlignedRect());
    update();
}

void LineControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    // The ends are kept in parent coordinates; subtracting pos() turns them into the widget's own.
    p.drawLine(a_ - QPointF(pos()), b_ - QPointF(pos()));
}

ProportionalLayout::ProportionalLayout(QWidget* window, QSize designScale, Options options)
    : window_(window), design_(designScale), options_(options)
{
}

ProportionalLayout::ProportionalLayout(QWidget* window, QSize designScale)
    : ProportionalLayout(window, designScale, Options{})
{
}

namespace {

bool isControl(const QWidget* w, const QWidget* window)
{
    // Top-level windows, unnamed widgets and widgets named with Qt's "qt_" prefix are never
    // treated as controls.
    if (w->isWindow() || w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
        return false;
    // Inner widgets of a composite control (a list's scroll bars, a combo's editor) are its own.
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (p->objectName().isEmpty() || p->objectName().startsWith("qt_"))
            return false;
    return true;
}

} // namespace

void ProportionalLayout::record()
{
    controls_.clear();
    for (QWidget* w : window_->findChildren<QWidget*>()) {
        if (!isControl(w, window_))
            continue;
        ControlLayout c;
        c.control = w;
        // Lines are kept as a start and a signed extent, so width and height may be negative.
        if (auto* line = qobject_cast<LineControl*>(w)) {
            c.left = line->start().x();
            c.top = line->start().y();
            c.width = line->end().x() - line->start().x();
            c.height = line->end().y() - line->start().y();
        } else {
            const QRect g = w->geometry();
            c.left = g.x();
            c.top = g.y();
            c.width = g.width();
            c.height = g.height();
            // Only a font set on the widget itself is noted; apply scales a font only when
            // fontSize is above 0.
            if (w->testAttribute(Qt::WA_SetFont)) {
                c.fontSize = w->font().pointSizeF();
                c.fontName = w->font().family();
            }
        }
        controls_.push_back(c);
    }
}

double ProportionalLayout::fontFactor(QSize outer, double rw, double rh)
{
    // A zero width would divide by zero; the width ratio is used instead.
    if (outer.width() <= 0)
        return rw;
    // A frame of 800 x 700 (0.875) scales fonts by the width ratio; 800 x 500 (0.625) by the
    // height ratio.
    return static_cast<double>(outer.height()) / outer.width() > 0.75 ? rw : rh;
}

bool ProportionalLayout::apply()
{
    if (options_.skipWhenMinimised && window_->isMinimized())
        return true;
    const QSize outer = window_->frameGeometry().size();
    const QSize minimum(twipsUp(options_.minimumTwips.width()),
                        twipsUp(options_.minimumTwips.height()));
    // When the frame is below the minimum, the client area grows by the shortfall and nothing is
    // laid out; the false result reports this.
    if (outer.width() < minimum.width() || outer.height() < minimum.height()) {
        const QSize frame = outer - window_->size();
        window_->resize(std::max(outer.width(), minimum.width()) - frame.width(),
                        std::max(outer.height(), minimum.height()) - frame.height());
        return false;
    }
    // An empty design scale would give a zero divisor below.
    if (design_.isEmpty())
        return true;
    // A window 1200 wide over a design 800 wide gives 1.5, so a control at left 100, width 50 goes
    // to left 150, width 75.
    const double rw = static_cast<double>(window_->width()) / design_.width();
    const double rh = static_cast<double>(window_->height()) / design_.height();
    const double f = fontFactor(outer, rw, rh);

    for (const ControlLayout& c : controls_) {
        QWidget* w = c.control;
        if (!w)
            continue;
        if (auto* line = qobject_cast<LineControl*>(w)) {
            const QPointF a(rw * c.left, rh * c.top);
            line->setLine(a, a + QPointF(rw * c.width, rh * c.height));
            continue;
        }
        if (c.fontSize > 0) {
            // A size that comes out below one point is refused, and skipped.
            const int size = static_cast<int>(std::floor(f * c.fontSize));
            if (size >= 1) {
                QFont font = w->font();
                if (options_.restoreFontName)
                    font.setFamily(c.fontName);
                font.setPointSize(size);
                w->setFont(font);
            }
        }
        // Combo boxes keep their own height; only their place and width scale.
        const int height = qobject_cast<QComboBox*>(w) ? w->height()
                                                       : static_cast<int>(std::lround(rh * c.height));
        w->setGeometry(static_cast<int>(std::lround(rw * c.left)),
                       static_cast<int>(std::lround(rh * c.top)),
                       static_cast<int>(std::lround(rw * c.width)), height);
    }
    return true;
}

} // namespace quorlan
