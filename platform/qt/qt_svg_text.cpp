// Pictures described in SVG and single lines of interface text, drawn on a
// device context at the full resolution of its surface.
#include "platform/qt/qt_backend.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

namespace platform::qt {

bool QtBackend::DrawSvg(DeviceContext id, const WindowRect& rect, const std::string& svg) {
    Dc* dc = FindDc(id);
    QImage* s = dc ? SurfaceOf(*dc) : nullptr;
    if (!s || rect.Empty() || svg.empty())
        return false;
    // The same few pictures are drawn again and again at the same sizes
    // (the toolbar repaints all its buttons often): each is parsed once and
    // rasterised once per size. Both are kept to the end of the process,
    // never destroyed after the toolkit.
    struct Parsed {
        std::unique_ptr<QSvgRenderer> renderer;
        std::map<std::tuple<int, int, qreal>, QImage> sizes;
    };
    static auto* parsed = new std::unordered_map<std::string, Parsed>;
    auto it = parsed->find(svg);
    if (it == parsed->end()) {
        if (parsed->size() >= 256)
            parsed->clear(); // not the few pictures of the interface: start again
        Parsed entry;
        entry.renderer = std::make_unique<QSvgRenderer>(QByteArray::fromStdString(svg));
        it = parsed->emplace(svg, std::move(entry)).first;
    }
    if (!it->second.renderer->isValid())
        return false;
    const QRect target = ToQRect(rect);
    const qreal ratio = s->devicePixelRatio() > 0 ? s->devicePixelRatio() : 1;
    QImage& picture = it->second.sizes[{target.width(), target.height(), ratio}];
    if (picture.isNull()) {
        picture = QImage(QSize(int(std::ceil(target.width() * ratio)), int(std::ceil(target.height() * ratio))),
                         QImage::Format_ARGB32_Premultiplied);
        if (picture.isNull())
            return false;
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter r(&picture);
        r.setRenderHint(QPainter::Antialiasing);
        it->second.renderer->render(&r, QRectF(0, 0, target.width(), target.height()));
    }
    QPainter p(s);
    p.setClipRegion(dc->clip);
    p.drawImage(target.topLeft(), picture);
    return true;
}

void QtBackend::DrawTextLine(DeviceContext id, const WindowRect& rect, const std::string& text,
                             std::uint32_t c) {
    Dc* dc = FindDc(id);
    QImage* s = dc ? SurfaceOf(*dc) : nullptr;
    if (!s || rect.Empty())
        return;
    QPainter p(s);
    p.setClipRegion(dc->clip);
    p.setFont(QApplication::font());
    p.setPen(QColor(MapColor(*dc, (c >> 16) & 255, (c >> 8) & 255, c & 255)));
    p.drawText(ToQRect(rect), Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(text));
}

bool QtBackend::TextLineExtent(const std::string& text, int& width, int& height) {
    const QFontMetrics fm(QApplication::font());
    width = fm.horizontalAdvance(QString::fromStdString(text));
    height = fm.height();
    return true;
}

} // namespace platform::qt
