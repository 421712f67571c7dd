// Every dialog of the program can be read in a light and in a dark style:
// each text of a static, check box, radio button, push button and group
// box title stands out from what is painted behind it, as the dialog is
// really drawn, with the program's dialog colours and with those of a
// platform that has its own 3-D controls. With ORNIM_DIALOG_SHOTS=DIR each
// dialog is also saved there as a picture (NAME-light.png, NAME-dark.png),
// to be looked at.
#include "gui_fixture.h"
#include "plain_dialog.h"

#include "app/options/dialog_color.h"
#include "app/window/dialog_templates.h"
#include "platform/qt/qt_template_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using guitest::GuiTest;
using guitest::PlainDialogProc;

double Luminance(QRgb c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double Contrast(QRgb a, QRgb b) {
    double la = Luminance(a), lb = Luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// The contrast of the text in `area` of the picture: the commonest colour
// there is taken as the background, the pixel that differs most from it as
// the text.
double TextContrast(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    if (counts.empty())
        return 0;
    const QRgb back =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
            return a.second < b.second;
        })->first;
    double best = 1;
    for (const auto& [color, n] : counts)
        best = std::max(best, Contrast(color, back));
    return best;
}

// Where a control's text is drawn, in the dialog's pixels.
QRect TextArea(QWidget* dialog, QWidget* w) {
    QRect r = w->rect();
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox option;
        option.initFrom(g);
        option.text = g->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        option.textAlignment = g->alignment();
        r = g->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, g);
    } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        // Right of the box or circle.
        const int indicator = w->style()->pixelMetric(qobject_cast<QCheckBox*>(w)
                                                          ? QStyle::PM_IndicatorWidth
                                                          : QStyle::PM_ExclusiveIndicatorWidth,
                                                      nullptr, w);
        r.setLeft(indicator + 2);
    } else if (qobject_cast<QPushButton*>(w)) {
        r.adjust(5, 4, -5, -4); // inside the bevel
    }
    return QRect(w->mapTo(dialog, r.topLeft()), r.size());
}

std::string TextOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title().toStdString();
    return {};
}

QPalette DarkPalette() {
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 30), text(230, 230, 230);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Light, QColor(80, 80, 84));
    p.setColor(QPalette::Midlight, QColor(64, 64, 68));
    p.setColor(QPalette::Mid, QColor(40, 40, 42));
    p.setColor(QPalette::Dark, QColor(25, 25, 26));
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(140, 140, 140));
    return p;
}

class DialogLookTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        styleName_ = QApplication::style()->name();
        palette_ = QApplication::palette();
    }
    void TearDown() override {
        QApplication::setStyle(QStyleFactory::create(styleName_));
        QApplication::setPalette(palette_);
        platform::qt::ResetDialogRecord();
        GuiTest::TearDown();
    }

    void ExpectReadable(const char* look) {
        const char* shots = std::getenv("ORNIM_DIALOG_SHOTS");
        for (const RegisteredDialog& entry : DialogTemplates()) {
            SCOPED_TRACE(std::string(entry.name) + " in the " + look + " style");
            platform::qt::ScriptDialog([&](platform::qt::DialogView& view) {
                QWidget* dialog = QApplication::activeModalWidget();
                ASSERT_NE(dialog, nullptr);
                const QImage image = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
                if (shots)
                    image.save(QString("%1/%2-%3.png").arg(shots, entry.name, look));
                for (QWidget* w : dialog->findChildren<QWidget*>()) {
                    if (!w->isVisible() || TextOf(w).empty())
                        continue;
                    if (!qobject_cast<QLabel*>(w) && !qobject_cast<QAbstractButton*>(w) &&
                        !qobject_cast<QGroupBox*>(w))
                        continue;
                    // Text of a control that is switched off is meant to recede.
                    const double needed = w->isEnabled() ? 4.5 : 2.5;
                    EXPECT_GE(TextContrast(image, TextArea(dialog, w)), needed)
                        << "\"" << TextOf(w) << "\"";
                }
                view.PressEscape();
            });
            platform::Current().DialogBox(Main(), *entry.dialog, PlainDialogProc, 0);
        }
        EXPECT_EQ(platform::qt::UnscriptedDialogs(), 0);
    }

    QString styleName_;
    QPalette palette_;
};

// The rule of a platform that draws its own 3-D controls: dialogs on the
// button-face colour.
bool NewerPlatformColors(platform::ColorRequest kind, platform::ControlColors& colors) {
    return DialogColorOn(390, kind, colors);
}

// The dialog's own background where no control covers it.
QRgb DialogBackground() {
    QRgb back = 0;
    platform::qt::ScriptDialog([&](platform::qt::DialogView& view) {
        QWidget* dialog = QApplication::activeModalWidget();
        back = dialog->grab().toImage().pixel(dialog->width() - 2, dialog->height() - 2);
        view.PressEscape();
    });
    static constexpr platform::ControlTemplate kControls[] = {
        {platform::CtlStatic, 101, "Text", 4, 4, 40, 8},
        {platform::CtlPushButton, 2, "Cancel", 4, 16, 40, 14},
    };
    static constexpr platform::DialogTemplate kDialog{"Colours", 80, 50, kControls, 2};
    platform::Current().DialogBox(MainWindow(), kDialog, PlainDialogProc, 0);
    return back | 0xFF000000u;
}

TEST_F(DialogLookTest, DialogsTakeTheButtonFaceOnlyWhereTheTextStaysReadable) {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette p = QApplication::style()->standardPalette();
    p.setColor(QPalette::Window, QColor(250, 250, 250));
    p.setColor(QPalette::Button, QColor(200, 200, 200));
    QApplication::setPalette(p);
    // The program's rule: the style's own window colour.
    EXPECT_EQ(DialogBackground(), QColor(250, 250, 250).rgb());
    platform::SetControlColorHandler(NewerPlatformColors);
    EXPECT_EQ(DialogBackground(), QColor(200, 200, 200).rgb());
    // Text as dark as the buttons' face would vanish: the style's colours stay.
    p.setColor(QPalette::Text, QColor(190, 190, 190));
    QApplication::setPalette(p);
    EXPECT_EQ(DialogBackground(), QColor(250, 250, 250).rgb());
    platform::SetControlColorHandler(DialogColor);
}

TEST_F(DialogLookTest, EveryDialogReadsInALightAndADarkStyle) {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());
    ExpectReadable("light");
    QApplication::setPalette(DarkPalette());
    ExpectReadable("dark");
    // With the colours of a platform that draws its own 3-D controls.
    platform::SetControlColorHandler(NewerPlatformColors);
    ExpectReadable("dark-button-face");
    QApplication::setPalette(QApplication::style()->standardPalette());
    ExpectReadable("light-button-face");
    platform::SetControlColorHandler(DialogColor);
}

} // namespace
