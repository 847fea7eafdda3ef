/*
 * Checks the limits, refusals, delivery and stopping rules of the workbook XML reader. Small
 * builders generate documents that sit exactly on a limit or one step past it, and the local
 * read() turns whatever happens into one word plus the number of events delivered. That count
 * matters as much as the word, since it shows whether a document was refused before parsing or
 * part of the way through. Later tests call WorkbookXML::read directly to look at the events
 * themselves, or to stop, throw or cancel from inside the receiver.
 */
#include "Tables/WorkbookXML.h"

#include "Platform/Error.h"
#include "Previews/PreviewError.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vf {
namespace {

using Kind = WorkbookXML::Event::Kind;

// The count lives beside the result so that it survives an exception: the receiver raises it by
// reference, and whatever was reached before the throw is still returned.
struct Outcome {
    std::string result;
    int events = 0;
};

// "parsed", "limits", "unsupported", "parse error" or "cancelled", with the events delivered.
Outcome read(const QByteArray& data, const CancelToken& token = {})
{
    Outcome outcome;
    try {
        // The comma expression counts the event and then returns true, which asks the reader to
        // carry on.
        WorkbookXML::read(data, [&](const WorkbookXML::Event&) { return ++outcome.events, true; }, token);
        outcome.result = "parsed";
    } catch (const PreviewError& error) {
        // Both kinds of refusal arrive as PreviewError. The kind marks the unsupported ones; a
        // limit is recognised by its exact text and symbol, and a different message gets a word of
        // its own that no case expects.
        if (error.kind() == PreviewError::Kind::unsupported)
            outcome.result = "unsupported";
        else if (error.text() == "This workbook exceeds the preview limits." && error.symbol() == "exclamationmark.triangle")
            outcome.result = "limits";
        else
            outcome.result = "other message";
    } catch (const WorkbookXML::ParseError&) {
        outcome.result = "parse error";
    } catch (const Cancelled&) {
        outcome.result = "cancelled";
    }
    return outcome;
}

QByteArray nested(int depth)
{
    // The start tags all come before the first end tag, so the depth is reached without an end
    // event in between.
    return QByteArray("<e>").repeated(depth) + QByteArray("</e>").repeated(depth);
}

QByteArray siblings(int count, const QByteArray& element = "<e/>")
{
    // The root counts as one of the elements, hence count - 1 children: siblings(250'000) is a
    // root and 249,999 empty elements.
    return "<r>" + element.repeated(count - 1) + "</r>";
}

QByteArray attributes(int count)
{
    QByteArray element = "<e";
    // The names are numbered to keep them distinct, because a repeated attribute would make the
    // document malformed and hide the limit under test.
    for (int i = 0; i < count; ++i)
        element += " a" + QByteArray::number(i) + "=\"v\"";
    return element + "/>";
}

// A document of exactly `bytes` bytes.
QByteArray sized(qsizetype bytes)
{
    // The tags take 3 + 4 = 7 bytes, so the text fills the rest; bytes must be at least 7.
    return "<a>" + QByteArray(bytes - 7, 'x') + "</a>";
}

QByteArray utf16(const QString& text, QStringConverter::Flags flags)
{
    // The flags decide whether a byte-order mark is written; the byte order is little-endian
    // either way.
    QStringEncoder encoder(QStringConverter::Utf16LE, flags);
    return encoder.encode(text);
}

// The name is used only in failure messages; result is one of the words that read() produces.
struct Case {
    const char* name;
    QByteArray data;
    std::string result;
};

TEST(WorkbookXMLTests, GuardsEachLimitAtItsEdge)
{
    // A refusal before parsing delivers no event; one mid-document delivers only those before it.
    const QByteArray prefix257 = QByteArray(257, 'p');
    // Cases come in pairs, the last value allowed and the first one refused. 8 MiB is 8 ×
    // 1,048,576 = 8,388,608 bytes. In the mapping cases siblings(125'001) makes 125,000 children
    // with two declarations each, which is 250,000, and the declaration added to the root is the
    // one too many.
    const std::vector<Case> cases {
        {"exactly 8 MiB", sized(8'388'608), "parsed"},
        {"one byte more", sized(8'388'609), "limits"},
        {"64 nested", nested(64), "parsed"},
        {"65 nested", nested(65), "limits"},
        {"250,000 elements", siblings(250'000), "parsed"},
        {"250,001 elements", siblings(250'001), "limits"},
        {"local name of 256 bytes", "<" + QByteArray(256, 'n') + "/>", "parsed"},
        {"local name of 257 bytes", "<" + QByteArray(257, 'n') + "/>", "limits"},
        {"32 attributes", attributes(32), "parsed"},
        {"33 attributes", attributes(33), "limits"},
        {"attribute name of 256 bytes", "<e " + QByteArray(256, 'a') + "=\"v\"/>", "parsed"},
        {"attribute name of 257 bytes", "<e " + QByteArray(257, 'a') + "=\"v\"/>", "limits"},
        {"value of 4,096 bytes", "<e a=\"" + QByteArray(4'096, 'v') + "\"/>", "parsed"},
        {"value of 4,097 bytes", "<e a=\"" + QByteArray(4'097, 'v') + "\"/>", "limits"},
        {"prefix of 256 bytes", "<e xmlns:" + QByteArray(256, 'p') + "=\"urn:x\"/>", "parsed"},
        {"prefix of 257 bytes", "<e xmlns:" + prefix257 + "=\"urn:x\"/>", "limits"},
        {"namespace of 4,096 bytes", "<e xmlns=\"" + QByteArray(4'096, 'u') + "\"/>", "parsed"},
        {"namespace of 4,097 bytes", "<e xmlns=\"" + QByteArray(4'097, 'u') + "\"/>", "limits"},
        // Two mappings on each of 125,000 elements is the whole allowance; one more is refused
        // while elements are still well within theirs.
        {"250,000 mappings", siblings(125'001, "<e xmlns:a=\"u\" xmlns:b=\"u\"/>"), "parsed"},
        {"250,001 mappings", siblings(125'001, "<e xmlns:a=\"u\" xmlns:b=\"u\"/>").replace("<r>", "<r xmlns:c=\"u\">"),
         "limits"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = read(c.data);
        EXPECT_EQ(outcome.result, c.result) << c.name;
    }
    // The size is checked on the whole input, so one byte too many stops it before the first
    // event.
    EXPECT_EQ(read(sized(8'388'609)).events, 0);
    EXPECT_EQ(read(nested(65)).events, 64) << "the 65th start is not delivered";
}

TEST(WorkbookXMLTests, RefusesDeclarationsAndOtherEncodingsBeforeParsing)
{
    // The declaration names the encoding really used, so these documents are consistent and are
    // refused for being UTF-16, not for a mismatch.
    const QString document = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>x</a>");
    // Declarations are refused wherever the characters occur, in CDATA, in a comment or
    // unfinished, and in any mix of case. The parse errors below them are different: those
    // documents pass the checks made beforehand and go wrong in the parser, which may already have
    // delivered events.
    const std::vector<Case> cases {
        {"lower-case doctype", "<!doctype a><a/>", "unsupported"},
        {"doctype after content", "<a><![CDATA[<!DocType a>]]></a>", "unsupported"},
        {"entity inside a comment", "<a><!-- <!ENTITY x \"y\"> --></a>", "unsupported"},
        {"mixed-case entity", "<a>text <!eNtItY</a>", "unsupported"},
        {"UTF-16 with a byte-order mark", utf16(document, QStringConverter::Flag::WriteBom), "unsupported"},
        {"UTF-16 without one", utf16(document, QStringConverter::Flag::Default), "unsupported"},
        {"Latin-1 bytes", "<a>caf\xe9</a>", "unsupported"},
        {"an undefined entity", "<a>&nbsp;</a>", "parse error"},
        {"malformed", "<a><b></a>", "parse error"},
        {"unclosed", "<a><b>", "parse error"},
        {"undeclared attribute prefix", "<a p:x=\"1\"/>", "parse error"},
        {"one attribute under two prefixes", "<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>", "parse error"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = read(c.data);
        EXPECT_EQ(outcome.result, c.result) << c.name;
        // Only these cases must have delivered nothing, so the count is left unchecked for parse
        // errors.
        if (c.result == "unsupported") {
            EXPECT_EQ(outcome.events, 0) << c.name;
        }
    }
}

// A row of 300,000 attributes after the root: refused before the parser delivers even the root,
// which it would only after minutes on the row's tag. Namespace declarations count apart, and
// what only looks like an attribute is not counted.
TEST(WorkbookXMLTests, AStartTagOfTooManyAttributesIsRefusedBeforeParsing)
{
    // Left open on purpose; each document below appends its own element and then the closing tags.
    // The four namespace declarations sit on the root.
    const QByteArray root = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"urn:r\" xmlns:mc=\"urn:mc\" xmlns:x14ac=\"urn:x14ac\"><sheetData>";
    QByteArray row = "<row r=\"1\"";
    for (int i = 0; i < 300'000; ++i)
        row += " a" + QByteArray::number(i) + "=\"1\"";
    const Outcome bomb = read(root + row + "/></sheetData></worksheet>");
    EXPECT_EQ(bomb.result, "limits");
    EXPECT_EQ(bomb.events, 0);

    // Exactly as many attributes as allowed, each with a value that contains = and >. Counting
    // those characters without regard to the quotes would overcount the attributes or end the tag
    // too soon.
    const QByteArray quoted = attributes(WorkbookXML::attributeLimit).replace("=\"v\"", "=\"a=b>c\"");
    const Outcome within = read(root + quoted + "</sheetData></worksheet>");
    EXPECT_EQ(within.result, "parsed");
}

// Many siblings with text, about `bytes` long: the parser takes large inputs a part at a time.
QByteArray large(qsizetype bytes)
{
    // One element is 11 bytes long, and the division rounds down: for 200,000 bytes it gives
    // 18,181 elements, 199,998 bytes with the root.
    return "<r>" + QByteArray("<e>cell</e>").repeated(bytes / 11) + "</r>";
}

TEST(WorkbookXMLTests, LargeDocumentsReadAsIfWhole)
{
    const QByteArray whole = large(200'000);
    // The root ending exactly at 64 KiB, where a reader fed in parts sees the end of a document.
    const QByteArray edge = "<r>" + QByteArray(65'536 - 7, 'x') + "</r>";
    // Not const, because the loop below appends six more cases. They start "]]>" at bytes 65,532
    // to 65,537: the first two end before the 64 KiB edge, the next two lie across it and the last
    // two begin at or after it. The prefix "<r><e>" is 6 bytes long, hence start - 6.
    std::vector<Case> cases {
        {"whole", whole, "parsed"},
        {"cut in the middle", whole.left(150'001), "parse error"},
        {"cut after the root", whole + "\n<", "parse error"},
        {"text after the root", whole + "x", "parse error"},
        {"a comment after the root", whole + "<!-- end -->\n", "parsed"},
        {"text after a root ending at 64 KiB", edge + "x", "parse error"},
        {"a second root after one ending at 64 KiB", edge + "<r/>", "parse error"},
        {"cut after a root ending at 64 KiB", edge + "<", "parse error"},
        {"doctype past 64 KiB", whole + "<!DOCTYPE r>", "unsupported"},
        {"entity past 64 KiB", whole.left(100'000) + "<!-- <!Entity x 'y'> -->" + whole.mid(100'000), "unsupported"},
    };
    // The end of text reserved for CDATA, "]]>", on each side of 64 KiB and across it.
    for (int start = 65'532; start < 65'538; ++start)
        cases.push_back({"]]> in text across 64 KiB", "<r><e>" + QByteArray(start - 6, 'x') + "]]></e></r>", "parse error"});
    for (const Case& c : cases) {
        const Outcome outcome = read(c.data);
        EXPECT_EQ(outcome.result, c.result) << c.name;
        if (c.result == "unsupported") {
            EXPECT_EQ(outcome.events, 0) << c.name;
        }
    }
    // Start, text and end for each of 18,181 elements plus the root's own two make 54,545. The sum
    // holds only if no cell's text is split into two events where one part of the input ends.
    EXPECT_EQ(read(whole).events, 2 + 3 * (200'000 / 11));

    // Two, three and four bytes per character, at each offset against the edges of the parts.
    for (const QString& character : {QStringLiteral("é"), QStringLiteral("€"), QStringLiteral("😀")}) {
        for (int offset = 0; offset < 4; ++offset) {
            // Even at two bytes a character the text is 80,000 bytes long and must cross 64 KiB.
            // The leading letters shift it by 0 to 3 bytes, so the edge falls at different places
            // inside a character.
            const QString text = QString(offset, u'a') + character.repeated(40'000);
            QString delivered;
            // Text may come in several events, so the pieces are joined before comparing.
            WorkbookXML::read("<a>" + text.toUtf8() + "</a>", [&](const WorkbookXML::Event& event) {
                if (event.kind == Kind::text)
                    delivered += event.text;
                return true;
            });
            EXPECT_EQ(delivered, text) << character.toStdString() << " after " << offset;
        }
    }

    // Stopping early never reaches a fault further on.
    int events = 0;
    // The input breaks off inside a start tag, after more than 40,000 events; stopping at the
    // 1,000th returns normally instead of throwing a parse error.
    WorkbookXML::read(whole.left(150'001), [&](const WorkbookXML::Event&) { return ++events < 1'000; });
    EXPECT_EQ(events, 1'000);
}

TEST(WorkbookXMLTests, DeliversResolvedNamesAndEveryText)
{
    const QByteArray data = "<t:table xmlns:t=\"urn:t\" xmlns=\"urn:d\" xml:space=\"preserve\" plain=\"1\" t:name=\"S\">"
                            "<cell> </cell><cell>a &amp; <![CDATA[<b>]]></cell></t:table>";
    std::vector<WorkbookXML::Event> events;
    // The copies are read after the parse has returned, so an event has to own its names and text.
    WorkbookXML::read(data, [&](const WorkbookXML::Event& event) { return events.push_back(event), true; });

    ASSERT_FALSE(events.empty());
    const WorkbookXML::Event& root = events.front();
    EXPECT_EQ(root.kind, Kind::start);
    EXPECT_EQ(root.name, (WorkbookXML::Name {"table", "urn:t"}));
    // The xml prefix needs no declaration; the XML namespaces standard binds it to this name.
    EXPECT_EQ(root.attributes.value(u"space", u"http://www.w3.org/XML/1998/namespace"), "preserve");
    // An unprefixed attribute is in no namespace, default namespace or not.
    EXPECT_EQ(root.attributes.value(u"plain"), "1");
    EXPECT_EQ(root.attributes.value(u"plain", u"urn:d"), std::nullopt);
    EXPECT_EQ(root.attributes.value(u"name", u"urn:t"), "S");
    EXPECT_EQ(root.attributes.value(u"name"), std::nullopt);

    std::vector<QString> cells;
    QString text;
    for (const WorkbookXML::Event& event : events) {
        if (event.kind == Kind::text)
            text += event.text;
        // The exchange takes the text gathered so far and leaves it empty for the next cell. The
        // entity, the plain characters and the CDATA of the second cell add up to one string this
        // way.
        if (event.kind == Kind::end && event.name == WorkbookXML::Name {"cell", "urn:d"})
            cells.push_back(std::exchange(text, {}));
    }
    EXPECT_EQ(cells, (std::vector<QString> {" ", "a & <b>"})) << "whitespace-only text is kept";
    EXPECT_EQ(events.back().kind, Kind::end);
    EXPECT_EQ(events.back().name, (WorkbookXML::Name {"table", "urn:t"}));
}

TEST(WorkbookXMLTests, TheReceiverEndsTheParse)
{
    int events = 0;
    // Stopping at once is a normal end, even before the document's own fault.
    WorkbookXML::read("<a><b/><c/></a><broken", [&](const WorkbookXML::Event&) { return ++events, false; });
    // The receiver answered false to the root's start, so the unfinished tag after the root was
    // never reported.
    EXPECT_EQ(events, 1);

    events = 0;
    const auto throwing = [&](const WorkbookXML::Event&) -> bool {
        if (++events == 2)
            throw std::runtime_error("receiver");
        return true;
    };
    EXPECT_THROW(
        {
            try {
                // EXPECT_THROW compares the type alone, so the message is checked in here and the
                // exception is thrown on for the macro to see.
                WorkbookXML::read("<a><b/><c/></a>", throwing);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "receiver");
                throw;
            }
        },
        std::runtime_error);
    // Nothing more is delivered to a receiver that has thrown.
    EXPECT_EQ(events, 2);
}

TEST(WorkbookXMLTests, CancellationStopsBeforeAndDuring)
{
    CancelSource cancelled;
    cancelled.cancel();
    EXPECT_EQ(read("<a/>", cancelled.token()).result, "cancelled");

    CancelSource source;
    int events = 0;
    EXPECT_THROW(WorkbookXML::read(
                     siblings(100),
                     [&](const WorkbookXML::Event&) {
                         // The receiver cancels but still returns true, so the stop must come from
                         // the token and not from the return value.
                         if (++events == 3)
                             source.cancel();
                         return true;
                     },
                     source.token()),
                 Cancelled);
    // The token is looked at between events: the fourth is not delivered although most of the
    // document is left.
    EXPECT_EQ(events, 3);
}

TEST(WorkbookXMLTests, ValidateTakesTheCallersLimit)
{
    // The limit is inclusive: the document is 4 bytes long, so 4 passes and 3 is refused with the
    // same message as the built-in limit.
    EXPECT_NO_THROW(WorkbookXML::validate("<a/>", 4));
    EXPECT_EQ(read("<a/>").result, "parsed");
    try {
        WorkbookXML::validate("<a/>", 3);
        ADD_FAILURE() << "over the limit";
    } catch (const PreviewError& error) {
        EXPECT_EQ(error.text(), "This workbook exceeds the preview limits.");
    }
}

} // namespace
} // namespace vf
