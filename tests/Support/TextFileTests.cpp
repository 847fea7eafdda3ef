/*
 * Pins down how TextFile turns bytes into text: which bytes count as text, which encoding they are
 * read in, where a long file is cut and what is thrown. Small helpers build the contents in
 * memory, TempTree puts them on disk and read fetches them through a file URL, while decode and
 * normalizeNewlines are also called directly. decode answers an empty optional for bytes that are
 * not text; read throws NotText for what it refuses, such as a folder, and PosixError when the
 * file cannot be opened.
 */
#include "Support/OwnThread.h"
#include "Support/TextFile.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using namespace vf;
using vf::test::TempTree;

namespace {

// Borrows the bytes, so the array must outlive the view; the explicit size lets zero bytes
// through.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Lines of `width` bytes (the line feed included) up to `total` bytes.
QByteArray asciiLines(qsizetype total, qsizetype width)
{
    QByteArray bytes;
    bytes.reserve(total);
    while (bytes.size() < total) {
        // With a width of 100 the line feeds fall on offsets 99, 199 and so on. The letter changes
        // with each line, so a cut one line off gives a different text.
        const qsizetype line = bytes.size() / width;
        if ((bytes.size() + 1) % width == 0)
            bytes += '\n';
        else
            bytes += char('a' + line % 26);
    }
    return bytes;
}

// Writes the byte order mark, then each code unit as two bytes; a surrogate pair keeps its order
// of units and only the bytes within each unit swap.
QByteArray utf16(const QString& text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const char low = char(u & 0xFF), high = char(u >> 8);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}

} // namespace

TEST(TextFile, LongFileIsCutBeforeTheLastLineOfThePrefix)
{
    TempTree tree;
    const QByteArray content = asciiLines(600'000, 100);
    const auto path = tree.file("long.txt", view(content));

    const TextFile text = TextFile::read(URL::fileURL(path));
    EXPECT_TRUE(text.isTruncated);
    const QByteArray prefix = content.left(TextFile::limit);
    // The cut falls on the last line feed within the limit, and that line feed is left out too.
    EXPECT_EQ(text.text, QString::fromLatin1(prefix.left(prefix.lastIndexOf('\n'))));
    EXPECT_LE(text.text.size(), TextFile::limit);
}

TEST(TextFile, FileOfExactlyTheLimitIsWhole)
{
    TempTree tree;
    // A size equal to the limit is not a cut, so nothing is dropped, not even a last line without
    // its line feed.
    const QByteArray content = asciiLines(TextFile::limit, 100);
    const auto path = tree.file("exact.txt", view(content));

    const TextFile text = TextFile::read(URL::fileURL(path));
    EXPECT_FALSE(text.isTruncated);
    EXPECT_EQ(text.text, QString::fromLatin1(content));
}

TEST(TextFile, TruncatedPrefixWithoutLineLosesOnlyTheCutCharacter)
{
    TempTree tree;
    // "a", then "é" (C3 A9): a limit of 2 cuts the é in two.
    const auto path = tree.file("cut.txt", "a\xC3\xA9z");
    // The prefix is "a" and C3, with no line feed to cut at, so only the incomplete character
    // goes.
    const TextFile text = TextFile::read(URL::fileURL(path), 2);
    EXPECT_TRUE(text.isTruncated);
    EXPECT_EQ(text.text, QStringLiteral("a"));
}

TEST(TextFile, DecodeTable)
{
    const QByteArray hundred(100, 'x');
    // Two bells among 100 bytes still pass as text, three do not.
    QByteArray twoBells = hundred, threeBells = hundred;
    twoBells[10] = twoBells[20] = '\a';
    threeBells[10] = threeBells[20] = threeBells[30] = '\a';
    QByteArray zeroEarly(10'000, 'x'), zeroLate(10'000, 'x');
    // Offset 8,191 is the last of the first 8 KiB and 8,192 the first one after it.
    zeroEarly[8'191] = '\0';
    zeroLate[8'192] = '\0';

    // An empty optional means "not text", while an empty file is text of no length. Literals
    // holding zero bytes give their length, since QByteArray would otherwise stop at the first
    // zero. An unfinished character at the end is dropped only if its bytes could begin one: a
    // final C3 vanishes, but a final 80 makes the whole text Windows-1252, where it is the euro
    // sign.
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QString> text;
    } cases[] = {
        {"empty", {}, QString()},
        {"two bells in 100 bytes", twoBells, QString::fromLatin1(twoBells)},
        {"three bells in 100 bytes", threeBells, std::nullopt},
        {"zero byte in the first 8 KiB", zeroEarly, std::nullopt},
        {"zero byte after the first 8 KiB", zeroLate, QString::fromLatin1(zeroLate)},
        {"tabs, form feed and escape are text", QByteArray("a\tb\fc\x1B[0m\r\n"), QStringLiteral("a\tb\fc\x1B[0m\r\n")},
        {"UTF-16LE without its mark", QByteArray("\xFF\xFEh\0i\0", 6), QStringLiteral("hi")},
        {"UTF-16BE without its mark", QByteArray("\xFE\xFF\0h\0i", 6), QStringLiteral("hi")},
        {"UTF-16 with an odd length", QByteArray("\xFF\xFEh\0i", 5), std::nullopt},
        {"UTF-16 with a lone surrogate", QByteArray("\xFF\xFE\x00\xD8h\0", 6), std::nullopt},
        {"UTF-8 without its mark", QByteArray("\xEF\xBB\xBFh\xC3\xA9"), QStringLiteral("hé")},
        {"Windows-1252", QByteArray("caf\xE9 \x80\x96\x9F"), QStringLiteral("café €–Ÿ")},
        {"UTF-8 cut after one of two bytes", QByteArray("ab\xC3"), QStringLiteral("ab")},
        {"UTF-8 cut after two of three bytes", QByteArray("ab\xE2\x82"), QStringLiteral("ab")},
        {"UTF-8 cut after three of four bytes", QByteArray("ab\xF0\x9F\x98"), QStringLiteral("ab")},
        {"last byte that cannot start a character", QByteArray("Total 5\x80"), QStringLiteral("Total 5€")},
        {"last bytes that cannot start a character", QByteArray("abc\xFF\x99"), QStringLiteral("abcÿ™")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextFile::decode(c.bytes), c.text) << c.name;
}

TEST(TextFile, UnassignedWindows1252BytesAreNotText)
{
    // Windows-1252 has no character for these five. The E9 before a space already rules out UTF-8,
    // so that reading is the one put to the test.
    for (const char byte : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
        const QByteArray bytes = QByteArray("caf\xE9 ") + byte;
        EXPECT_EQ(TextFile::decode(bytes), std::nullopt) << int(static_cast<unsigned char>(byte));
    }
}

TEST(TextFile, LineEndsBecomeLineFeeds)
{
    // A CR LF pair counts once: after c come LF, CR and CR LF, which make three line feeds.
    EXPECT_EQ(TextFile::normalizeNewlines(QStringLiteral("a\r\nb\rc\n\r\r\nd")), QStringLiteral("a\nb\nc\n\n\nd"));

    TempTree tree;
    const auto path = tree.file("crlf.txt", "one\r\ntwo\rthree\n");
    EXPECT_EQ(TextFile::read(URL::fileURL(path)).text, QStringLiteral("one\ntwo\nthree\n"));
}

// Characters whose UTF-16 code units hold a 0x0A byte: U+0A05 (05 0A / 0A 05) and U+010A.
TEST(TextFile, LongUtf16FileIsText)
{
    const QString line = QStringLiteral("ਅĊ line of text 😀\n");
    QString whole;
    // size() counts code units of two bytes each, so the file gets at least 600,000 bytes.
    while (whole.size() * 2 < 600'000)
        whole += line;

    for (const bool littleEndian : {true, false}) {
        TempTree tree;
        const QByteArray bytes = utf16(whole, littleEndian);
        const auto path = tree.file("wide.txt", view(bytes));

        const TextFile text = TextFile::read(URL::fileURL(path));
        EXPECT_TRUE(text.isTruncated) << littleEndian;
        EXPECT_FALSE(text.text.isEmpty()) << littleEndian;
        // The text must be followed by a real line feed in the original; a search for a single 0A
        // byte would stop inside one of the first two characters of a line.
        EXPECT_TRUE(whole.startsWith(text.text + QLatin1Char('\n'))) << littleEndian;
        EXPECT_TRUE(text.text.endsWith(QStringLiteral("😀"))) << littleEndian;
    }
}

TEST(TextFile, Utf16PrefixWithoutLineKeepsWholeCharacters)
{
    TempTree tree;
    const QString emoji = QStringLiteral("😀").repeated(20);
    const auto path = tree.file("emoji.txt", view(utf16(emoji, true)));
    // Mark, ten whole pairs, then one, two or three bytes of the eleventh.
    for (const std::int64_t limit : {2 + 40 + 1, 2 + 40 + 2, 2 + 40 + 3}) {
        // Each emoji takes four bytes, so limits of 43, 44 and 45 end inside the eleventh. At 44 a
        // whole code unit has been read, but it is only the first half of a pair and has to go as
        // well.
        const TextFile text = TextFile::read(URL::fileURL(path), limit);
        EXPECT_TRUE(text.isTruncated) << limit;
        EXPECT_EQ(text.text, QStringLiteral("😀").repeated(10)) << limit;
    }
}

TEST(TextFile, WhatIsNotARegularFileIsNotText)
{
    TempTree tree;
    const auto folder = tree.folder("folder");
    EXPECT_THROW(TextFile::read(URL::fileURL(folder)), TextFile::NotText);
    // A link is followed, so it is the target that must be a regular file.
    const auto linked = tree.symlink("link", tree.file("target.txt", "via link"));
    EXPECT_EQ(TextFile::read(URL::fileURL(linked)).text, QStringLiteral("via link"));
    // Both files exist, so it is the limit that gets them refused: a negative one here, the
    // largest possible one next.
    EXPECT_THROW(TextFile::read(URL::fileURL(tree.file("x.txt")), -1), TextFile::NotText);
    EXPECT_THROW(TextFile::read(URL::fileURL(tree.file("y.txt")), std::numeric_limits<std::int64_t>::max()),
                 TextFile::NotText);
}

// A pipe with no writer must not stall the read: it is refused as soon as it is opened.
TEST(TextFile, PipeWithoutWriterIsNotTextAtOnce)
{
    TempTree tree;
    const URL pipe = URL::fileURL(tree.fifo("pipe"));
    enum Outcome { text, notText, otherError };
    // Opening a pipe for reading normally blocks until a writer comes, hence a thread of its own.
    // The closure turns each ending into an Outcome, so no exception has to cross threads.
    const Outcome outcome = vf::test::runTask(OwnThread::run([pipe] {
        try {
            TextFile::read(pipe);
            return text;
        } catch (const TextFile::NotText&) {
            return notText;
        } catch (...) {
            return otherError;
        }
    }));
    EXPECT_EQ(outcome, notText);
}

TEST(TextFile, OpenFailureKeepsItsErrno)
{
    TempTree tree;
    try {
        TextFile::read(URL::fileURL(tree.path("missing.txt")));
        // Reached only if read did not throw.
        FAIL() << "read a missing file";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, ENOENT);
    }
}

TEST(TextFile, NamesThatAreNotUtf8AreRead)
{
    TempTree tree;
    // A lone E9 is not valid UTF-8: a name passed through a QString would lose it and another file
    // would be looked for, so the raw bytes have to survive in the URL.
    const auto path = tree.file("caf\xE9.txt", "bytes");
    EXPECT_EQ(TextFile::read(URL::fileURL(path)).text, QStringLiteral("bytes"));
}
