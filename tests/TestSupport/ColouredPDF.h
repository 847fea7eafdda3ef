#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>

namespace vf::test {

// A PDF whose first page is filled with `colour`, a page for each of `texts` (at least one),
// each text written large on its page.
inline QByteArray colouredPDF(const QColor& colour, const QStringList& texts = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.fillRect(QRect(QPoint(0, 0), painter.viewport().size()), colour);
    QFont font = painter.font();
    font.setPointSize(40);
    painter.setFont(font);
    for (qsizetype page = 0; page < texts.size(); ++page) {
        if (page > 0)
            writer.newPage();
        painter.drawText(QPoint(60, 120), texts[page]);
    }
    painter.end();
    return bytes;
}

} // namespace vf::test
