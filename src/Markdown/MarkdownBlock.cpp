/*
 * Meters what a document may cost, builds the blocks of its tree and writes a tree out as text.
 * The budget functions take from allowances and throw when one cannot pay. The factory functions
 * fill in the fields of one kind and leave the rest at their defaults, which the memberwise
 * equality relies on. The two describe overloads call each other, through itemText for lists,
 * until they reach blocks that hold no others.
 */
#include "Markdown/MarkdownBlock.h"

#include <QCoreApplication>

namespace vf {

QString MarkdownLimitExceeded::message() const
{
    return QCoreApplication::translate("Markdown", "This document exceeds the preview limits.");
}

void MarkdownBudget::charge(qint64& allowance, qint64 amount)
{
    // Testing before subtracting keeps the allowance from going below zero: with 3 left, a charge
    // of 3 leaves 0 and the next charge of 1 throws. A negative amount would add to the allowance,
    // so callers must not pass one.
    if (allowance < amount)
        throw MarkdownLimitExceeded();
    allowance -= amount;
}

void MarkdownBudget::reserveText(const QString& text)
{
    // Separators plus one: "a\nb" costs 3 units and 2 lines, and empty text still costs one line.
    qint64 count = 1;
    for (const QChar c : text) {
        if (c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029))
            ++count;
    }
    charge(units, text.size());
    // When this throws, the units above are already taken, so the budget is left partly spent.
    charge(lines, count);
}

// Defaulted here, where both types are complete: an item holds a vector of blocks and a block a
// vector of items.
bool MarkdownListItem::operator==(const MarkdownListItem&) const = default;
bool MarkdownBlock::operator==(const MarkdownBlock&) const = default;

MarkdownBlock MarkdownBlock::heading(int level, QString text)
{
    MarkdownBlock b;
    b.kind = Kind::heading;
    b.level = level;
    b.text = std::move(text);
    return b;
}

MarkdownBlock MarkdownBlock::paragraph(QString text)
{
    // The kind needs no setting, as paragraph is the default.
    MarkdownBlock b;
    b.text = std::move(text);
    return b;
}

MarkdownBlock MarkdownBlock::code(QString language, QString text)
{
    MarkdownBlock b;
    b.kind = Kind::code;
    b.language = std::move(language);
    b.text = std::move(text);
    return b;
}

MarkdownBlock MarkdownBlock::quote(std::vector<MarkdownBlock> blocks)
{
    MarkdownBlock b;
    b.kind = Kind::quote;
    b.blocks = std::move(blocks);
    return b;
}

MarkdownBlock MarkdownBlock::list(bool ordered, int start, std::vector<MarkdownListItem> items)
{
    MarkdownBlock b;
    b.kind = Kind::list;
    b.ordered = ordered;
    b.start = start;
    b.items = std::move(items);
    return b;
}

MarkdownBlock MarkdownBlock::table(QStringList header, std::vector<Qt::AlignmentFlag> alignments,
                                   std::vector<QStringList> rows)
{
    MarkdownBlock b;
    b.kind = Kind::table;
    b.header = std::move(header);
    b.alignments = std::move(alignments);
    b.rows = std::move(rows);
    return b;
}

MarkdownBlock MarkdownBlock::html(QString text)
{
    MarkdownBlock b;
    b.kind = Kind::html;
    b.text = std::move(text);
    return b;
}

MarkdownBlock MarkdownBlock::rule()
{
    MarkdownBlock b;
    b.kind = Kind::rule;
    return b;
}

namespace {

// Escapes quotes and backslashes so that the closing quote is unambiguous, and LF so that it does
// not break the line.
QString quoted(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'"' || c == u'\\')
            out += QStringLiteral("\\") + c;
        else
            out += c;
    }
    return out + u'"';
}

QString cellsText(const QStringList& cells)
{
    QStringList parts;
    for (const QString& c : cells)
        parts << quoted(c);
    return u'[' + parts.join(u',') + u']';
}

QString alignmentText(Qt::AlignmentFlag a)
{
    // Compared as whole values, not bits: anything but exactly these two reads as left.
    if (a == Qt::AlignHCenter)
        return QStringLiteral("center");
    if (a == Qt::AlignRight)
        return QStringLiteral("right");
    return QStringLiteral("left");
}

QString itemText(const MarkdownListItem& item)
{
    QString box;
    // Tests presence first, then the value: an unticked item gives `[ ][paragraph("a")]`, an
    // ordinary one `[paragraph("a")]`.
    if (item.checked)
        box = *item.checked ? QStringLiteral("[x]") : QStringLiteral("[ ]");
    return box + describe(item.blocks);
}

} // namespace

QString describe(const MarkdownBlock& block)
{
    using K = MarkdownBlock::Kind;
    switch (block.kind) {
    case K::heading:
        // The text goes in last, so a "%1" inside it is not taken for a placeholder.
        return QStringLiteral("heading(%1,%2)").arg(block.level).arg(quoted(block.text));
    case K::paragraph:
        return QStringLiteral("paragraph(%1)").arg(quoted(block.text));
    case K::code:
        // Both strings go in with one call, so a "%2" in the language is not replaced by the text.
        return QStringLiteral("code(%1,%2)").arg(quoted(block.language), quoted(block.text));
    case K::quote:
        return QStringLiteral("quote(%1)").arg(describe(block.blocks));
    case K::list: {
        QStringList items;
        for (const MarkdownListItem& item : block.items)
            items << itemText(item);
        return QStringLiteral("list(%1,%2,%3)")
            .arg(block.ordered ? QStringLiteral("ordered") : QStringLiteral("bullet"))
            .arg(block.start)
            .arg(items.join(u','));
    }
    case K::table: {
        QStringList aligns;
        for (const Qt::AlignmentFlag a : block.alignments)
            aligns << alignmentText(a);
        QStringList rows;
        for (const QStringList& row : block.rows)
            rows << cellsText(row);
        return QStringLiteral("table(%1,[%2],[%3])")
            .arg(cellsText(block.header), aligns.join(u','), rows.join(u','));
    }
    case K::html:
        return QStringLiteral("html(%1)").arg(quoted(block.text));
    case K::rule:
        return QStringLiteral("rule");
    }
    // Reached only by a value outside the enum; without a default case, compilers can warn about
    // an unhandled kind.
    return {};
}

QString describe(const std::vector<MarkdownBlock>& blocks)
{
    QStringList parts;
    for (const MarkdownBlock& b : blocks)
        parts << describe(b);
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

} // namespace vf
