#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>

// The pieces of inline Markdown that are recognised by looking ahead in the source alone:
// references, autolinks, raw HTML and a link's "(destination title)". Internal to InlineMarkdown.
namespace vf::inline_markdown {

bool isAsciiPunctuation(char16_t c);

// The characters of an HTML5 named reference without its "&" and ";".
std::optional<std::u16string_view> namedEntity(std::u16string_view name);

// A reference ("&amp;", "&#35;", "&#x22;") starting at `at` (on the "&"): its characters and
// the position after its ";".
struct Decoded {
    QString text;
    qsizetype end = 0;
};
std::optional<Decoded> entityAt(QStringView s, qsizetype at);

// Backslash escapes and references resolved, as in destinations and titles.
QString unescaped(QStringView s);

// An autolink starting at `at` (on the "<"): its destination ("mailto:" added to an address),
// its shown text and the position after the ">".
struct Autolink {
    QString destination;
    QString text;
    qsizetype end = 0;
};
std::optional<Autolink> autolinkAt(QStringView s, qsizetype at);

// The end of raw inline HTML (tag, closing tag, comment, processing instruction, declaration,
// CDATA) starting at `at` (on the "<").
std::optional<qsizetype> htmlEndAt(QStringView s, qsizetype at);

// "(destination "title")" right after a link's "]", starting at `at` (on the "(").
struct LinkTail {
    QString destination;
    QString title;
    qsizetype end = 0;
};
std::optional<LinkTail> linkTailAt(QStringView s, qsizetype at);

} // namespace vf::inline_markdown
