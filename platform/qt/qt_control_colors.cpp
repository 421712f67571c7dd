#include "platform/qt/qt_control_colors.h"

#include "platform/control_colors.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace platform::qt {

namespace {

ColorRequest RequestFor(ControlKind kind) {
    switch (kind) {
    case CtlEdit:
        return ColorRequest::Edit;
    case CtlListBox:
    case CtlComboBox:
        return ColorRequest::ListBox;
    case CtlHScrollBar:
    case CtlVScrollBar:
        return ColorRequest::ScrollBar;
    case CtlStatic:
        return ColorRequest::Static;
    default: // push buttons, boxes, radio buttons, group boxes, owner-drawn
        return ColorRequest::Button;
    }
}

QColor ColorOf(SystemColor c, const QPalette& style) {
    switch (c) {
    case SystemColor::WindowText:
        return style.color(QPalette::Text);
    case SystemColor::Window:
        return style.color(QPalette::Base);
    case SystemColor::ButtonFace:
        break;
    }
    return style.color(QPalette::Button);
}

double Luminance(const QColor& c) {
    auto channel = [](double s) {
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
           0.0722 * channel(c.blueF());
}

// Text that normal eyes read without effort: a contrast of 4.5 to 1.
bool Readable(const QColor& text, const QColor& back) {
    const double a = Luminance(text), b = Luminance(back);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05) >= 4.5;
}

} // namespace

void ApplyControlColors(QWidget* widget, ControlKind kind, bool isDialog) {
    ControlColors colors;
    if (!AskControlColors(isDialog ? ColorRequest::Dialog : RequestFor(kind), colors))
        return;
    const QPalette style = QApplication::palette();
    const QColor text = ColorOf(colors.text, style);
    const QColor brush = ColorOf(colors.brush, style);
    if (!Readable(text, brush))
        return;
    QPalette p = widget->palette();
    // Labels, boxes and radio buttons draw their text in WindowText over
    // the Window colour; a push button's own face stays the style's.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Window, brush);
    }
    widget->setPalette(p);
    widget->setAutoFillBackground(isDialog || kind == CtlStatic);
}

} // namespace platform::qt
