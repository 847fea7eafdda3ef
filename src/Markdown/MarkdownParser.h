#pragma once

#include "Markdown/MarkdownBlock.h"
#include "Platform/Cancel.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vf {

// Turns Markdown text (LF line ends) into blocks. Line based: inline markup stays in the texts.
// Every block is paid for from a fresh budget, and content nested 16 levels deep is kept raw.
class MarkdownParser {
public:
    static constexpr int maxDepth = 16;

    // Throws MarkdownLimitExceeded past the budget or a table limit, vf::Cancelled when the
    // token is; never returns a partial result.
    static std::vector<MarkdownBlock> parse(const QString& text, const CancelToken& token = {});

    struct ListMarker {
        int indent = 0;
        bool ordered = false;
        int number = 0;          // 0 for bullets
        QChar delimiter;         // the bullet, or "." or ")"
        int contentOffset = 0;   // column where the item's content starts
        bool isEmpty = false;    // nothing but spaces after the marker
    };

private:
    // A block found at a line, or a setext underline of level 1 or 2 (block then absent).
    struct Start {
        std::optional<MarkdownBlock> block;
        int setextLevel = 0;
    };
    struct Fence {
        QString marker;
        QString info;
    };

    explicit MarkdownParser(CancelToken token) : m_token(std::move(token)) {}

    std::vector<MarkdownBlock> document(QString text);
    std::vector<MarkdownBlock> parse(const QStringList& lines, int depth);
    std::optional<Start> start(const QStringList& lines, qsizetype& index, int depth, bool inParagraph);
    MarkdownBlock quote(const QStringList& lines, qsizetype& index, int depth);
    MarkdownBlock parseList(const QStringList& lines, qsizetype& index, int depth);
    std::optional<MarkdownBlock> table(const QStringList& lines, qsizetype& index);

    static MarkdownBlock indentedCode(const QStringList& lines, qsizetype& index);
    static std::optional<Fence> fence(const QString& trimmed);
    static MarkdownBlock fencedCode(const QStringList& lines, qsizetype& index, const Fence& fence, int indent);
    static std::optional<MarkdownBlock> displayMath(const QStringList& lines, qsizetype& index);
    static std::optional<MarkdownBlock> atxHeading(const QString& trimmed);
    static bool isRule(const QString& trimmed);
    static std::optional<ListMarker> listMarker(const QString& line);
    static bool startsBlock(const QString& trimmed);
    static QStringList cells(const QString& trimmed);
    static std::optional<std::vector<Qt::AlignmentFlag>> tableAlignments(const QString& line);
    static bool isHTMLBlockStart(const QString& trimmed);
    static MarkdownBlock htmlBlock(const QStringList& lines, qsizetype& index);
    static int indentation(const QString& line);
    static bool isBlank(const QString& line);

    MarkdownBudget m_budget;
    CancelToken m_token;
};

} // namespace vf
