/*
 * Turns Markdown text into a tree of blocks, line by line, leaving inline markup inside
 * paragraphs, headings and cells untouched. document() expands tabs, takes a leading YAML section
 * off and hands the lines to parse(), which gathers paragraph lines until start() recognises
 * another block. Helpers that consume lines move the shared `index` past them and leave it alone
 * when they return none; parse() depends on that both to advance and to fall back to paragraph
 * text. Quotes and list items strip their markers and go through parse() again one level deeper,
 * with the same budget and cancel token.
 */
#include "Markdown/MarkdownParser.h"

namespace vf {

namespace {

// Tab and the Unicode space separators, as the block rules trim them.
bool isWhite(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Unlike QString::trimmed(), this leaves line-breaking and other control characters in place,
// since isWhite() accepts just the tab and space separators.
QString trim(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isWhite(s[begin]))
        ++begin;
    while (end > begin && isWhite(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

// Stricter than isBlank(): a line holding just a no-break space is blank there but not here. An
// empty line passes.
bool spaceOnly(const QString& line)
{
    for (const QChar c : line) {
        if (c != u' ')
            return false;
    }
    return true;
}

// True for an empty string, so callers that go on to read the first character must know the string
// has one.
bool allOf(const QString& s, QChar c)
{
    for (const QChar x : s) {
        if (x != c)
            return false;
    }
    return true;
}

bool isASCIILetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isASCIIDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Half-open range: the line at `to` is left out, and `from == to` gives an empty string.
QString joined(const QStringList& lines, qsizetype from, qsizetype to)
{
    return lines.mid(from, to - from).join(u'\n');
}

// The first line at or after `from` that is not space-only, or the line count.
qsizetype nextFilled(const QStringList& lines, qsizetype from)
{
    while (from < lines.size() && spaceOnly(lines[from]))
        ++from;
    return from;
}

} // namespace

std::vector<MarkdownBlock> MarkdownParser::parse(const QString& text, const CancelToken& token)
{
    // A parser per call keeps the budget and the token tied to one document.
    MarkdownParser parser(token);
    return parser.document(text);
}

std::vector<MarkdownBlock> MarkdownParser::document(QString text)
{
    m_token.throwIfCancelled();
    // Must come before the split and any measuring: indentation() and the mid() calls count spaces
    // as columns. Each tab becomes four spaces wherever it stands, not a jump to the next tab
    // stop.
    text.replace(u'\t', QStringLiteral("    "));
    QStringList lines = text.split(u'\n');
    std::vector<MarkdownBlock> result;
    // split() yields at least one element even for empty text, so first() is valid here.
    if (lines.first() == QStringLiteral("---")) {
        const qsizetype last = std::min<qsizetype>(100, lines.size() - 1);
        for (qsizetype k = 1; k <= last; ++k) {
            if (lines[k] == QStringLiteral("---") || lines[k] == QStringLiteral("...")) {
                MarkdownBudget::charge(m_budget.nodes);
                result.push_back(MarkdownBlock::code(QStringLiteral("yaml"), joined(lines, 1, k)));
                lines = lines.mid(k + 1);
                break;
            }
        }
    }
    for (MarkdownBlock& block : parse(lines, 0))
        result.push_back(std::move(block));
    return result;
}

std::vector<MarkdownBlock> MarkdownParser::parse(const QStringList& lines, int depth)
{
    std::vector<MarkdownBlock> blocks;
    // Bounds the recursion through quote() and parseList(): at the limit the remaining lines are
    // kept verbatim as one code block instead of being parsed.
    if (depth >= maxDepth) {
        if (lines.isEmpty())
            return blocks;
        MarkdownBudget::charge(m_budget.nodes);
        blocks.push_back(MarkdownBlock::code(QString(), lines.join(u'\n')));
        return blocks;
    }
    QStringList paragraph;
    // Closes the open paragraph, if there is one. It has to run before another block is appended,
    // or the paragraph would land after it.
    const auto flush = [&] {
        if (paragraph.isEmpty())
            return;
        MarkdownBudget::charge(m_budget.nodes);
        blocks.push_back(MarkdownBlock::paragraph(paragraph.join(u'\n')));
        paragraph.clear();
    };
    qsizetype index = 0;
    while (index < lines.size()) {
        m_token.throwIfCancelled();
        const QString& line = lines[index];
        if (isBlank(line)) {
            flush();
            ++index;
            continue;
        }
        // Whether a paragraph is open changes what may start here: indented code and HTML cannot
        // interrupt one, and a setext underline needs one.
        std::optional<Start> found = start(lines, index, depth, !paragraph.isEmpty());
        if (!found) {
            QString text = trim(line);
            // Two trailing spaces mark a hard line break, so they are put back after trimming; "a
            // " is stored as "a  ".
            if (line.endsWith(QStringLiteral("  ")))
                text += QStringLiteral("  ");
            paragraph.append(text);
            ++index;
        } else if (!found->block) {
            // No block but a level means a setext underline: the gathered paragraph itself becomes
            // the heading, so it is cleared rather than flushed.
            MarkdownBudget::charge(m_budget.nodes);
            blocks.push_back(MarkdownBlock::heading(found->setextLevel, paragraph.join(u'\n')));
            paragraph.clear();
        } else {
            flush();
            MarkdownBudget::charge(m_budget.nodes);
            blocks.push_back(std::move(*found->block));
        }
    }
    flush();
    return blocks;
}

// The order of the tests decides ambiguous lines. "---" under a paragraph is a heading before it
// can be a rule, and "* * *" is a rule before it can be a list item. The line must not be blank,
// which parse() has checked.
std::optional<MarkdownParser::Start> MarkdownParser::start(const QStringList& lines, qsizetype& index, int depth,
                                                           bool inParagraph)
{
    const QString& line = lines[index];
    const int indent = indentation(line);
    const QString trimmed = trim(line);
    const auto block = [](MarkdownBlock b) { return Start{std::move(b), 0}; };
    // Within a paragraph a deeply indented line is not code; it falls through to the other tests
    // and usually continues the text.
    if (indent > 3 && !inParagraph)
        return block(indentedCode(lines, index));
    if (const std::optional<Fence> opening = fence(trimmed))
        return block(fencedCode(lines, index, *opening, indent));
    if (std::optional<MarkdownBlock> math = displayMath(lines, index))
        return block(std::move(*math));
    if (std::optional<MarkdownBlock> heading = atxHeading(trimmed)) {
        ++index;
        return block(std::move(*heading));
    }
    if (inParagraph && (allOf(trimmed, u'=') || allOf(trimmed, u'-'))) {
        ++index;
        // `trimmed` is not empty here, so reading its first character is valid: "===" gives level
        // 1, "---" level 2.
        return Start{std::nullopt, trimmed[0] == u'=' ? 1 : 2};
    }
    if (isRule(trimmed)) {
        ++index;
        return block(MarkdownBlock::rule());
    }
    if (trimmed.startsWith(u'>'))
        return block(quote(lines, index, depth));
    if (const std::optional<ListMarker> marker = listMarker(line)) {
        // Inside a paragraph only a marker with content, and an ordered one only from 1, interrupts.
        if (!inParagraph || (!marker->isEmpty && (!marker->ordered || marker->number == 1)))
            return block(parseList(lines, index, depth));
    }
    if (trimmed.contains(u'|')) {
        if (std::optional<MarkdownBlock> found = table(lines, index))
            return block(std::move(*found));
    }
    if (!inParagraph && isHTMLBlockStart(trimmed))
        return block(htmlBlock(lines, index));
    return std::nullopt;
}

// Collects the quoted lines without their ">" and at most one following space, then parses them
// one level deeper. The caller has seen ">" on the first line, so `inner` has an entry before
// last() is read.
MarkdownBlock MarkdownParser::quote(const QStringList& lines, qsizetype& index, int depth)
{
    QStringList inner;
    while (index < lines.size()) {
        const QString& line = lines[index];
        const QString trimmed = trim(line);
        if (trimmed.startsWith(u'>')) {
            QString rest = trimmed.mid(1);
            if (rest.startsWith(u' '))
                rest.remove(0, 1);
            inner.append(rest);
        } else if (isBlank(line)) {
            // A line without ">" still continues the quoted paragraph, unless it opens one of
            // these blocks or follows an empty quoted line.
            break;
        } else if (fence(trimmed) || atxHeading(trimmed) || isRule(trimmed) || trimmed.startsWith(QStringLiteral("$$"))
                   || inner.last().isEmpty()) {
            break;
        } else {
            inner.append(trimmed);
        }
        ++index;
    }
    return MarkdownBlock::quote(parse(inner, depth + 1));
}

// Each pass of the outer loop gathers one item's lines, cut at its content column, and parses them
// as a document of their own. The first line must carry a marker that is not a rule, as start()
// ensures, so at least one item is read.
MarkdownBlock MarkdownParser::parseList(const QStringList& lines, qsizetype& index, int depth)
{
    const ListMarker first = *listMarker(lines[index]);
    // An item belongs to this list only with the same kind and delimiter as the first: "*" after
    // "-", or "2)" after "1.", ends the list, as does a rule such as "* * *".
    const auto beginsItem = [&](const QString& line) -> std::optional<ListMarker> {
        std::optional<ListMarker> m = listMarker(line);
        if (!m || m->ordered != first.ordered || m->delimiter != first.delimiter || m->indent >= first.contentOffset
            || isRule(trim(line)))
            return std::nullopt;
        return m;
    };
    std::vector<MarkdownListItem> items;
    // Shared by the blank lines of one run, so a long run is scanned once.
    qsizetype filled = -1;
    while (index < lines.size()) {
        const std::optional<ListMarker> marker = beginsItem(lines[index]);
        if (!marker)
            break;
        m_token.throwIfCancelled();
        MarkdownBudget::charge(m_budget.nodes);
        // The column is taken per item, so "9. a" needs three spaces for its continuation lines
        // and "10. a" needs four.
        const int column = marker->contentOffset;
        QStringList content{lines[index].mid(column)};
        ++index;
        while (index < lines.size()) {
            const QString& line = lines[index];
            if (spaceOnly(line)) {
                if (filled < index)
                    filled = nextFilled(lines, index);
                // Blank lines stay in the item only if the next filled line is indented to its
                // column. Otherwise `index` stays on the blank line and the check after the item
                // decides whether the list goes on.
                if (filled == lines.size() || indentation(lines[filled]) < column)
                    break;
                content.append(QString());
            } else if (indentation(line) >= column) {
                // A less indented line may still continue the item's paragraph. The empty-line
                // test stops a bare "-" from absorbing the unindented text below it.
                content.append(line.mid(column));
            } else if (listMarker(line) || startsBlock(trim(line)) || content.last().isEmpty()) {
                break;
            } else {
                content.append(trim(line));
            }
            ++index;
        }
        MarkdownListItem item;
        QString& head = content.first();
        // The box is recognised only at the very start of the item and with a space after it. It
        // is removed before parsing so it does not show up in the text.
        if (head.startsWith(QStringLiteral("[ ] ")) || head.left(4).compare(QStringLiteral("[x] "), Qt::CaseInsensitive) == 0) {
            item.checked = head[1] != u' ';
            head.remove(0, 4);
        }
        item.blocks = parse(content, depth + 1);
        items.push_back(std::move(item));
        if (index < lines.size() && spaceOnly(lines[index])) {
            if (filled < index)
                filled = nextFilled(lines, index);
            if (filled == lines.size() || !beginsItem(lines[filled]))
                break;
            // Skips the blank run between two items; on the break above, parse() passes over those
            // lines instead.
            index = filled;
        }
    }
    // The list takes its start number from the first item; the numbers of later items are not
    // used.
    return MarkdownBlock::list(first.ordered, first.ordered ? first.number : 0, std::move(items));
}

// Needs a header line and an alignment line with equal cell counts; until both match, `index` is
// untouched and the line can still be paragraph text.
std::optional<MarkdownBlock> MarkdownParser::table(const QStringList& lines, qsizetype& index)
{
    if (index + 1 >= lines.size())
        return std::nullopt;
    std::optional<std::vector<Qt::AlignmentFlag>> alignments = tableAlignments(lines[index + 1]);
    if (!alignments)
        return std::nullopt;
    const QStringList header = cells(trim(lines[index]));
    if (header.size() != qsizetype(alignments->size()))
        return std::nullopt;
    MarkdownBudget::charge(m_budget.tables);
    MarkdownBudget::charge(m_budget.cells, header.size());
    index += 2;
    std::vector<QStringList> rows;
    while (index < lines.size() && !spaceOnly(lines[index]) && lines[index].contains(u'|')) {
        // Up to 200 body rows are accepted; one more aborts the whole parse rather than cutting
        // the table short.
        if (rows.size() == 200)
            throw MarkdownLimitExceeded();
        MarkdownBudget::charge(m_budget.cells, header.size());
        QStringList row = cells(trim(lines[index]));
        // Every row gets the header's width: short rows are padded with empty cells, and surplus
        // cells are dropped.
        row.resize(header.size());
        rows.push_back(std::move(row));
        ++index;
    }
    return MarkdownBlock::table(header, std::move(*alignments), std::move(rows));
}

MarkdownBlock MarkdownParser::indentedCode(const QStringList& lines, qsizetype& index)
{
    QStringList content;
    // Blank lines inside the code are kept, and mid(4) of a shorter one is simply empty. Empty
    // lines at the end are removed below.
    while (index < lines.size() && (indentation(lines[index]) > 3 || spaceOnly(lines[index]))) {
        content.append(lines[index].mid(4));
        ++index;
    }
    while (!content.isEmpty() && content.last().isEmpty())
        content.removeLast();
    return MarkdownBlock::code(QString(), content.join(u'\n'));
}

std::optional<MarkdownParser::Fence> MarkdownParser::fence(const QString& trimmed)
{
    QChar mark;
    if (trimmed.startsWith(QStringLiteral("```")))
        mark = u'`';
    else if (trimmed.startsWith(QStringLiteral("~~~")))
        mark = u'~';
    else
        return std::nullopt;
    qsizetype length = 0;
    while (length < trimmed.size() && trimmed[length] == mark)
        ++length;
    // The marker keeps the full opening run, because the closing run must be at least that long.
    Fence found{trimmed.left(length), trim(trimmed.mid(length))};
    // Backticks after the opening run mean inline code on one line, such as "```a```", not a
    // fence. Tilde fences have no such restriction.
    if (mark == u'`' && found.info.contains(u'`'))
        return std::nullopt;
    return found;
}

MarkdownBlock MarkdownParser::fencedCode(const QStringList& lines, qsizetype& index, const Fence& fence, int indent)
{
    ++index;
    QStringList content;
    while (index < lines.size()) {
        const QString& line = lines[index];
        ++index;
        const QString trimmed = trim(line);
        // A closing line holds nothing but the fence character, at least as many as the opener:
        // "~~~" does not close "~~~~". Without a closing line the block runs to the end of
        // `lines`.
        if (trimmed.startsWith(fence.marker) && allOf(trimmed, fence.marker[0]))
            break;
        // Removes no more indentation than the opener had: with an opener at 2, a line indented by
        // 1 loses 1 and a line indented by 4 keeps 2.
        content.append(line.mid(std::min(indentation(line), indent)));
    }
    return MarkdownBlock::code(fence.info, content.join(u'\n'));
}

std::optional<MarkdownBlock> MarkdownParser::displayMath(const QStringList& lines, qsizetype& index)
{
    const QString trimmed = trim(lines[index]);
    if (!trimmed.startsWith(QStringLiteral("$$")))
        return std::nullopt;
    // "$$x$$" has five characters and yields "x". The size test keeps "$$$$" from becoming an
    // empty formula.
    if (trimmed.size() > 4 && trimmed.endsWith(QStringLiteral("$$"))) {
        ++index;
        return MarkdownBlock::code(QStringLiteral("math"), trimmed.mid(2, trimmed.size() - 4));
    }
    if (trimmed != QStringLiteral("$$"))
        return std::nullopt;
    // Looks ahead for a line that is just "$$". If there is none, `index` has not moved and the
    // opening line is treated as text.
    for (qsizetype k = index + 1; k < lines.size(); ++k) {
        if (trim(lines[k]) == QStringLiteral("$$")) {
            MarkdownBlock math = MarkdownBlock::code(QStringLiteral("math"), joined(lines, index + 1, k));
            index = k + 1;
            return math;
        }
    }
    return std::nullopt;
}

// "## Title ##" gives level 2 and "Title"; "#tag" and seven or more signs give none.
std::optional<MarkdownBlock> MarkdownParser::atxHeading(const QString& trimmed)
{
    int level = 0;
    while (level < trimmed.size() && trimmed[level] == u'#')
        ++level;
    if (level < 1 || level > 6)
        return std::nullopt;
    const QString rest = trimmed.mid(level);
    if (!rest.isEmpty() && rest[0] != u' ')
        return std::nullopt;
    QString text = trim(rest);
    qsizetype run = 0;
    while (run < text.size() && text[text.size() - 1 - run] == u'#')
        ++run;
    // A closing run counts only when set off by white space; "C#" keeps its sign.
    if (run > 0 && run < text.size() && isWhite(text[text.size() - 1 - run]))
        text = trim(text.left(text.size() - run));
    // Content made only of signs is a closing run with no title, so "## ##" is an empty heading.
    // The test above skips this case because nothing precedes the run.
    if (allOf(text, u'#'))
        text.clear();
    return MarkdownBlock::heading(level, text);
}

// Spaces between the marks are ignored, so "- - -" counts as three. Mixed marks or fewer than
// three do not make a rule.
bool MarkdownParser::isRule(const QString& trimmed)
{
    if (trimmed.isEmpty() || (trimmed[0] != u'-' && trimmed[0] != u'*' && trimmed[0] != u'_'))
        return false;
    QString compact = trimmed;
    compact.remove(u' ');
    return compact.size() >= 3 && allOf(compact, trimmed[0]);
}

// Measures a marker and the column where its content begins. More than three spaces of indentation
// rule a marker out.
std::optional<MarkdownParser::ListMarker> MarkdownParser::listMarker(const QString& line)
{
    ListMarker marker;
    marker.indent = indentation(line);
    if (marker.indent > 3 || marker.indent >= line.size())
        return std::nullopt;
    const qsizetype at = marker.indent;
    int length = 0;
    const QChar c = line[at];
    if (c == u'-' || c == u'*' || c == u'+') {
        marker.delimiter = c;
        length = 1;
    } else {
        qsizetype digits = 0;
        // Reading stops at the tenth digit, which is enough to reject the number; nine digits
        // always fit an int.
        while (at + digits < line.size() && digits < 10 && isASCIIDigit(line[at + digits]))
            ++digits;
        if (digits < 1 || digits > 9 || at + digits >= line.size())
            return std::nullopt;
        const QChar delimiter = line[at + digits];
        if (delimiter != u'.' && delimiter != u')')
            return std::nullopt;
        marker.ordered = true;
        marker.number = line.mid(at, digits).toInt();
        marker.delimiter = delimiter;
        length = int(digits) + 1;
    }
    const qsizetype after = at + length;
    if (after == line.size()) {
        marker.isEmpty = true;
        // With nothing after the marker the content column is one past it, as if a single space
        // followed: 2 for "-".
        marker.contentOffset = marker.indent + length + 1;
        return marker;
    }
    if (line[after] != u' ')
        return std::nullopt;
    int spaces = 0;
    while (after + spaces < line.size() && line[after + spaces] == u' ')
        ++spaces;
    // Five or more spaces: the extra ones belong to the content, where they can open code.
    marker.contentOffset = marker.indent + length + (spaces <= 4 ? spaces : 1);
    marker.isEmpty = after + spaces == line.size();
    return marker;
}

// Blocks that end the lazy continuation of a list item. parseList() tests for list markers itself,
// while a table or HTML line does not count and is joined to the text.
bool MarkdownParser::startsBlock(const QString& trimmed)
{
    return fence(trimmed) || atxHeading(trimmed) || isRule(trimmed) || trimmed.startsWith(u'>')
        || trimmed.startsWith(QStringLiteral("$$"));
}

// Splits a row at its pipes and trims the cells. The outer pipes are optional: "| a | b |" and "a
// | b" both give two cells.
QStringList MarkdownParser::cells(const QString& trimmed)
{
    QString text = trimmed;
    if (text.startsWith(u'|'))
        text.remove(0, 1);
    // A final pipe after a backslash is cell content, so it stays for the loop to unescape.
    if (text.endsWith(u'|') && !(text.size() >= 2 && text[text.size() - 2] == u'\\'))
        text.chop(1);
    QStringList result;
    QString cell;
    const auto finish = [&] {
        // A twenty-first cell aborts the parse. This also covers cells beyond the header's width,
        // since it runs before table() trims the row.
        if (result.size() == 20)
            throw MarkdownLimitExceeded();
        result.append(trim(cell));
        cell.clear();
    };
    bool inCode = false;
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar c = text[k];
        if (c == u'\\') {
            if (k + 1 < text.size()) {
                const QChar next = text[++k];
                // Only "\|" loses its backslash. Other pairs are copied whole for inline parsing,
                // and taking both characters at once keeps an escaped backtick from toggling
                // `inCode`.
                if (next != u'|')
                    cell += c;
                cell += next;
            }
        } else if (c == u'|' && !inCode) {
            finish();
        } else {
            if (c == u'`')
                inCode = !inCode;
            cell += c;
        }
    }
    // The last cell has no pipe after it, so it is added here; even an empty row yields one empty
    // cell.
    finish();
    return result;
}

std::optional<std::vector<Qt::AlignmentFlag>> MarkdownParser::tableAlignments(const QString& line)
{
    const QString trimmed = trim(line);
    if (!trimmed.contains(u'-'))
        return std::nullopt;
    // Checking the characters first turns ordinary text away before it is split, so a long line of
    // prose with many pipes cannot reach the cell limit here.
    for (const QChar c : trimmed) {
        if (c != u'|' && c != u':' && c != u'-' && c != u' ')
            return std::nullopt;
    }
    std::vector<Qt::AlignmentFlag> alignments;
    for (const QString& cell : cells(trimmed)) {
        if (cell.isEmpty() || !cell.contains(u'-'))
            return std::nullopt;
        // ":-:" is centred and "-:" right-aligned; "-" and ":-" are both left-aligned.
        if (cell.endsWith(u':'))
            alignments.push_back(cell.startsWith(u':') ? Qt::AlignHCenter : Qt::AlignRight);
        else
            alignments.push_back(Qt::AlignLeft);
    }
    return alignments;
}

bool MarkdownParser::isHTMLBlockStart(const QString& trimmed)
{
    // ^<(\/?[A-Za-z][A-Za-z0-9-]*[\s>\/]|\/?[A-Za-z][A-Za-z0-9-]*$|!--), written out.
    if (!trimmed.startsWith(u'<'))
        return false;
    if (trimmed.mid(1, 3) == QStringLiteral("!--"))
        return true;
    qsizetype at = 1;
    if (at < trimmed.size() && trimmed[at] == u'/')
        ++at;
    if (at >= trimmed.size() || !isASCIILetter(trimmed[at]))
        return false;
    ++at;
    while (at < trimmed.size() && (isASCIILetter(trimmed[at]) || isASCIIDigit(trimmed[at]) || trimmed[at] == u'-'))
        ++at;
    // A tag name may end the line, its attributes following on the next. Any other character after
    // the name must be one of those below, so "<mailto:a>" stays in the paragraph as an autolink.
    if (at == trimmed.size())
        return true;
    const QChar c = trimmed[at];
    return c.isSpace() || c == u'>' || c == u'/';
}

MarkdownBlock MarkdownParser::htmlBlock(const QStringList& lines, qsizetype& index)
{
    const qsizetype from = index;
    // The block runs to the next space-only line, whether or not its tags are closed, and its
    // lines are kept as written.
    while (index < lines.size() && !spaceOnly(lines[index]))
        ++index;
    return MarkdownBlock::html(joined(lines, from, index));
}

int MarkdownParser::indentation(const QString& line)
{
    int count = 0;
    while (count < line.size() && line[count] == u' ')
        ++count;
    return count;
}

bool MarkdownParser::isBlank(const QString& line)
{
    return trim(line).isEmpty();
}

} // namespace vf
