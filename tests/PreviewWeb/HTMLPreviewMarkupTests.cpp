/*
 * Checks the two transforms that HTML text passes through: one escapes text for use in markup, the
 * other strips or rebuilds tags in a page. Both mostly run as tables of input and exact output, so
 * one wrongly copied character fails a case. The last test works at the limits on a link's
 * attributes, where one step too far drops the whole link.
 */
#include "PreviewWeb/HTMLPreviewMarkup.h"

#include <gtest/gtest.h>

#include <vector>

namespace vf {
namespace {

TEST(HTMLPreviewMarkup, EscapingReplacesTheFiveMarkupCharactersOnly)
{
    // The third pair is text that is already escaped: its ampersand is escaped again. Escaping
    // must therefore happen once per value, because a second pass changes the result.
    const std::vector<std::pair<QString, QString>> cases = {
        {u"'<>&\""_qs, u"&#39;&lt;&gt;&amp;&quot;"_qs},
        {{}, {}},
        {u"a&amp;b"_qs, u"a&amp;amp;b"_qs},
        {u"café — 日本 😀"_qs, u"café — 日本 😀"_qs},
        {u"x=\"1\" y='2'"_qs, u"x=&quot;1&quot; y=&#39;2&#39;"_qs},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(HTMLPreviewMarkup::escaped(text), expected) << text.toStdString();
}

TEST(HTMLPreviewMarkup, PreparingRemovesMetaAndBaseAndRebuildsStyleSheetLinks)
{
    const QString sheet = uR"(<link rel="stylesheet" href="a.css">)"_qs;
    // Quotes decide where a tag ends: the > inside a quoted content value is skipped, while an
    // href whose quote never closes swallows the rest of the page. The search goes by text and not
    // by page structure, so a meta inside a comment or a base inside a script string goes too. An
    // unquoted value takes in a slash before the >. Entities in an href are not decoded first, so
    // their ampersand is escaped once more.
    const std::vector<std::pair<QString, QString>> cases = {
        // meta and base go whole, wherever they stand and however they are written.
        {uR"(<head><meta charset="utf-8"><title>T</title></head>)"_qs, u"<head><title>T</title></head>"_qs},
        {uR"(<meta name="viewport" content="width=device-width">x)"_qs, u"x"_qs},
        {uR"(<base href="https://example.com/">x)"_qs, u"x"_qs},
        {uR"(<META HTTP-EQUIV="refresh" CONTENT="0;url=https://example.com">x)"_qs, u"x"_qs},
        {uR"(<meta content="a>b" name='c>d'>x)"_qs, u"x"_qs},
        {uR"(<!-- <meta charset="x"> --><script>"<base href=y>"</script>)"_qs, u"<!--  --><script>\"\"</script>"_qs},
        {u"<meta/>x<base\thref=z>y"_qs, u"xy"_qs},
        // Names that only begin like theirs, and text that is no tag, stay.
        {u"<metadata>m</metadata><basefont size=3>"_qs, u"<metadata>m</metadata><basefont size=3>"_qs},
        {u"a < b, 1 <2, <>x"_qs, u"a < b, 1 <2, <>x"_qs},
        {u"text<meta"_qs, u"text<meta"_qs},
        {u"</link></meta>"_qs, u"</link></meta>"_qs},
        // Style sheet links are rebuilt with rel and href (and media) only.
        {uR"(<link rel="stylesheet" href="a.css" type="text/css">)"_qs, sheet},
        {u"<link rel=StyleSheet href=a.css media=print>"_qs, uR"(<link rel="stylesheet" href="a.css" media="print">)"_qs},
        {uR"(<LINK REL='stylesheet' HREF='a.css' title="Main" integrity="sha-x" crossorigin="anonymous">)"_qs, sheet},
        {uR"(<link rel = "stylesheet"	href = "a.css" >)"_qs, sheet},
        {uR"(<link rel="stylesheet" href="a.css"/>)"_qs, sheet},
        {uR"(<link rel="stylesheet" href=a.css/>)"_qs, uR"(<link rel="stylesheet" href="a.css/">)"_qs},
        {uR"(<link rel="stylesheet" href="">)"_qs, uR"(<link rel="stylesheet" href="">)"_qs},
        {uR"(<link rel="stylesheet" href='q"&amp;.css' media="a<b">)"_qs,
         uR"(<link rel="stylesheet" href="q&quot;&amp;amp;.css" media="a&lt;b">)"_qs},
        {uR"(<link rel="stylesheet" href="é.css">)"_qs, uR"(<link rel="stylesheet" href="é.css">)"_qs},
        // Links that are not one plain style sheet reference go.
        {uR"(<link rel="icon" href="a.png">x)"_qs, u"x"_qs},
        {uR"(<link rel="alternate stylesheet" href="a.css">x)"_qs, u"x"_qs},
        {uR"(<link rel="stylesheet preload" href="a.css">x)"_qs, u"x"_qs},
        {uR"(<link rel="stylesheet" href="a.css" disabled>x)"_qs, u"x"_qs},
        {uR"(<link rel="stylesheet">x)"_qs, u"x"_qs},
        {uR"(<link rel="stylesheet" rel="stylesheet" href="a.css">x)"_qs, u"x"_qs},
        {uR"(<link rel="stylesheet" href="a.css>x)"_qs, u""_qs},
        {uR"(<link rel="stylesheet" href="a.css" =x>y)"_qs, u"y"_qs},
        {uR"(<link rel="stylesheet" href=>y)"_qs, u"y"_qs},
        // An unterminated tag cuts the page at its "<".
        {uR"(<p>kept</p><link rel="stylesheet" href="a.css")"_qs, u"<p>kept</p>"_qs},
        {uR"(before<meta content="never closed>after)"_qs, u"before"_qs},
        // Everything else, and every character, is copied unchanged.
        {u"<p class=\"x\">日本語 😀 &amp; <b>bold</b></p>\n"_qs, u"<p class=\"x\">日本語 😀 &amp; <b>bold</b></p>\n"_qs},
        {{}, {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(HTMLPreviewMarkup::prepare(text), expected) << text.toStdString();
}

TEST(HTMLPreviewMarkup, ALinkWithTooManyOrTooLongAttributesGoes)
{
    // Thirty extra attributes plus rel and href make 32, the highest count that passes; data-x in
    // the second link makes 33. The extras count towards the limit although the rebuilt link keeps
    // none of them.
    QString attributes;
    for (int k = 0; k < 30; ++k)
        attributes += u" data-%1=\"v\""_qs.arg(k);
    const QString thirtyTwo = uR"(<link rel="stylesheet" href="a.css")"_qs + attributes + u">"_qs;
    EXPECT_EQ(HTMLPreviewMarkup::prepare(thirtyTwo), uR"(<link rel="stylesheet" href="a.css">)"_qs);
    const QString thirtyThree = uR"(<link rel="stylesheet" href="a.css" data-x="1")"_qs + attributes + u">"_qs;
    EXPECT_EQ(HTMLPreviewMarkup::prepare(thirtyThree), QString());

    // The attribute part counts from the end of the name to the ">": 8,192 bytes still pass.
    const QString head = uR"(<link rel="stylesheet" href=")"_qs;
    // The attribute text around an empty href is 25 characters, with the space before rel and both
    // quotes. That leaves 8,192 - 25 = 8,167 letters for the value that fits and 8,168 for the one
    // that does not. All of it is ASCII, so size() equals the byte count.
    const qsizetype fixed = QString(uR"( rel="stylesheet" href="")"_qs).size();
    const QString fits = head + QString(8'192 - fixed, u'a') + u"\">"_qs;
    // A rebuilt link begins with the same text as head, so the prefix tells a kept link from a
    // removed one, which leaves an empty string.
    EXPECT_TRUE(HTMLPreviewMarkup::prepare(fits).startsWith(head));
    const QString over = head + QString(8'193 - fixed, u'a') + u"\">"_qs;
    EXPECT_EQ(HTMLPreviewMarkup::prepare(over), QString());
}

} // namespace
} // namespace vf
