/*
 * Maps colour roles to colours of a palette, writes them into text formats together with the role,
 * and later repaints a document from those recorded roles. The set functions are the writing half:
 * they store the property that roleOf reads back. The recolor function is the repainting half,
 * going over task box pictures, character runs, frames with their table cells, and finally
 * highlighted code. Both halves take their colours from the same color function, so a repainted
 * document matches one newly made under that palette.
 */
#include "Markdown/MarkdownColors.h"

#include "Previews/CodeTheme.h"

#include <QPainter>
#include <QPalette>
#include <QPolygonF>
#include <QUrl>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cstdlib>
#include <vector>

namespace vf::MarkdownColors {

namespace {

// Replaces the alpha instead of scaling it: a half-transparent colour given 0.15 ends at 0.15.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

std::optional<Role> roleOf(const QTextFormat& format)
{
    if (!format.hasProperty(MarkdownAttributes::colorRole))
        return std::nullopt;
    const int role = format.intProperty(MarkdownAttributes::colorRole);
    // Checked before the cast, so a stray number gives no role. The range relies on label being
    // the first enumerator and tableHeader the last; a role added outside them would be ignored
    // here.
    if (role < int(Role::label) || role > int(Role::tableHeader))
        return std::nullopt;
    return Role(role);
}

// Character runs whose recorded colours differ from the palette's, collected before any change:
// changing formats re-splits the fragments being walked.
void recolorRuns(QTextDocument& document, const QPalette& palette)
{
    // Positions stay valid while the runs are applied, since changing formats does not move text.
    // The change holds only the properties that differ, so merging it keeps the font, the role and
    // the rest.
    struct Run {
        int position;
        int length;
        QTextCharFormat change;
    };
    const QColor inlineCode = color(Role::inlineCode, palette);
    std::vector<Run> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            QTextCharFormat change;
            if (const std::optional<Role> role = roleOf(format);
                role && format.foreground().color() != color(*role, palette))
                change.setForeground(color(*role, palette));
            // Independent of the role, which speaks for the foreground: one run can need both
            // changes.
            if (format.boolProperty(MarkdownAttributes::inlineCode) && format.background().color() != inlineCode)
                change.setBackground(inlineCode);
            if (!change.properties().isEmpty())
                runs.push_back({fragment.position(), fragment.length(), change});
        }
    }
    QTextCursor cursor(&document);
    // Groups the merges into one edit, so the document is not updated after each run.
    cursor.beginEditBlock();
    for (const Run& run : runs) {
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(run.change);
    }
    cursor.endEditBlock();
}

void recolorCells(QTextTable& table, const QPalette& palette)
{
    for (int row = 0; row < table.rows(); ++row) {
        for (int column = 0; column < table.columns(); ++column) {
            QTextTableCell cell = table.cellAt(row, column);
            // A merged cell is returned for every position it covers; only its top left one is
            // handled. For a cell spanning columns 0 and 1, the visit at column 1 gets column 0
            // back and skips it.
            if (!cell.isValid() || cell.row() != row || cell.column() != column)
                continue;
            QTextTableCellFormat format = cell.format().toTableCellFormat();
            // A cell without a role passes none: its border is renewed and its background left
            // alone.
            setCell(format, roleOf(format), palette);
            cell.setFormat(format);
        }
    }
}

// Visits the descendants of the frame, not the frame itself. Tables go cell by cell, other frames
// change only when they carry a role, and the recursion reaches frames nested in either.
void recolorFrames(QTextFrame& frame, const QPalette& palette)
{
    for (QTextFrame* child : frame.childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child)) {
            recolorCells(*table, palette);
        } else if (QTextFrameFormat format = child->frameFormat(); roleOf(format)) {
            setBorder(format, *roleOf(format), palette);
            child->setFrameFormat(format);
        }
        recolorFrames(*child, palette);
    }
}

} // namespace

Appearance appearance(const QPalette& palette)
{
    const int window = palette.color(QPalette::Window).lightness();
    const int text = palette.color(QPalette::WindowText).lightness();
    // Lightness runs from 0 to 255, so only pure black against pure white differs by 255; text of
    // #010101 on white gives 254 and is not high contrast.
    return {CodeTheme::appearance(palette) == CodeTheme::Appearance::dark, std::abs(window - text) == 255};
}

double fillAlpha(Role role, Appearance appearance)
{
    switch (role) {
    case Role::inlineCode:
        // High contrast is tested first, so a dark high contrast palette gets 0.22, not 0.10.
        return appearance.highContrast ? 0.22 : appearance.dark ? 0.10 : 0.06;
    case Role::codeBlock:
    case Role::tableHeader:
        return appearance.highContrast ? 0.15 : appearance.dark ? 0.06 : 0.04;
    default:
        return 0;
    }
}

QColor color(Role role, const QPalette& palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    switch (role) {
    case Role::label:
        return text;
    case Role::secondary:
        return withAlpha(text, 0.55);
    case Role::tertiary:
        return withAlpha(text, 0.26);
    case Role::separator:
        return withAlpha(text, 0.15);
    case Role::accent:
        return palette.color(QPalette::Highlight);
    case Role::inlineCode:
    case Role::codeBlock:
    case Role::tableHeader: {
        const Appearance look = appearance(palette);
        // Fills start from pure white or black, not from the text colour, so a tinted text does
        // not tint them.
        return withAlpha(look.dark ? QColor(Qt::white) : QColor(Qt::black), fillAlpha(role, look));
    }
    }
    // Only for a value outside the enum; every role returns above.
    return text;
}

void setForeground(QTextCharFormat& format, Role role, const QPalette& palette)
{
    format.setForeground(color(role, palette));
    // Without this property recolorRuns would pass the run by and leave it in the old palette's
    // colour.
    format.setProperty(MarkdownAttributes::colorRole, int(role));
}

void setInlineCode(QTextCharFormat& format, const QPalette& palette)
{
    format.setBackground(color(Role::inlineCode, palette));
    // A flag instead of a role, because the role of a character format belongs to its foreground;
    // the two setters can therefore be used on one format in either order.
    format.setProperty(MarkdownAttributes::inlineCode, true);
}

void setBorder(QTextFrameFormat& format, Role role, const QPalette& palette)
{
    format.setBorderBrush(color(role, palette));
    format.setProperty(MarkdownAttributes::colorRole, int(role));
}

void setCell(QTextTableCellFormat& format, std::optional<Role> background, const QPalette& palette)
{
    format.setBorderBrush(color(Role::separator, palette));
    // The role recorded on a cell is that of its background. The border needs none, being the
    // separator colour in every call.
    if (background) {
        format.setBackground(color(*background, palette));
        format.setProperty(MarkdownAttributes::colorRole, int(*background));
    }
}

// These names are also the keys that recolor looks up, so a picture stored under another name
// would not be repainted.
QString taskBoxName(bool checked)
{
    return checked ? QStringLiteral("vellfiles-markdown:task-done") : QStringLiteral("vellfiles-markdown:task-open");
}

QImage taskBox(bool checked, const QPalette& palette)
{
    constexpr qreal scale = 2;
    QImage image(QSize(int(taskBoxSide * scale), int(taskBoxSide * scale)), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so the drawing below uses coordinates from 0 to 13 on 26 by 26
    // pixels.
    image.setDevicePixelRatio(scale);
    // A new QImage has uninitialised pixels, which would show around the box.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, 1, taskBoxSide - 2, taskBoxSide - 2);
    if (checked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color(Role::accent, palette));
        painter.drawRoundedRect(box, 2.5, 2.5);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({{3.5, 6.8}, {5.6, 9}, {9.6, 4.2}}));
    } else {
        painter.setPen(QPen(color(Role::secondary, palette), 1));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen's width: the line is centred on 1.5 and 11.5 and so covers 1 to
        // 12, the same extent as the filled box.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    }
    return image;
}

void recolor(QTextDocument& document, const QPalette& palette)
{
    for (const bool checked : {true, false}) {
        const QUrl name(taskBoxName(checked));
        // Replaces only pictures the document already holds; keeping the name lets the images in
        // the text find the new one.
        if (document.resource(QTextDocument::ImageResource, name).isValid())
            document.addResource(QTextDocument::ImageResource, name, taskBox(checked, palette));
    }
    recolorRuns(document, palette);
    if (QTextFrame* root = document.rootFrame())
        recolorFrames(*root, palette);
    CodeTheme::recolor(document, CodeTheme::appearance(palette));
}

} // namespace vf::MarkdownColors
