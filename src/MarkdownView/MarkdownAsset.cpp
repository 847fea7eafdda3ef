/*
 * Finds the formulas and diagrams that stand as marked text in a document and describes each for
 * drawing. placeholders() collects the runs with markedRuns(), has assetOf() read the source from
 * a run's format, and adds range, size and colour. The document is only read; the result refers to
 * it by character positions, so it holds as long as the text is not edited.
 */
#include "MarkdownView/MarkdownAsset.h"

#include "Markdown/MarkdownAttributes.h"
#include "Markdown/MarkdownRenderer.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <optional>

namespace vf {

namespace {

constexpr double blockPointSize = 13;

// The diagram property is looked at first, so a run carrying both kinds counts as a diagram. With
// neither, placeholders() skips the run.
std::optional<MarkdownAsset::Kind> assetOf(const QTextCharFormat& format)
{
    if (const QVariant diagram = format.property(MarkdownRenderer::mermaidSource);
        diagram.metaType().id() == QMetaType::QString)
        return MarkdownAsset::Diagram{diagram.toString()};
    if (auto equation = MarkdownMath::Equation::fromAttribute(format.property(MarkdownMath::sourceKey)))
        return std::move(*equation);
    return std::nullopt;
}

// A run without a colour of its own (a formula fence is set as code) is drawn in the view's
// text colour, so its picture takes that one too.
QList<double> colorOf(const QTextCharFormat& format, const QColor& text)
{
    const QBrush brush = format.foreground();
    // Two fallbacks: no brush takes the view's text colour, and an invalid colour takes that one
    // too, or black when it is invalid itself.
    QColor color = brush.style() == Qt::NoBrush ? text : brush.color();
    if (!color.isValid())
        color = text.isValid() ? text : QColor(Qt::black);
    color = color.toRgb();
    return {color.redF(), color.greenF(), color.blueF()};
}

// The marked runs: fragments of one asset ID next to each other, the lines of a block joined
// across their line breaks.
struct Run {
    QString id;
    qint64 start = 0;
    qint64 end = 0;
    // Taken from the run's first fragment; later fragments only move `end`.
    QTextCharFormat format;
};

std::vector<Run> markedRuns(const QTextDocument& document)
{
    std::vector<Run> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextFragment fragment = piece.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QVariant id = format.property(MarkdownAttributes::assetID);
            // An absent property is an invalid variant and so fails this test as well.
            if (id.metaType().id() != QMetaType::QString)
                continue;
            const qint64 start = fragment.position();
            const qint64 end = start + fragment.length();
            // A block break takes one position. A line at 10 with 5 characters ends at 15 and the
            // next starts at 16: the gap is 1 and they join. A gap of 2 or another ID starts a new
            // run.
            if (!runs.empty() && runs.back().id == id.toString() && start - runs.back().end <= 1) {
                runs.back().end = end;
                continue;
            }
            runs.push_back({id.toString(), start, end, format});
        }
    }
    return runs;
}

} // namespace

bool MarkdownAsset::Placeholder::isBlock() const noexcept
{
    const auto* equation = std::get_if<MarkdownMath::Equation>(&asset);
    // Only an inline formula is not a block; an asset that is no equation is a diagram.
    return !equation || equation->display;
}

std::vector<MarkdownAsset::Placeholder> MarkdownAsset::placeholders(const QTextDocument& document, const QColor& text)
{
    std::vector<Placeholder> found;
    for (Run& run : markedRuns(document)) {
        std::optional<Kind> asset = assetOf(run.format);
        if (!asset)
            continue;
        Placeholder placeholder{run.id, {run.start, run.end - run.start}, std::move(*asset)};
        const double size = run.format.hasProperty(QTextFormat::FontPointSize) ? run.format.fontPointSize()
                                                                                : run.format.font().pointSizeF();
        // pointSizeF() is -1 for a font set in pixels, so an inline formula in such a font falls
        // back to 13 too.
        if (!placeholder.isBlock() && size > 0)
            placeholder.pointSize = size;
        else
            placeholder.pointSize = blockPointSize;
        placeholder.color = colorOf(run.format, text);
        found.push_back(std::move(placeholder));
    }
    // Positions 10, 40 and 90 come out as 90, 40 and 10.
    std::stable_sort(found.begin(), found.end(), [](const Placeholder& a, const Placeholder& b) {
        return a.range.location > b.range.location;
    });
    return found;
}

} // namespace vf
