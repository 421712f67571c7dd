// Text output through Qt's font engine. This file stands alone (Qt and
// platform/text.h only): the window backend uses it, and it is also built
// as the module "ornim-text.so" that programs without a window load when
// they draw text, where it makes an application object on the off-screen
// platform first.
#include "platform/qt/qt_offscreen_app.h"
#include "platform/text.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstdio>

namespace {

QFont MakeFont(const platform::FontDescription& d) {
    QFont font(QString::fromStdString(d.face));
    // A negative height is the characters' own height: Qt's pixel size.
    // A positive one is the whole cell, which Qt does not take directly:
    // the pixel size is scaled by the share of the cell the font gives its
    // characters.
    int pixels = d.height < 0 ? -d.height : d.height;
    if (d.height > 0) {
        font.setPixelSize(std::max(1, pixels));
        QFontMetrics m(font);
        if (m.height() > 0)
            pixels = std::max(1, pixels * pixels / m.height());
    }
    font.setPixelSize(std::clamp(pixels, 1, 4096));
    font.setWeight(d.weight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(d.italic);
    font.setUnderline(d.underline);
    font.setStrikeOut(d.strikeout);
    // Unsmoothed: the lowest output quality, whole pixels, so that a mask
    // pixel is either text or not. Smoothed: grey coverage, no colour
    // fringes (the mask has one channel).
    font.setStyleStrategy(d.smooth ? QFont::NoSubpixelAntialias
                                   : QFont::StyleStrategy(QFont::NoAntialias |
                                                          QFont::NoSubpixelAntialias));
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

class QtTextRenderer final : public platform::TextRenderer {
public:
    int LogicalDpiY() override {
        QScreen* screen = QGuiApplication::primaryScreen();
        const int dpi = screen ? int(screen->logicalDotsPerInchY() + 0.5) : 96;
        return dpi > 0 ? dpi : 96;
    }

    std::vector<std::string> FontFamilies() override {
        std::vector<std::string> names;
        for (const QString& family : QFontDatabase::families())
            if (!QFontDatabase::isPrivateFamily(family))
                names.push_back(platform::FontFamilyName(family.toStdString()));
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    }

    std::string MatchedFamily(const std::string& face) override {
        QFont font(QString::fromStdString(face));
        return platform::FontFamilyName(QFontInfo(font).family().toStdString());
    }

    bool MeasureText(const platform::FontDescription& font, const std::string& text, int& width,
                     int& height) override {
        QFontMetrics m(MakeFont(font));
        width = m.horizontalAdvance(QString::fromStdString(text));
        height = m.height();
        return true;
    }

    bool DrawTextMask(const platform::FontDescription& font, const std::string& text,
                      platform::TextAlign align, const platform::TextMask& mask) override {
        if (mask.width <= 0 || mask.height <= 0 || !mask.bits)
            return false;
        // Drawn straight into the caller's mask: one byte a pixel, rows
        // `width` bytes apart.
        QImage image(mask.bits, mask.width, mask.height, qsizetype(mask.width),
                     QImage::Format_Grayscale8);
        if (image.isNull())
            return false;
        image.fill(0);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, font.smooth);
            painter.setRenderHint(QPainter::TextAntialiasing, font.smooth);
            painter.setFont(MakeFont(font));
            painter.setPen(Qt::white);
            const int horizontal = align == platform::TextAlign::Left    ? Qt::AlignLeft
                                   : align == platform::TextAlign::Right ? Qt::AlignRight
                                                                         : Qt::AlignHCenter;
            painter.drawText(QRect(0, 0, mask.width, mask.height),
                             horizontal | Qt::AlignTop | Qt::TextWordWrap,
                             QString::fromStdString(text));
        }
        return true;
    }
};

} // namespace

extern "C" platform::TextRenderer* OrnimTextRenderer() {
    platform::qt::EnsureOffscreenApplication();
    static QtTextRenderer renderer;
    return &renderer;
}
