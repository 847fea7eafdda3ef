/*
 * Checks code previews from the loader's text functions up to the finished view: shortening, line
 * offsets, colours, footer, ruler, wrapping and search. Most tests write a file to a temporary
 * tree and get its view from preview(), which returns once loading has ended, so they can read the
 * document at once. Later effects, such as a shared wrap change or a scroll to an error line,
 * arrive through events and are waited for. Positions are UTF-16 offsets in the shown text, where
 * block numbers count from 0 and ruler numbers from 1.
 */
#include "Platform/NotificationCenter.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/PreviewTextSettings.h"
#include "Previews/CodeLoader.h"
#include "Syntax/Languages.h"
#include "Previews/MediaAnalysisReader.h"
#include "PreviewsView/CodePreviewView.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewMessageView.h"
#include "PreviewsView/PreviewTextSearch.h"
#include "PreviewsView/RichPreview.h"
#include "PreviewsView/WQPreviewCodeTextView.h"
#include "PreviewsView/WQPreviewLineNumberRuler.h"
#include "TestSupport/RunQuietly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/ElidedLabel.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

using test::waitUntil;

// Settings that announce a change of the wrap switch as the program's store does: only when
// the value changes, with the settings as sender.
class Settings final : public QObject, public PreviewTextSettings {
public:
    // Mutable because notifications() is const but hands out a reference through which observers
    // register and posts are made.
    mutable NotificationCenter center;
    bool wrap = true;
    // Counts each call of the setter, even one that changes nothing, so a test can prove that no
    // call was made.
    int writes = 0;
    bool previewWrapLines() const override { return wrap; }
    void setPreviewWrapLines(bool value) override
    {
        ++writes;
        if (value == wrap)
            return;
        // Stored before the post, so an observer that reads the setting back gets the new value.
        wrap = value;
        center.post(QString::fromLatin1(NotificationName::previewWrappingChanged), this);
    }
    NotificationCenter& notifications() const override { return center; }
};

// Lives on the heap because the fallback callback keeps its address: moving the unique_ptr leaves
// the counter where it is.
struct Loaded {
    std::unique_ptr<CodePreviewView> view;
    int fallbacks = 0;
};

// A code preview of the file, made as hosts make it, waited for until it has loaded.
std::unique_ptr<Loaded> preview(const std::string& path, Settings& settings, QSize size = {480, 300})
{
    // Static, so one reader serves all these previews and is still there after this function
    // returns.
    static MediaAnalysisReader media;
    auto loaded = std::make_unique<Loaded>();
    Loaded* raw = loaded.get();
    PreviewView* view = RichPreview::makeView(URL::fileURL(path), ContentType(), settings, nullptr, media,
                                              [raw] { ++raw->fallbacks; });
    auto* code = qobject_cast<CodePreviewView*>(view);
    EXPECT_NE(code, nullptr) << path;
    // The view has no owner yet at this point, so a preview of another kind must be deleted by
    // hand.
    if (!code) {
        delete view;
        return loaded;
    }
    loaded->view.reset(code);
    code->resize(size);
    code->show();
    EXPECT_TRUE(waitUntil([&] { return !code->isLoading(); })) << path;
    // Delivers what loading has queued, such as layout, before a test measures the view.
    QCoreApplication::processEvents();
    return loaded;
}

QString footerText(const CodePreviewView& view)
{
    return view.footer()->leading()->text();
}

// Keeps a picture of the view when VF_SCREENSHOT_DIR names a folder, for looking at by hand.
void keepPicture(CodePreviewView& view, const QString& name)
{
    const QByteArray folder = qgetenv("VF_SCREENSHOT_DIR");
    // Without the variable nothing is written, so ordinary runs leave no pictures.
    if (!folder.isEmpty())
        view.grab().save(QString::fromLocal8Bit(folder) + "/" + name);
}

TEST(CodePreview, ACppFileIsColouredWithLineNumbersAndFooter)
{
    test::TempTree tree;
    const std::string path = tree.file("main.cpp", "#include <x>\nint main() {\n  return 0; // done\n}\n");
    Settings settings;
    auto loaded = preview(path, settings);
    CodePreviewView& view = *loaded->view;
    EXPECT_EQ(footerText(view), QStringLiteral("C++ · 4 lines"));
    keepPicture(view, QStringLiteral("main-cpp.png"));
    ASSERT_NE(view.ruler(), nullptr);
    // Four lines need one digit, but the ruler keeps room for at least two.
    EXPECT_EQ(view.ruler()->digits(), 2);
    // Each start is the previous one plus that line's length with its newline: 13 for the include,
    // 13 for main and 20 for the return give 13, 26 and 46.
    EXPECT_EQ(view.lineStarts(), (std::vector<qint64>{0, 13, 26, 46}));
    std::vector<qint64> numbers;
    for (const auto& label : view.ruler()->labels())
        numbers.push_back(label.number);
    EXPECT_EQ(numbers, (std::vector<qint64>{1, 2, 3, 4}));
    // "int" keeps its kind in its format, and so recolours in place for the dark appearance.
    const QTextBlock second = view.textView()->document()->findBlockByNumber(1);
    // The first fragment of the second line is the run formatted as one piece from its start, here
    // "int".
    const QTextCharFormat keyword = second.begin().fragment().charFormat();
    EXPECT_EQ(keyword.intProperty(CodeTheme::kindProperty), int(TokenKind::keyword));
    EXPECT_EQ(keyword.foreground().color(), QColor(0x9B2393));
    QPalette dark = view.palette();
    dark.setColor(QPalette::Window, QColor(0x1E1E1E));
    // A darker window colour in the palette is enough to recolour. The block held in second stays
    // valid because the document is not rebuilt.
    view.setPalette(dark);
    EXPECT_EQ(second.begin().fragment().charFormat().foreground().color(), QColor(0xFC5FA3));
}

TEST(CodePreview, LoaderTable)
{
    test::TempTree tree;
    struct Case {
        std::string name;
        std::string contents;
        QString footer;               // empty: a message instead
        std::optional<QString> note;  // the footer's right side
        QString message;
    };
    // One unit over the longest line that is kept whole.
    const std::string longLine(2001, 'x');
    // The unit at offset 2000 is the second half of an emoji: the cut moves before it.
    const std::string emojiLine = std::string(1999, 'y') + "\xF0\x9F\x98\x80" + "zz";
    const std::vector<Case> cases = {
        {"empty.txt", "", {}, {}, QStringLiteral("This file is empty.")},
        {"newline.txt", "\n", {}, {}, QStringLiteral("This file is empty.")},
        {"one.log", "one line\n", QStringLiteral("Log · 1 line"), std::nullopt, {}},
        {"two.log", "a\n\n", QStringLiteral("Log · 2 lines"), std::nullopt, {}},
        {"long.sh", longLine, QStringLiteral("Shell · 1 line · Long lines shortened"), std::nullopt, {}},
        {"emoji.sh", emojiLine, QStringLiteral("Shell · 1 line · Long lines shortened"), std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        const std::string path = tree.file(c.name, c.contents);
        // .log files are plain text by type; give them a language the way hosts would.
        if (c.name.ends_with(".log") || c.name.ends_with(".txt")) {
            // Copies the path, as the view calls this function on its own while loading.
            const auto text = [path](CancelToken) { return TextFile::read(URL::fileURL(path)); };
            CodePreviewView view(text, Language{QStringLiteral("Log"), Lexer::plain()}, settings);
            view.resize(480, 300);
            view.show();
            ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
            if (!c.message.isEmpty()) {
                ASSERT_NE(view.messageView(), nullptr);
                EXPECT_EQ(view.messageView()->text(), c.message);
            } else {
                EXPECT_EQ(footerText(view), c.footer);
            }
            continue;
        }
        auto loaded = preview(path, settings);
        EXPECT_EQ(footerText(*loaded->view), c.footer);
        const QString shown = loaded->view->textView()->string();
        EXPECT_TRUE(shown.endsWith(u" …"));
        // The two extra units are the space and the ellipsis put after the cut.
        EXPECT_LE(shown.size(), CodeLoader::maxLineLength + 2);
        // Skips back over the space and the ellipsis to the last unit kept. A high surrogate there
        // would mean that the emoji had been cut in half.
        EXPECT_FALSE(shown.at(shown.size() - 3).isHighSurrogate());
    }

    // 600 KB of lines: the first 512 KB are shown and the footer says so.
    std::string big;
    // Stops at 614400 bytes or just above, well past the 524288 that are shown.
    while (big.size() < 600 * 1024)
        big += "echo line of a large script\n";
    Settings settings;
    auto loaded = preview(tree.file("big.sh", big), settings);
    EXPECT_EQ(loaded->view->footer()->trailing()->text(), QStringLiteral("Showing first 512 KB"));
}

TEST(CodePreview, ShortensOnGraphemeBoundaries)
{
    struct Case {
        QString line;
        // The number of units left before the ellipsis, or -1 where the line is short enough to
        // stay as it is.
        qsizetype kept;
    };
    const QString surrogate = QString(1999, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + "b";
    // The e is at offset 1999 and its accent at 2000. A cut at 2000 would strip the accent, so the
    // whole character goes and 1999 units stay.
    const QString combined = QString(1999, u'a') + QStringLiteral("e\u0301") + "b";
    const std::vector<Case> cases = {
        {QString(2000, u'a'), -1},
        {QString(2001, u'a'), 2000},
        {surrogate, 1999},
        {combined, 1999},
    };
    for (const Case& c : cases) {
        // The second line shows that only the long line is cut and that its line break survives
        // behind the ellipsis.
        const auto shortened = CodeLoader::shortenLongLines(c.line + "\nnext");
        if (c.kept < 0) {
            EXPECT_FALSE(shortened);
            continue;
        }
        ASSERT_TRUE(shortened);
        EXPECT_EQ(*shortened, c.line.left(c.kept) + QStringLiteral(" …\nnext"));
    }
    // Five columns fit tab stops every four: a fills the first, the tab runs to the fourth and b
    // takes the fifth. The second line starts at 4, after three characters and a newline.
    const auto measured = CodeLoader::measure(QStringLiteral("a\tb\n\xD83D\xDE00"));
    EXPECT_EQ(measured.maxColumns, 5);
    EXPECT_EQ(measured.lineStarts, (std::vector<qint64>{0, 4}));
    // QTextDocument would start a new block at U+2029 and treat U+FFFC as an embedded object. Each
    // is replaced by one unit, so offsets do not move.
    EXPECT_EQ(CodeLoader::replaceDocumentMarks(QStringLiteral("a\u2029b\uFFFCc")), QStringLiteral("a¶b\uFFFDc"));
    // Offsets, tokens and line numbers agree with Qt's blocks.
    CancelSource never;
    // CRLF and a lone CR both become one newline and the last newline is dropped. "a¶b" and its
    // newline take offsets 0 to 3, "c" and its newline 4 and 5, so the lines start at 0, 4 and 6.
    const CodeDocument document = CodeLoader::render(QStringLiteral("a\u2029b\r\nc\rd\uFFFC\n"), Languages::c(),
                                                     false, std::nullopt, std::nullopt, never.token());
    EXPECT_EQ(document.lineStarts, (std::vector<qint64>{0, 4, 6}));
    EXPECT_EQ(document.storage->blockCount(), 3);
    EXPECT_EQ(document.storage->toPlainText(), QStringLiteral("a¶b\nc\nd\uFFFD"));
}

// The python3 that writes and reads property lists, or none.
bool havePython()
{
    // Importing plistlib is the whole check: the answer is whether that command succeeds.
    return test::runQuietly({"python3", "-c", "import plistlib"});
}

TEST(CodePreview, BinaryPropertyListsAreShownAsXml)
{
    if (!havePython())
        GTEST_SKIP() << "python3 with plistlib is not installed";
    test::TempTree tree;
    const std::string binary = tree.path("Info.plist");
    const std::string deep = tree.path("deep.plist");
    const std::string value = tree.path("value.txt");
    // Writes three files: a property list with many value types, a chain of 66 nested arrays (the
    // first list plus 65 wrappers), and the first value as Python source for the later comparison.
    const char* script = R"(
import plistlib, sys, datetime
value = {"name": "Vell & <Files>", "count": 42, "big": 2**64 - 1, "neg": -7, "ratio": 0.1,
         "on": True, "off": False, "data": b"\x00\x01binary", "list": [1, "two", [3.5]], "empty": {},
         "when": datetime.datetime(2026, 12, 15, 23, 5, 0), "unicode": "gr\u00fc\u00df \U0001F600"}
open(sys.argv[1], "wb").write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY))
chain = [0]
for _ in range(65):
    chain = [chain]
open(sys.argv[2], "wb").write(plistlib.dumps(chain, fmt=plistlib.FMT_BINARY))
open(sys.argv[3], "w").write(repr(value))
)";
    ASSERT_TRUE(test::runQuietly({"python3", "-c", script, binary, deep, value}));

    Settings settings;
    // Opened as another language, still converted.
    const std::string asSwift = tree.path("Info.swift");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(binary), QString::fromStdString(asSwift)));
    auto loaded = preview(asSwift, settings);
    CodePreviewView& view = *loaded->view;
    const QString xml = view.textView()->string();
    // The line count is taken from the view, so the test does not depend on how the XML is broken
    // into lines.
    EXPECT_EQ(footerText(view),
              QStringLiteral("Property List · %1 lines · Binary, shown as XML").arg(view.lineStarts().size()));
    const std::string xmlPath = tree.file("shown.xml", xml.toStdString());
    // Parses the shown text and compares values, not characters, so the layout of the XML is free.
    // The datetime import is needed for eval to read the saved date.
    const char* check = R"(
import plistlib, sys, datetime
shown = plistlib.loads(open(sys.argv[1], "rb").read())
expected = eval(open(sys.argv[2]).read())
sys.exit(0 if shown == expected else 1)
)";
    EXPECT_TRUE(test::runQuietly({"python3", "-c", check, xmlPath, value})) << xml.toStdString();

    auto refused = preview(deep, settings);
    // The deeply nested list is not shown but handed to the fallback, exactly once. The call may
    // come after loading has ended, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return refused->fallbacks == 1; }));
}

TEST(CodePreview, WrapSwitchIsSharedByEveryOpenPreview)
{
    test::TempTree tree;
    // The widest line is the last of many, not laid out yet when the preview opens.
    std::string python;
    for (int k = 0; k < 200; ++k)
        python += "x = 1\n";
    // The last line is 309 columns wide: 7 for the opening of print, 300 for the x's and 2 for the
    // closing.
    const std::string path = tree.file("a.py", python + "print('" + std::string(300, 'x') + "')\n");
    Settings settings;
    auto first = preview(path, settings);
    auto second = preview(path, settings);
    // All three views share one settings object, so a click in one can reach the others only
    // through its notification.
    auto hidden = preview(path, settings);
    hidden->view->hide();
    ASSERT_EQ(first->view->wrapsLines(), true);

    first->view->wrapButton()->click();
    EXPECT_FALSE(settings.wrap);
    ASSERT_TRUE(waitUntil([&] { return second->view->wrapsLines() == false; }));
    EXPECT_EQ(second->view->textView()->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(second->view->wrapButton()->isChecked());
    // Gives the hidden view every chance to react, so that the next check shows it really puts the
    // change off until it is shown.
    QCoreApplication::processEvents();
    EXPECT_EQ(hidden->view->wrapsLines(), true);
    hidden->view->show();
    ASSERT_TRUE(waitUntil([&] { return hidden->view->wrapsLines() == false; }));
    // Unwrapped, the text is as wide as its widest line and scrolls there; wrapped it does not.
    EXPECT_GE(first->view->unwrappedWidth(), 24 + 309 * CodeTheme::advance(CodeTheme::font()) - 1);
    // The scroll range is the text width less the viewport, with one pixel allowed for rounding.
    // It grows only after layout, so it is polled.
    ASSERT_TRUE(waitUntil([&] {
        return first->view->textView()->horizontalScrollBar()->maximum()
            >= first->view->unwrappedWidth() - first->view->textView()->viewport()->width() - 1;
    }));
    first->view->wrapButton()->click();
    ASSERT_TRUE(waitUntil([&] { return first->view->textView()->horizontalScrollBar()->maximum() == 0; }));
    // Turns wrapping off again, the value that the last check of this test expects to find
    // untouched.
    first->view->wrapButton()->click();

    // After the text view retires, the checkbox writes nothing.
    second->view->textView()->retireWithError(WQPreviewError(QStringLiteral("drawing")));
    ASSERT_TRUE(waitUntil([&] { return second->view->messageView() != nullptr; }));
    EXPECT_EQ(second->view->messageView()->text(), QStringLiteral("No Preview Available"));
    // Comparing the count also catches a write of the same value, which the wrap flag alone would
    // not show.
    const int writes = settings.writes;
    second->view->wrapButton()->click();
    EXPECT_EQ(settings.writes, writes);
    EXPECT_FALSE(settings.wrap);
}

TEST(CodePreview, CtrlFFindsInTheText)
{
    test::TempTree tree;
    const std::string path = tree.file("notes.rs", "fn main() {}\nfn other() { main(); }\n");
    Settings settings;
    auto loaded = preview(path, settings);
    CodePreviewView& view = *loaded->view;
    view.activateWindow();
    // Ctrl+F is sent to the text view itself, so the shortcut must work while the text has the
    // focus.
    view.textView()->setFocus();
    QTest::keyClick(view.textView(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return view.findBar()->isVisible(); }));
    QTest::keyClicks(view.findField(), QStringLiteral("MAIN"));
    // Capitals in the field find the lower case word, so the search ignores case.
    EXPECT_EQ(view.textSearch()->matches().size(), 2u);
    // Typing alone selects the first match, just after "fn ".
    EXPECT_EQ(view.textView()->selectedRange(), (PreviewTextRange{3, 4}));
    QTest::keyClick(view.findField(), Qt::Key_Return);
    // Return moves on to the second match: 13 units for the first line, then 13 more before the
    // call.
    EXPECT_EQ(view.textView()->selectedRange(), (PreviewTextRange{26, 4}));
    QTest::keyClick(view.findField(), Qt::Key_Escape);
    EXPECT_FALSE(view.findBar()->isVisible());
    // Closing the bar also takes the marks off the matches.
    EXPECT_TRUE(view.textView()->highlightedRanges().empty());
}

TEST(CodePreview, InvalidJsonIsMarkedAtItsLine)
{
    test::TempTree tree;
    const std::string path = tree.file("settings.json", "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3,\n  \"d\": ,\n  \"e\": 5\n}\n");
    Settings settings;
    auto loaded = preview(path, settings, {480, 300});
    CodePreviewView& view = *loaded->view;
    EXPECT_EQ(footerText(view), QStringLiteral("JSON · 7 lines"));
    EXPECT_EQ(view.footer()->trailing()->text(), QStringLiteral("Invalid JSON at line 5"));
    EXPECT_TRUE(view.footer()->warningIcon()->isVisible());
    ASSERT_NE(view.ruler(), nullptr);
    EXPECT_EQ(view.ruler()->digits(), 2);
    EXPECT_EQ(view.ruler()->highlightedLine(), 5);
    const QTextDocument* document = view.textView()->document();
    EXPECT_EQ(document->findBlockByNumber(4).blockFormat().background().color().red(), 0xFF);
    EXPECT_EQ(document->findBlockByNumber(3).blockFormat().background().style(), Qt::NoBrush);
    // As written: not re-indented.
    EXPECT_EQ(view.textView()->string(), QStringLiteral("{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3,\n  \"d\": ,\n  \"e\": 5\n}"));
    // The scroll waits for a usable layout and clears this value once done; before that the cursor
    // may still be elsewhere.
    ASSERT_TRUE(waitUntil([&] { return !view.pendingScrollLine(); }));
    EXPECT_EQ(view.textView()->textCursor().blockNumber(), 4);

    const QImage picture = view.grab().toImage();
    // A grab is in device pixels, so the size in the widget's units has to be scaled.
    EXPECT_EQ(picture.size(), QSize(480, 300) * picture.devicePixelRatio());
    keepPicture(view, QStringLiteral("invalid-json.png"));

    // Long invalid JSON: line 25 of 50 is centred once the view has room.
    std::string longJson = "[\n";
    for (int k = 2; k <= 50; ++k)
        longJson += k == 25 ? "  1 2,\n" : "  1,\n";
    auto tall = preview(tree.file("long.json", longJson), settings, {480, 300});
    EXPECT_EQ(tall->view->footer()->trailing()->text(), QStringLiteral("Invalid JSON at line 25"));
    ASSERT_TRUE(waitUntil([&] { return !tall->view->pendingScrollLine(); }));
    WQPreviewCodeTextView& text = *tall->view->textView();
    const QRect line = text.cursorRect(QTextCursor(text.document()->findBlockByNumber(24)));
    // A plain text edit scrolls by whole lines, so the line can be centred only roughly.
    EXPECT_NEAR(line.center().y(), text.viewport()->height() / 2, line.height() * 2);
}

TEST(CodeTheme, ColoursWeightsAndBounds)
{
    EXPECT_EQ(CodeTheme::lineHeight(11.5), 17);
    EXPECT_EQ(CodeTheme::lineHeight(13), 19);
    // Sixteen characters, so valid positions run from 0 to 15.
    QTextDocument document(QStringLiteral("abcdefghijklmnop"));
    using K = TokenKind;
    // Each token is an offset, a length and a kind. The one at -1 must not be clipped to position
    // 0, where it would replace the tag's colour, and the one at 14 would end at 19, past the
    // text.
    CodeTheme::apply({{0, 3, K::tag}, {4, 2, K::meta}, {-1, 2, K::string}, {7, 0, K::string}, {14, 5, K::string}},
                     document);
    // The last argument shifts the tokens: 0 to 2 become 10 to 12.
    CodeTheme::apply({{0, 3, K::comment}}, document, 10);
    const auto formatAt = [&](int position) {
        QTextCursor cursor(&document);
        // A cursor reports the format of the character before it, so it is placed one further on.
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    };
    struct Case {
        int position;
        std::optional<QColor> colour;
        bool semibold;
    };
    const std::vector<Case> cases = {
        {0, QColor(0x9B2393), false},  // tag: the keyword colour, regular
        {4, QColor(0x5D6C79), true},   // meta: the comment colour, semibold
        {6, std::nullopt, false},      // untouched between tokens
        {7, std::nullopt, false},      // empty token
        {10, QColor(0x5D6C79), false}, // offset 10
        {12, QColor(0x5D6C79), false},
        {13, std::nullopt, false},
        {15, std::nullopt, false},     // past the end: skipped whole, not clipped
    };
    for (const Case& c : cases) {
        const QTextCharFormat format = formatAt(c.position);
        if (c.colour)
            EXPECT_EQ(format.foreground().color(), *c.colour) << c.position;
        else
            EXPECT_FALSE(format.hasProperty(CodeTheme::kindProperty)) << c.position;
        EXPECT_EQ(format.fontWeight() == QFont::DemiBold, c.semibold) << c.position;
    }
    // Works from the kind stored in each format, without the tokens, and leaves the weights alone.
    CodeTheme::recolor(document, CodeTheme::Appearance::dark);
    EXPECT_EQ(formatAt(0).foreground().color(), QColor(0xFC5FA3));
    EXPECT_EQ(formatAt(4).fontWeight(), QFont::DemiBold);
}

TEST(CodePreview, TruncatedJsonIsReindentedOnlyWithoutComments)
{
    test::TempTree tree;
    std::string strict = "[\n";
    std::string commented = "[ // the   list\n";
    while (strict.size() < 600 * 1024) {
        // Strings grow little when indented, so the whole stays under the formatter's limit.
        strict += "\"abcdefghijklmnopqrstuvwxyz0123456789\",\n";
        commented += "{\"a\":1},\n";
    }
    Settings settings;
    auto reindented = preview(tree.file("strict.json", strict), settings);
    const QString reindentedText = reindented->view->textView()->string();
    // Each string gets two spaces that the file does not have, which shows that the text was
    // indented anew.
    EXPECT_TRUE(reindentedText.startsWith(QStringLiteral("[\n  \"abcdefghijklmnopqrstuvwxyz0123456789\",\n  \""))) << reindentedText.left(40).toStdString();
    EXPECT_EQ(reindented->view->footer()->trailing()->text(), QStringLiteral("Showing first 512 KB"));
    auto asRead = preview(tree.file("commented.json", commented), settings);
    // The run of spaces inside the comment and the missing indentation both show the text as it
    // was read.
    EXPECT_TRUE(asRead->view->textView()->string().startsWith(QStringLiteral("[ // the   list\n{\"a\":1},\n{")));
}

TEST(LineNumberRuler, FindsLinesAndSizesItsDigits)
{
    WQPreviewCodeTextView text;
    auto* ruler = WQPreviewLineNumberRuler::make(text, {0, 5, 10}, std::nullopt);
    ASSERT_NE(ruler, nullptr);
    struct Case {
        qint64 offset;
        qsizetype line;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {4, 0}, {5, 1}, {9, 1}, {10, 2}, {100, 2}})
        EXPECT_EQ(ruler->lineIndexContaining(c.offset), c.line) << c.offset;
    EXPECT_EQ(ruler->digits(), 2);
    auto* single = WQPreviewLineNumberRuler::make(text, {0}, std::nullopt);
    // A single line takes any offset from its start on.
    EXPECT_EQ(single->lineIndexContaining(7), 0);
    std::vector<qint64> hundred(100);
    // A hundred lines is the first count with three digits, which is what widens the ruler.
    for (qint64 k = 0; k < 100; ++k)
        hundred[std::size_t(k)] = k * 2;
    auto* wide = WQPreviewLineNumberRuler::make(text, hundred, 5);
    EXPECT_EQ(wide->digits(), 3);
    EXPECT_GT(wide->ruleThickness(), ruler->ruleThickness());
    // A retired text view gets no labels.
    text.retireWithError(WQPreviewError(QStringLiteral("line number layout")));
    EXPECT_TRUE(wide->labels().empty());
}

} // namespace
} // namespace vf
