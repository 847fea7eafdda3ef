/*
 * Turns one piece of inline Markdown into styled runs and puts such runs into a document.
 * inlineText charges the shared budget, has formulas swapped for single characters, parses the
 * rest, builds a format for each run shown and finally hands the runs to restore for the formulas.
 * The formula counts add up over calls, so one object must serve the whole document. insert is a
 * separate step that needs only a cursor and the runs.
 */
#include "Markdown/MarkdownInlineText.h"

#include "Markdown/MarkdownBlock.h"
#include "Markdown/MarkdownImages.h"
#include "Markdown/MarkdownMath.h"
#include "Syntax/InlineMarkdown.h"

#include <QFontDatabase>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <cmath>
#include <optional>

namespace vf {

namespace {

// The address a link or picture names, made absolute against the document's folder; none when
// the text is no address.
std::optional<QUrl> absoluteAddress(const QString& link, const URL& folder)
{
    const QUrl written(link, QUrl::TolerantMode);
    if (!written.isValid())
        return std::nullopt;
    if (folder.isEmpty())
        return written;
    // The path is read and set in encoded form, so that a "%20" in it isn't encoded a second time.
    QUrl base = folder.toQUrl();
    // Resolving against "/docs" would replace "docs".
    if (!base.path(QUrl::FullyEncoded).endsWith(QLatin1Char('/')))
        base.setPath(base.path(QUrl::FullyEncoded) + QLatin1Char('/'), QUrl::StrictMode);
    const QUrl resolved = base.resolved(written);
    return resolved.isValid() ? std::optional(resolved) : std::nullopt;
}

// What a parsed run shows: hard breaks and "<br" tags are line separators, other tags nothing,
// and a line feed elsewhere is a space.
std::optional<QString> shownText(const InlineRun& run, QStringView text)
{
    // The run's start and length count in the parsed text, not in the Markdown that was passed in.
    QString shown = text.sliced(run.start, run.length).toString();
    if (run.intents & InlineRun::inlineHTML) {
        // The prefix test takes "<br>", "<br/>" and "<BR />" alike. No value tells inlineText to
        // leave the run out, which differs from an empty text.
        if (!shown.toLower().startsWith(QStringLiteral("<br")))
            return std::nullopt;
        return QString(QChar::LineSeparator);
    }
    shown.replace(QLatin1Char('\n'), (run.intents & InlineRun::lineBreak) ? QChar::LineSeparator : QChar(u' '));
    return shown;
}

} // namespace

MarkdownInlineText::MarkdownInlineText(MarkdownBudget& budget, MarkdownImages& images, CancelToken cancel)
    : m_budget(budget), m_images(images), m_cancel(std::move(cancel)),
      m_generalFamilies(QFontDatabase::systemFont(QFontDatabase::GeneralFont).families()),
      m_fixedFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families())
{
}

std::vector<MarkdownStyledRun> MarkdownInlineText::inlineText(const QString& text, qreal size, QFont::Weight weight,
                                                              MarkdownColorRole color)
{
    if (text.size() > unitLimit)
        throw MarkdownLimitExceeded();
    m_budget.reserveText(text);
    // Formulas must be gone before the parser runs, or "_" and "*" inside them would be read as
    // emphasis. The difference can't do harm below zero, as prepare raises it to 0.
    const MarkdownMath::Prepared prepared = MarkdownMath::prepare(text, equationLimit - equations, m_cancel);
    equations += int(prepared.equations.size());
    equationsLeft += prepared.leftAsSource;
    // A cancelled prepare returns early with the remaining text copied as it stands; this throw
    // keeps that half-done result from being used.
    m_cancel.throwIfCancelled();
    const InlineMarkdownText parsed = InlineMarkdown::parse(prepared.text);

    std::vector<MarkdownStyledRun> runs;
    for (const InlineRun& run : parsed.runs) {
        m_cancel.throwIfCancelled();
        // Charged before the run is looked at, so dropped tags count against the allowance as
        // well.
        MarkdownBudget::charge(m_budget.runs);
        const std::optional<QString> shown = shownText(run, parsed.text);
        if (!shown)
            continue;
        QTextCharFormat format;
        if (run.intents & InlineRun::code) {
            format.setFontFamilies(m_fixedFamilies);
            format.setFontFixedPitch(true);
            // At 13 points, 13 × 0.88 = 11.44 gives 11. Code keeps the weight passed in, whatever
            // emphasis surrounds it.
            format.setFontPointSize(std::round(size * 0.88));
            format.setFontWeight(weight);
            format.setProperty(MarkdownAttributes::inlineCode, true);
            if (colors)
                format.setBackground(colors(MarkdownColorRole::inlineCode));
        } else {
            format.setFontFamilies(m_generalFamilies);
            format.setFontPointSize(size);
            format.setFontWeight((run.intents & InlineRun::stronglyEmphasized) ? QFont::Bold : weight);
            if (run.intents & InlineRun::emphasized)
                format.setFontItalic(true);
        }
        // The order decides the colour: strikethrough replaces the caller's role and a link
        // replaces both, so a struck link is accent coloured with its line kept.
        MarkdownColorRole role = color;
        if (run.intents & InlineRun::strikethrough) {
            format.setFontStrikeOut(true);
            role = MarkdownColorRole::secondary;
        }
        if (const std::optional<QUrl> link = run.link ? absoluteAddress(*run.link, m_images.baseURL()) : std::nullopt) {
            format.setAnchor(true);
            // The text view shows links in the accent colour, as the desktop's own text views do.
            role = MarkdownColorRole::accent;
            if (run.link->startsWith(QLatin1Char('#'))) {
                format.setAnchorHref(*run.link);
            } else {
                format.setAnchorHref(link->toString(QUrl::FullyEncoded));
                format.setToolTip(format.anchorHref());
            }
        }
        // The role is stored even when a colour is set now, because a later recolouring finds the
        // run's colour by it.
        format.setProperty(MarkdownAttributes::colorRole, int(role));
        if (colors)
            format.setForeground(colors(role));
        // Comes after the link, whose anchor image() has to see in the format. An image whose
        // address can't be used is shown as its text.
        const std::optional<QUrl> image = run.image ? absoluteAddress(*run.image, m_images.baseURL()) : std::nullopt;
        if (!image) {
            runs.push_back({*shown, format, {}});
            continue;
        }
        MarkdownImages::Run picture = m_images.image(URL::fromQUrl(*image), *shown, format);
        if (!picture.text.isEmpty())
            runs.push_back({std::move(picture.text), std::move(picture.format), std::move(picture.picture)});
    }
    prepared.restore(runs);
    return runs;
}

void MarkdownInlineText::insert(QTextCursor& cursor, const std::vector<MarkdownStyledRun>& runs)
{
    for (const MarkdownStyledRun& run : runs) {
        if (run.picture.isNull()) {
            cursor.insertText(run.text, run.format);
            continue;
        }
        // The resource is added under the name in the format, before the insertion that refers to
        // it.
        const QTextImageFormat image = run.format.toImageFormat();
        cursor.document()->addResource(QTextDocument::ImageResource, QUrl(image.name()), run.picture);
        cursor.insertImage(image);
    }
}

} // namespace vf
