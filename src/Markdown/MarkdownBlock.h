#pragma once

#include "Platform/Error.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace vf {

// Thrown when a document needs more than a budget or a fixed limit allows; the preview then
// shows the source text. Says nothing about which allowance ran out.
class MarkdownLimitExceeded final : public Error {
public:
    QString message() const override;
};

// What the parser or the renderer may still produce. Each owns one, started at these values,
// so the cost of any file is bounded before any of it is shown.
struct MarkdownBudget {
    qint64 nodes = 4096;      // blocks and list items
    qint64 tables = 128;
    qint64 cells = 4096;
    qint64 runs = 16384;      // styled runs and highlighting tokens
    qint64 units = 1048576;   // UTF-16 code units
    qint64 lines = 8192;

    // Takes `amount` from one allowance; throws MarkdownLimitExceeded and takes nothing when
    // it cannot pay.
    static void charge(qint64& allowance, qint64 amount = 1);
    // Units first, then lines (LF, U+2028 and U+2029 separate lines; CR does not).
    void reserveText(const QString& text);

    bool operator==(const MarkdownBudget&) const = default;
};

struct MarkdownBlock;

struct MarkdownListItem {
    // Absent for an ordinary item; false for an empty task box, true for a ticked one.
    std::optional<bool> checked;
    std::vector<MarkdownBlock> blocks;

    bool operator==(const MarkdownListItem&) const;
};

// One block of a document, nested by value. Only the fields of its kind are meaningful; the
// others keep their defaults, so equal blocks compare equal.
struct MarkdownBlock {
    enum class Kind { heading, paragraph, code, quote, list, table, html, rule };

    Kind kind = Kind::paragraph;
    int level = 0;          // heading: 1 to 6
    QString text;           // heading, paragraph, code, html; inline markup kept
    QString language;       // code: the whole info string, "" for indented, "math", "yaml"
    std::vector<MarkdownBlock> blocks;   // quote
    bool ordered = false;                // list
    int start = 0;                       // list: the first number; 0 for bullets
    std::vector<MarkdownListItem> items; // list
    QStringList header;                  // table
    std::vector<Qt::AlignmentFlag> alignments; // table: AlignLeft, AlignHCenter or AlignRight
    std::vector<QStringList> rows;       // table: each as long as the header

    static MarkdownBlock heading(int level, QString text);
    static MarkdownBlock paragraph(QString text);
    static MarkdownBlock code(QString language, QString text);
    static MarkdownBlock quote(std::vector<MarkdownBlock> blocks);
    static MarkdownBlock list(bool ordered, int start, std::vector<MarkdownListItem> items);
    static MarkdownBlock table(QStringList header, std::vector<Qt::AlignmentFlag> alignments,
                               std::vector<QStringList> rows);
    static MarkdownBlock html(QString text);
    static MarkdownBlock rule();

    bool operator==(const MarkdownBlock&) const;
};

// A one-line description for test failures and logs, e.g. `heading(1,"T")`.
QString describe(const MarkdownBlock& block);
QString describe(const std::vector<MarkdownBlock>& blocks);

} // namespace vf
