// Pictures described in SVG and single lines of interface text, drawn on a
// device context at the full resolution of its surface.
#include "platform/qt/qt_backend.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>
#include <unordered_map>

namespace platform::qt {

bool QtBackend::DrawSvg(DeviceContext id, const WindowRect& rect, const std::string& svg) {
    Dc* dc = FindDc(id);
    QImage* s = dc ? SurfaceOf(*dc) : nullptr;
    if (!s || rect.Empty() || svg.empty())
        return false;
    // The same few pictures are drawn again and again: each is parsed once.
    // The renderers are kept to the end of the process, never destroyed
    // after the toolkit.
    static auto* parsed = new std::unordered_map<std::string, std::unique_ptr<QSvgRenderer>>;
    auto it = parsed->find(svg);
    if (it == parsed->end()) {
        auto renderer = std::make_unique<QSvgRenderer>(QByteArray::fromStdString(svg));
        it = parsed->emplace(svg, std::move(renderer)).first;
    }
    if (!it->second->isValid())
        return false;
    QPainter p(s);
    p.setClipRegion(dc->clip);
    p.setRenderHint(QPainter::Antialiasing);
    it->second->render(&p, QRectF(ToQRect(rect)));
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
