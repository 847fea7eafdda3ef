#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace vf {

// One stretch of parsed inline text whose styling is the same throughout.
struct InlineRun {
    // Bit values as the styled-text previews read them; gaps are kinds this parser never makes.
    enum Intent : unsigned {
        emphasized = 1,
        stronglyEmphasized = 2,
        code = 4,
        strikethrough = 32,
        lineBreak = 128,
        inlineHTML = 256,
    };

    qsizetype start = 0;
    qsizetype length = 0;
    unsigned intents = 0;
    // Destinations as written (escapes and entities decoded, not resolved); an empty one is
    // still a link.
    std::optional<QString> link;
    std::optional<QString> image;
    // The title of the innermost link or image, when it had one.
    QString title;

    bool sameStyle(const InlineRun& other) const
    {
        return intents == other.intents && link == other.link && image == other.image && title == other.title;
    }
};

// The text shown and its runs: the runs cover the text in order and no two neighbours share
// a style, except that each piece of raw HTML is a run of its own.
struct InlineMarkdownText {
    QString text;
    std::vector<InlineRun> runs;
};

// The inline rules of CommonMark over text that holds no block syntax (a paragraph, heading or
// table cell as the block parser cut it): backslash escapes, entity and numeric references,
// code spans, emphasis by delimiter runs, "~~"/"~" strikethrough, inline links and images with
// titles, autolinks, raw inline HTML and hard breaks. Reference links stay literal (inline text
// has no definitions), so do "#", ">", "-" and the like at a line start. White space is kept:
// line feeds stay line feeds, leading spaces stay. A hard break is a run of "\n" with
// `lineBreak`; an image is its alt text with `image` set; raw HTML is its source with
// `inlineHTML`, one run per tag. Never fails; callable from any thread.
namespace InlineMarkdown {

InlineMarkdownText parse(QStringView text);

} // namespace InlineMarkdown

} // namespace vf
