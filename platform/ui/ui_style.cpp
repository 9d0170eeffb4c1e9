// The application's style: the platform's own, with two pieces of it drawn
// at less cost at start-up. Both look exactly as the platform style draws
// them.
#include "platform/ui/ui_internal.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

namespace ui_detail {

namespace {

// A menu bar asks the style for the icon of its overflow button when it is
// made, and Qt finds the format of that picture by loading every image-format
// plug-in: milliseconds of each start for a button that shows only when the
// menus do not fit. The bar gets an icon that asks the style when it is first
// drawn or measured.
class StyleIconOnFirstUse final : public QIconEngine {
public:
    explicit StyleIconOnFirstUse(QStyle::StandardPixmap which) : which_(which) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return Icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new StyleIconOnFirstUse(which_); }   // the QIcon owns it
    QString key() const override { return QStringLiteral("StyleIconOnFirstUse"); }

private:
    QIcon& Icon()
    {
        // Asked without a widget, the style gives the platform style's icon.
        if (icon_.isNull())
            icon_ = QApplication::style()->standardIcon(which_);
        return icon_;
    }
    QStyle::StandardPixmap which_;
    QIcon icon_;
};

// A tab control's frame is drawn by the platform style with lines along its
// sides, and Qt's raster engine hands every tall line to worker threads a few
// rows at a time: the first paint of the main window waited about 2 ms for
// them. A frame whose sides repeat row after row and column after column is
// drawn instead from a small copy of itself: its corners as they are in the
// copy, each row and column of its sides and its inside filled with the one
// colour they have there. Any other frame is drawn by the platform style.
constexpr int SampleSize = 32;   // of the small copy, in pixels
constexpr int Edge = 8;          // corner and side depth taken from the copy

bool RowsRepeat(const QImage& sample)
{
    for (int y = Edge + 1; y < SampleSize - Edge; ++y)
        for (int x = 0; x < SampleSize; ++x)
            if (sample.pixel(x, y) != sample.pixel(x, Edge)) return false;
    return true;
}

bool ColumnsRepeat(const QImage& sample)
{
    for (int x = Edge + 1; x < SampleSize - Edge; ++x)
        for (int y = 0; y < SampleSize; ++y)
            if (sample.pixel(x, y) != sample.pixel(Edge, y)) return false;
    return true;
}

void FillUnlessClear(QPainter& painter, const QRect& area, QRgb colour)
{
    if (qAlpha(colour) != 0) painter.fillRect(area, QColor::fromRgba(colour));
}

} // namespace

bool DrawRepeatingTabFrame(const QStyle& style, const QStyleOption& option, QPainter& painter, const QWidget* widget)
{
    const auto* frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(&option);
    const QRect r = option.rect;
    if (frame == nullptr || r.width() < 2 * SampleSize || r.height() < 2 * SampleSize) return false;
    if (!painter.transform().isIdentity() || painter.opacity() != 1.0 || painter.device() == nullptr ||
        painter.device()->devicePixelRatio() != 1.0)
        return false;
    QImage sample(SampleSize, SampleSize, QImage::Format_ARGB32_Premultiplied);
    sample.fill(Qt::transparent);
    {
        QStyleOptionTabWidgetFrame small = *frame;
        small.rect = QRect(0, 0, SampleSize, SampleSize);
        QPainter p(&sample);
        style.drawPrimitive(QStyle::PE_FrameTabWidget, &small, &p, widget);
    }
    const QRgb inside = sample.pixel(SampleSize / 2, SampleSize / 2);
    if (qAlpha(inside) != 255 || !RowsRepeat(sample) || !ColumnsRepeat(sample)) return false;

    const int far = SampleSize - Edge;   // where the copy's far corners and sides begin
    const int right = r.x() + r.width() - Edge, bottom = r.y() + r.height() - Edge;
    const int wide = r.width() - 2 * Edge, high = r.height() - 2 * Edge;
    painter.drawImage(QPoint(r.x(), r.y()), sample, QRect(0, 0, Edge, Edge));
    painter.drawImage(QPoint(right, r.y()), sample, QRect(far, 0, Edge, Edge));
    painter.drawImage(QPoint(r.x(), bottom), sample, QRect(0, far, Edge, Edge));
    painter.drawImage(QPoint(right, bottom), sample, QRect(far, far, Edge, Edge));
    for (int i = 0; i < Edge; ++i) {
        FillUnlessClear(painter, QRect(r.x() + Edge, r.y() + i, wide, 1), sample.pixel(Edge, i));
        FillUnlessClear(painter, QRect(r.x() + Edge, bottom + i, wide, 1), sample.pixel(Edge, far + i));
        FillUnlessClear(painter, QRect(r.x() + i, r.y() + Edge, 1, high), sample.pixel(i, Edge));
        FillUnlessClear(painter, QRect(right + i, r.y() + Edge, 1, high), sample.pixel(far + i, Edge));
    }
    painter.fillRect(QRect(r.x() + Edge, r.y() + Edge, wide, high), QColor::fromRgba(inside));
    return true;
}

namespace {

class PanelStyle final : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (which == SP_ToolBarHorizontalExtensionButton && qobject_cast<const QMenuBar*>(widget) != nullptr)
            return QIcon(new StyleIconOnFirstUse(which));   // the QIcon owns it
        return QProxyStyle::standardIcon(which, option, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_FrameTabWidget && option != nullptr && painter != nullptr &&
            DrawRepeatingTabFrame(*baseStyle(), *option, *painter, widget))
            return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

void InstallPanelStyle()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        QApplication::setStyle(new PanelStyle());   // the application owns its style
}

} // namespace ui_detail
