#pragma once

#include "Markdown/MarkdownAttributes.h"
#include "Platform/Cancel.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <functional>
#include <vector>

class QTextCursor;

namespace vf {

class MarkdownImages;
struct MarkdownBudget;

// One styled piece of rendered inline text, ready for a cursor.
struct MarkdownStyledRun {
    QString text;
    QTextCharFormat format;
    // Set when the run is a picture: its format is then a QTextImageFormat naming the resource
    // the picture is added as.
    QImage picture;
};

// The running text of a document (paragraphs, headings, list items, table cells): its inline
// Markdown parsed by InlineMarkdown and every run rebuilt with the preview's own fonts and colour
// roles. One per render, sharing the render's budget and pictures; on the loading thread.
class MarkdownInlineText {
public:
    // A longer text is refused outright.
    static constexpr qsizetype unitLimit = 32768;
    // Formulas per document, fenced and inline together.
    static constexpr int equationLimit = 64;

    MarkdownInlineText(MarkdownBudget& budget, MarkdownImages& images, CancelToken cancel = {});

    // Formulas set aside so far; the renderer adds its fenced ones.
    int equations = 0;
    // Formulas found past the allowance, left as their source.
    int equationsLeft = 0;
    // The colour a role has now (foregrounds, and the inline-code background). Without it runs
    // carry only their role (MarkdownAttributes::colorRole) and flag, for the recolouring pass.
    std::function<QColor(MarkdownColorRole)> colors;

    // The runs of `text` at `size` points and `weight` in the `color` role: strong emphasis bold,
    // emphasis italic, code spans monospaced at size × 0.88 (rounded) with the inline-code flag
    // and background role, strikethrough in the secondary role, links absolute against the
    // document's folder with that address as tool tip ("#" links kept as written, no tool tip),
    // hard breaks and "<br" tags as U+2028, other inline HTML dropped, pictures through
    // MarkdownImages, formulas as placeholders. The paragraph format is the caller's block's.
    // Throws MarkdownLimitExceeded (a text over unitLimit, or a units, lines or runs allowance
    // spent) and vf::Cancelled.
    std::vector<MarkdownStyledRun> inlineText(const QString& text, qreal size, QFont::Weight weight,
                                              MarkdownColorRole color);

    // Inserts the runs at the cursor, each picture added to the cursor's document as an image
    // resource under its format's name.
    static void insert(QTextCursor& cursor, const std::vector<MarkdownStyledRun>& runs);

private:
    MarkdownBudget& m_budget;
    MarkdownImages& m_images;
    CancelToken m_cancel;
    QStringList m_generalFamilies;
    QStringList m_fixedFamilies;
};

} // namespace vf
