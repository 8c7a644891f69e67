/*
 * Supplies one shared Fusion-based style with smaller metrics and applies it to a whole widget
 * tree.
 */
#include "platform/forms/CompactStyle.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

namespace {
class CompactStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style it wraps.
    CompactStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override {
        switch (metric) {
            case PM_IndicatorWidth:
            case PM_IndicatorHeight: return 13;
            case PM_CheckBoxLabelSpacing: return 4;
            case PM_ButtonMargin: return 2;
            case PM_ButtonShiftHorizontal:
            case PM_ButtonShiftVertical: return 1;
            default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

// One style for every toolbar, owned by the toolkit's application object.
QStyle *TheCompactStyle() {
    // Becomes null when the application object deletes the style, so no stale pointer is handed
    // out afterwards.
    static QPointer<QStyle> style;
    if (!style) {
        style = new CompactStyle;
        style->setParent(qApp);
    }
    return style;
}
}  // namespace

void UseCompactStyle(QWidget *root) {
    root->setStyle(TheCompactStyle());
    // A style set on a parent does not pass to its children, so each is set by itself; widgets
    // added after this call are not covered.
    for (QWidget *child : root->findChildren<QWidget *>()) child->setStyle(TheCompactStyle());
}
