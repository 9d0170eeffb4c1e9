// The application's style draws what the platform style draws, at less cost.
#include "platform/ui/ui_gtest.h"
#include "platform/ui/ui_internal.h"

#include <QImage>
#include <QLinearGradient>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class PanelStyleTest : public UiHarnessTest {
protected:
    static const QStyle& PlatformStyle()
    {
        const auto* proxy = qobject_cast<const QProxyStyle*>(QApplication::style());
        return proxy != nullptr ? *proxy->baseStyle() : *QApplication::style();
    }

    static QStyleOptionTabWidgetFrame Frame(QSize size, QTabBar::Shape shape)
    {
        QStyleOptionTabWidgetFrame frame;
        frame.state = QStyle::State_Enabled;
        frame.palette = QApplication::palette();
        frame.rect = QRect(QPoint(3, 2), size);
        frame.shape = shape;
        frame.lineWidth = 1;
        return frame;
    }

    // What `draw` leaves on a picture of `format` that starts as `ground`.
    template <typename Draw>
    static QImage Drawn(QImage::Format format, QColor ground, Draw draw)
    {
        QImage image(1300, 700, format);
        image.fill(ground);
        QPainter painter(&image);
        draw(painter);
        return image;
    }
};

// The cheap way is taken for the platform style's frames, at the main
// window's size and at the smallest it takes, over an opaque window and
// over a clear picture, and every pixel is the platform style's.
TEST_F(PanelStyleTest, ATabFrameIsDrawnPixelForPixelAsThePlatformStyleDrawsIt)
{
    struct Case {
        QSize size;
        QTabBar::Shape shape;
        QImage::Format format;
        QColor ground;
    };
    const Case cases[] = {
        {{1184, 622}, QTabBar::RoundedNorth, QImage::Format_RGB32, QColor(0xEF, 0xEF, 0xEF)},
        {{64, 64}, QTabBar::RoundedNorth, QImage::Format_RGB32, QColor(0x20, 0x40, 0x80)},
        {{400, 300}, QTabBar::RoundedSouth, QImage::Format_ARGB32_Premultiplied, Qt::transparent},
        {{300, 500}, QTabBar::RoundedWest, QImage::Format_ARGB32_Premultiplied, QColor(0xFF, 0xFF, 0xFF)},
    };
    for (const Case& c : cases) {
        const QStyleOptionTabWidgetFrame frame = Frame(c.size, c.shape);
        bool cheap = false;
        const QImage ours = Drawn(c.format, c.ground, [&](QPainter& p) {
            cheap = ui_detail::DrawRepeatingTabFrame(PlatformStyle(), frame, p, nullptr);
        });
        const QImage platform = Drawn(c.format, c.ground, [&](QPainter& p) {
            PlatformStyle().drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &p, nullptr);
        });
        EXPECT_TRUE(cheap) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(ours, platform) << c.size.width() << "x" << c.size.height();
        // Through the application's style, as a tab control paints itself.
        const QImage applied = Drawn(c.format, c.ground, [&](QPainter& p) {
            QApplication::style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &p, nullptr);
        });
        EXPECT_EQ(applied, platform) << c.size.width() << "x" << c.size.height();
    }
}

// A frame too small to have repeating sides, or one whose inside changes
// from row to row, is left to the platform style: nothing is drawn.
TEST_F(PanelStyleTest, AFrameThatDoesNotRepeatIsLeftToThePlatformStyle)
{
    class ShadedFrame final : public QProxyStyle {
    public:
        void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const override
        {
            if (element != PE_FrameTabWidget) return QProxyStyle::drawPrimitive(element, option, painter, widget);
            QLinearGradient shade(option->rect.topLeft(), option->rect.bottomLeft());
            shade.setColorAt(0, Qt::white);
            shade.setColorAt(1, Qt::darkGray);
            painter->fillRect(option->rect, shade);
        }
    };
    ShadedFrame shaded;
    const QImage untouched = Drawn(QImage::Format_RGB32, Qt::red, [](QPainter&) {});
    const struct {
        const QStyle& style;
        QSize size;
    } cases[] = {{shaded, {400, 300}}, {PlatformStyle(), {63, 400}}, {PlatformStyle(), {400, 40}}};
    for (const auto& c : cases) {
        const QStyleOptionTabWidgetFrame frame = Frame(c.size, QTabBar::RoundedNorth);
        bool cheap = true;
        const QImage drawn = Drawn(QImage::Format_RGB32, Qt::red, [&](QPainter& p) {
            cheap = ui_detail::DrawRepeatingTabFrame(c.style, frame, p, nullptr);
        });
        EXPECT_FALSE(cheap) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(drawn, untouched) << c.size.width() << "x" << c.size.height();
    }
}

// A menu bar's overflow button, shown when the menus do not fit, has the
// platform style's icon.
TEST_F(PanelStyleTest, AMenuBarsOverflowButtonShowsThePlatformStylesIcon)
{
    QMenuBar bar;
    const auto* overflow = bar.findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    ASSERT_NE(overflow, nullptr);
    const QIcon platform = PlatformStyle().standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    ASSERT_FALSE(platform.isNull());
    for (const int side : {16, 24}) {
        EXPECT_EQ(overflow->icon().pixmap(side, side).toImage(), platform.pixmap(side, side).toImage()) << side;
        EXPECT_EQ(overflow->icon().actualSize(QSize(side, side)), platform.actualSize(QSize(side, side))) << side;
    }
}

} // namespace
