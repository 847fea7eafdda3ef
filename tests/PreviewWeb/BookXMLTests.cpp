/*
 * Drives BookXML::parse with generated and literal documents and checks which ones come back as a
 * tree and which are refused as unsupported. Small builder functions make a document of a chosen
 * size, depth or count, so a test can place one exactly on a limit and another one step past it.
 * The outcome() helper turns the result of a parse into a word, which lets tables of cases be
 * compared in a loop. The later tests read the returned tree itself: text, attributes by
 * namespace, and descendants. The tests share no state, and each builds its own input.
 */
#include "PreviewWeb/BookXML.h"

#include "NativeReaders/XMLStartTags.h"

#include "Platform/Error.h"
#include "Previews/PreviewError.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vf {
namespace {

// Namespace URI used for the attribute lookups below. It is compared as text and has to match the
// URI bound in the test document character for character.
constexpr char ops[] = "http://www.idpf.org/2007/ops";

// "parsed", "unsupported", or what else the parse threw.
std::string outcome(const QByteArray& data)
{
    // Only these two exception types are turned into a word. Anything else leaves the helper and
    // is reported by googletest as a failure of the running test, so an unexpected error cannot
    // pass for a refusal.
    try {
        BookXML::parse(data);
        return "parsed";
    } catch (const PreviewError& error) {
        // A PreviewError of another kind gives "message", so a table expecting "unsupported" also
        // fails when the parse is refused for the wrong kind of reason.
        return error.kind() == PreviewError::Kind::unsupported ? "unsupported" : "message";
    } catch (const Cancelled&) {
        return "cancelled";
    }
}

// Elements nested `depth` deep, the root included: nested(2) is <e><e></e></e>.
QByteArray nested(int depth)
{
    return QByteArray("<e>").repeated(depth) + QByteArray("</e>").repeated(depth);
}

// A document of `count` elements in all. The root is one of them, hence count - 1 children:
// siblings(3) is <r><e/><e/></r>. The depth stays at two, so only the element count grows.
QByteArray siblings(int count)
{
    return "<r>" + QByteArray("<e/>").repeated(count - 1) + "</r>";
}

// One element with `count` attributes. The running number keeps the names distinct, since XML
// forbids the same attribute twice in a tag and the document would be refused for that instead.
QByteArray attributes(int count)
{
    QByteArray element = "<e";
    for (int i = 0; i < count; ++i)
        element += " a" + QByteArray::number(i) + "=\"v\"";
    return element + "/>";
}

// A document of exactly `bytes` bytes.
QByteArray sized(int bytes)
{
    // The tags take 3 + 4 = 7 bytes and the text fills the rest, so sized(10) is <a>xxx</a>.
    // `bytes` must be at least 7.
    return "<a>" + QByteArray(bytes - 7, 'x') + "</a>";
}

// One element declaring `count` different prefixes, each bound to its own URI, so that all are in
// scope together: p0 to urn:0, p1 to urn:1 and so on.
QByteArray prefixes(int count)
{
    QByteArray element = "<e";
    for (int i = 0; i < count; ++i)
        element += " xmlns:p" + QByteArray::number(i) + "=\"urn:" + QByteArray::number(i) + "\"";
    return element + "/>";
}

// Binds the same prefix again at every level, so the innermost element sees `depth` mappings of p
// stacked on one another.
QByteArray prefixNesting(int depth)
{
    return QByteArray("<e xmlns:p=\"urn:x\">").repeated(depth) + QByteArray("</e>").repeated(depth);
}

// The long prefix is both declared and used on an attribute, so it passes through the declaration
// and the lookup.
QByteArray longPrefix(int length)
{
    const QByteArray prefix(length, 'p');
    return "<e xmlns:" + prefix + "=\"urn:x\" " + prefix + ":a=\"v\"/>";
}

// The namespace is `length` bytes long in all: "urn:" takes 4 of them and the filler the rest, so
// `length` must be at least 4.
QByteArray longNamespace(int length)
{
    const QByteArray uri = "urn:" + QByteArray(length - 4, 'u');
    return "<e xmlns:p=\"" + uri + "\" p:a=\"v\"/>";
}

// A DOCTYPE with `bytesAfterKeyword` bytes from the end of the keyword through its closing
// bracket. The fixed characters around the system identifier are 11 before it and 2 after it,
// hence 13; 4,096 leaves 4,083 bytes of filler.
QByteArray doctype(int bytesAfterKeyword)
{
    // " x SYSTEM \"...\">" after the keyword, ">" included.
    const QByteArray system(bytesAfterKeyword - 13, 's');
    return "<!DOCTYPE x SYSTEM \"" + system + "\"><x/>";
}

TEST(BookXML, EveryLimitParsesAtItsValueAndRefusesOneMore)
{
    // Checks the builders first, because an error of one byte in them would move the tested limit.
    // In the second check 9 is the length of "<!DOCTYPE", and the + 1 counts the closing bracket;
    // the filler holds no bracket, so the first one found is the end.
    ASSERT_EQ(sized(524'288).size(), 524'288);
    ASSERT_EQ(doctype(4'096).indexOf('>') - 9 + 1, 4'096);
    // Each row holds a name for the failure message, a document exactly at the limit and the same
    // document one step beyond. Testing both sides catches a limit that is off by one in either
    // direction.
    const std::vector<std::tuple<const char*, QByteArray, QByteArray>> cases = {
        {"input bytes", sized(524'288), sized(524'289)},
        {"depth", nested(64), nested(65)},
        {"elements", siblings(20'000), siblings(20'001)},
        {"attributes", attributes(32), attributes(33)},
        {"prefixes in scope", prefixes(128), prefixes(129)},
        {"mappings of one prefix", prefixNesting(64), prefixNesting(65)},
        {"prefix bytes", longPrefix(256), longPrefix(257)},
        {"namespace bytes", longNamespace(4'096), longNamespace(4'097)},
        {"DOCTYPE bytes", doctype(4'096), doctype(4'097)},
    };
    for (const auto& [limit, within, beyond] : cases) {
        EXPECT_EQ(outcome(within), "parsed") << limit;
        EXPECT_EQ(outcome(beyond), "unsupported") << limit;
    }
}

// A chapter whose one paragraph holds 50,000 attributes (450 KB, within the input limit): the
// parser alone would spend many seconds on the tag; the scan before it refuses the chapter. Namespace
// declarations count apart from the attributes, and what only looks like one is not counted.
TEST(BookXML, AStartTagOfTooManyAttributesIsRefusedBeforeParsing)
{
    QByteArray paragraph = "<p";
    // Base 36 keeps the numbers at four digits or fewer, so an attribute takes at most 1 + 1 + 4 +
    // 3 = 9 bytes and all of them at most 450,000. The size check below depends on this: a larger
    // chapter would be refused for its size and say nothing about attributes.
    for (int i = 0; i < 50'000; ++i)
        paragraph += " a" + QByteArray::number(i, 36) + "=\"\"";
    const QByteArray chapter = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>" + paragraph + ">x</p></body></html>";
    ASSERT_LE(chapter.size(), BookXML::inputLimit);
    // Asks the scan directly as well, so the refusal of the whole parse below is tied to the start
    // tag's attribute count.
    EXPECT_FALSE(XMLStartTags::within(std::string_view(chapter.constData(), std::size_t(chapter.size())),
                                      {BookXML::attributeLimit}));
    EXPECT_EQ(outcome(chapter), "unsupported");

    // Two namespace declarations plus exactly the permitted number of attributes. If the
    // declarations counted, the total would be two over the limit. The equals sign and the bracket
    // inside each value must neither add an attribute nor end the tag early.
    QByteArray within = "<e xmlns=\"urn:d\" xmlns:q=\"urn:q\"";
    for (int i = 0; i < BookXML::attributeLimit; ++i)
        within += " a" + QByteArray::number(i) + "=\"x=y>z\"";
    EXPECT_EQ(outcome(within + "/>"), "parsed");
}

// Encodes as little-endian UTF-16, with the byte order mark only on request.
QByteArray utf16(const QString& text, bool bom)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE,
                           bom ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    // encode() gives a proxy that still refers to the encoder. The QByteArray return type makes
    // the conversion happen here, while the encoder exists; a deduced return type would hand out a
    // proxy to a destroyed local.
    return encoder.encode(text);
}

TEST(BookXML, RefusesWhatCouldDefineExpandOrMisreadItsText)
{
    // Each level repeats the one below ten times, so lol3 stands for 10 * 10 * 10 = 1,000 copies
    // of lol, or 3,000 characters. Further levels would multiply this again, which is why the
    // declarations are refused and not expanded.
    const QByteArray laughs = R"(<?xml version="1.0"?>
<!DOCTYPE lolz [
 <!ENTITY lol "lol">
 <!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
]>
<lolz>&lol3;</lolz>)";
    // Several cases show that the check goes by the raw text: an entity declaration is refused
    // even in a comment or CDATA section and in lower case, where XML itself would give it no
    // meaning. In the unclosed DOCTYPE the only bracket stands inside quotes and so does not end
    // it. The invalid UTF-8 is a lead byte, C3, followed by 28, which is no continuation byte.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"billion laughs", laughs},
        {"entity in a comment", "<a><!-- <!ENTITY x \"y\"> --></a>"},
        {"entity in CDATA, lower case", "<a><![CDATA[<!entity x>]]></a>"},
        {"internal subset", "<!DOCTYPE a [ ]><a/>"},
        {"second DOCTYPE", "<!DOCTYPE a><!-- --><!doctype a><a/>"},
        {"DOCTYPE in a comment after one", "<!DOCTYPE a><a><!-- <!DOCTYPE b> --></a>"},
        {"DOCTYPE never closed", "<!DOCTYPE a SYSTEM \"x>\" <a/"},
        {"UTF-16 with its mark", utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"_qs, true)},
        {"UTF-16 without a mark", utf16(u"<a>x</a>"_qs, false)},
        {"invalid UTF-8", "<a>\xC3\x28</a>"},
        {"empty", ""},
        {"no element", "<?xml version=\"1.0\"?><!-- only a comment -->"},
        {"unclosed root", "<a><b></b>"},
        {"two roots", "<a/><b/>"},
        {"undeclared entity", "<a>&nbsp;</a>"},
        {"syntax error", "<a><b></a></b>"},
        // With namespaces on, a prefix out of scope is an error of the document, not a plain name.
        {"attribute prefix out of scope", R"(<a><b xmlns:p="urn:p"/><c p:x="1"/></a>)"},
    };
    for (const auto& [what, data] : cases)
        EXPECT_EQ(outcome(data), "unsupported") << what;
}

TEST(BookXML, OneDocumentTypeWithoutInternalSubsetIsCutOutWhole)
{
    // Pairs of a text and what must remain of it. The line break after a declaration stays. In the
    // third text both quoted literals hold brackets, and the second also holds the other kind of
    // quote, so only the bracket after the last closing quote ends the declaration.
    const std::vector<std::pair<QString, QString>> cases = {
        {u"<!doctype html><html/>"_qs, u"<html/>"_qs},
        {uR"(<?xml version="1.0"?><!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "x.dtd">
<html/>)"_qs,
         uR"(<?xml version="1.0"?>
<html/>)"_qs},
        {uR"(<!DOCTYPE a PUBLIC 'q>[' "s'>]"><a/>)"_qs, u"<a/>"_qs},
        {u"<a>no declaration</a>"_qs, u"<a>no declaration</a>"_qs},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(BookXML::withoutDocumentType(text), expected) << text.toStdString();
    // The same rule through the whole parse: a square bracket inside a quoted identifier is not
    // taken for an internal subset.
    EXPECT_EQ(BookXML::parse(R"(<!DOCTYPE a PUBLIC "[>" ><a>t</a>)")->text(), u"t"_qs);
}

TEST(BookXML, ReadsTheTextAsUTF8WhateverTheDeclarationSays)
{
    // The bytes C3 A9 are one é in UTF-8 but two characters in the declared ISO-8859-1, so the
    // length of the text shows which encoding was used.
    const auto root = BookXML::parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xC3\xA9</a>");
    EXPECT_EQ(root->text(), u"café"_qs);
}

TEST(BookXML, PrefixedAttributesAreFoundByNamespaceWhicheverPrefixWasChosen)
{
    const auto root = BookXML::parse(R"(<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">
<nav epub:type="toc" id="n"/>
<section xmlns:epub="urn:other" epub:type="inner"><p xmlns:e="http://www.idpf.org/2007/ops" e:type="chosen"/></section>
<aside epub:type="after"/>
</html>)");
    const auto& nav = root->children().at(0);
    EXPECT_EQ(nav->name(), u"nav"_qs);
    // The attribute map is keyed by the name as written, prefix included, while attribute() takes
    // the local name and a namespace URI.
    EXPECT_EQ(nav->attributes().value(u"epub:type"_qs), u"toc"_qs);
    EXPECT_EQ(nav->attributes().value(u"id"_qs), u"n"_qs);
    EXPECT_EQ(nav->attribute(u"type"_qs, QString::fromLatin1(ops)), u"toc"_qs);
    // An attribute without a prefix is in no namespace, even though the document declares a
    // default one: that applies to elements only. The lookup by namespace therefore finds nothing.
    EXPECT_EQ(nav->attribute(u"id"_qs, QString::fromLatin1(ops)), std::nullopt);
    EXPECT_EQ(nav->attribute(u"type"_qs, u"urn:other"_qs), std::nullopt);

    // A prefix redeclared inside resolves to its innermost URI, and to the outer one again
    // once that element has closed.
    const auto& section = root->children().at(1);
    EXPECT_EQ(section->attribute(u"type"_qs, u"urn:other"_qs), u"inner"_qs);
    EXPECT_EQ(section->attribute(u"type"_qs, QString::fromLatin1(ops)), std::nullopt);
    EXPECT_EQ(section->children().at(0)->attribute(u"type"_qs, QString::fromLatin1(ops)), u"chosen"_qs);
    const auto& aside = root->children().at(2);
    EXPECT_EQ(aside->attribute(u"type"_qs, QString::fromLatin1(ops)), u"after"_qs);
    EXPECT_EQ(aside->attribute(u"type"_qs, u"urn:other"_qs), std::nullopt);
}

TEST(BookXML, TextHoldsEverythingInsideInDocumentOrder)
{
    const auto root = BookXML::parse("<p> a\n\t<b>b<i> &amp; </i></b><![CDATA[<c>]]>\r\nd </p>");
    // Expected text, piece by piece: white space is kept and not trimmed, &amp; becomes one
    // character, the CDATA section gives its content unparsed, and the CR LF pair becomes a single
    // line feed as XML requires.
    EXPECT_EQ(root->text(), u" a\n\tb & <c>\nd "_qs);
    EXPECT_EQ(root->allText(), root->text());
    const auto& b = root->children().at(0);
    EXPECT_EQ(b->text(), u"b & "_qs);
    EXPECT_EQ(b->children().at(0)->text(), u" & "_qs);
}

TEST(BookXML, DescendantsAreInPreOrderAndNeverTheElementItself)
{
    // The root is itself an "a" with id 0, so its absence from the result shows that the search
    // starts below it. The prefixed element with id 4 is expected too, which means that the local
    // name is what is matched.
    const auto root = BookXML::parse(R"(<a id="0"><a id="1"><x/><a id="2"/></a><b><a id="3"/></b><ns:a xmlns:ns="urn:n" id="4"/></a>)");
    QStringList ids;
    for (const auto& element : root->descendants(u"a"))
        ids.append(element->attributes().value(u"id"_qs));
    EXPECT_EQ(ids, (QStringList{u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs}));
    // Names are compared with regard to case.
    EXPECT_TRUE(root->descendants(u"A").isEmpty());
    // This is the "a" with id 3, which has no children: an element that matches the name does not
    // find itself.
    EXPECT_TRUE(root->children().at(1)->children().at(0)->descendants(u"a").isEmpty());
}

TEST(BookXML, ACancelledCallerGetsTheCancellationInstead)
{
    CancelSource cancel;
    cancel.cancel();
    EXPECT_THROW(BookXML::parse("<a/>", cancel.token()), Cancelled);
    // Without the cancellation this text would be refused as unsupported. The cancellation has to
    // win, or a caller that gave up would be told that its document is bad.
    EXPECT_THROW(BookXML::parse("<!ENTITY", cancel.token()), Cancelled);
}

} // namespace
} // namespace vf
