#include "MarkdownView/MarkdownTextView.h"

#include "Markdown/MarkdownAttributes.h"
#include "Markdown/MarkdownLoader.h"
#include "Markdown/MarkdownMath.h"
#include "TestSupport/RunTask.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextTable>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace vf {
namespace {

using test::waitUntil;

// The text view with a document of its own, shown at a fixed size.
struct Shown {
    std::unique_ptr<QTextDocument> document = std::make_unique<QTextDocument>();
    std::unique_ptr<MarkdownTextView> view = std::make_unique<MarkdownTextView>();

    void install(int width = 400, int height = 200)
    {
        view->useTextStorage(document.get(), false);
        view->resize(width, height);
        view->show();
    }
    ~Shown() { view.reset(); }
};

QTextTable* firstTable(QTextDocument& document)
{
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            return table;
    }
    return nullptr;
}

// Tables are fitted to the text's width less the inset on both sides, again whenever that width
// changes, and not again for the same width.
TEST(MarkdownTextView, TablesAreFittedAgainOnlyWhenTheWidthChanges)
{
    MarkdownDocument loaded =
        MarkdownLoader::render(QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n"), false, URL::fileURL("/tmp", true), QPalette(), {});
    ASSERT_EQ(loaded.tables.size(), 1u);
    MarkdownTextView view;
    view.setTables(std::move(loaded.tables));
    ASSERT_TRUE(view.useTextStorage(loaded.storage.get(), false));
    QTextTable* table = firstTable(*loaded.storage);
    ASSERT_NE(table, nullptr);

    ASSERT_TRUE(view.refit(100));
    EXPECT_DOUBLE_EQ(table->format().width().rawValue(), 72);
    const int refits = view.refits();
    ASSERT_TRUE(view.refit(100));
    EXPECT_EQ(view.refits(), refits);

    view.resize(500, 300);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.viewport()->width() > 100; }));
    EXPECT_DOUBLE_EQ(table->format().width().rawValue(), view.viewport()->width() - 28);
    EXPECT_GT(view.refits(), refits);
}

// A selection holding a formula's picture copies as plain text with the formula's TeX; one
// without keeps the usual copy, rich text included.
TEST(MarkdownTextView, CopyingGivesFormulasBackAsTheirSource)
{
    Shown shown;
    QTextCursor cursor(shown.document.get());
    cursor.insertText(QStringLiteral("area "));
    QTextImageFormat picture;
    picture.setName(QStringLiteral("vf-asset:formula"));
    picture.setProperty(MarkdownMath::sourceKey,
                        MarkdownMath::Equation{QStringLiteral("x^2"), QStringLiteral("$x^2$"), false}.attribute());
    cursor.insertImage(picture);
    cursor.insertText(QStringLiteral(" in all"));
    shown.install();

    shown.view->selectAll();
    shown.view->copy();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), QStringLiteral("area $x^2$ in all"));
    EXPECT_EQ(copied->formats(), QStringList{QStringLiteral("text/plain")});

    QTextCursor words(shown.document.get());
    words.setPosition(0);
    words.setPosition(4, QTextCursor::KeepAnchor);
    shown.view->setTextCursor(words);
    shown.view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("area"));
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasHtml());
}

// The height of the tint painted under inline code, measured down the middle of the run.
int inlineCodeBackgroundHeight(double lineHeight)
{
    Shown shown;
    QTextCursor cursor(shown.document.get());
    QTextBlockFormat line;
    line.setLineHeight(lineHeight, QTextBlockFormat::FixedHeight);
    cursor.setBlockFormat(line);
    cursor.insertText(QStringLiteral("ab "));
    QTextCharFormat code;
    code.setProperty(MarkdownAttributes::inlineCode, true);
    cursor.insertText(QStringLiteral("        "), code);
    cursor.insertText(QStringLiteral(" cd"), QTextCharFormat());
    shown.install();
    QPalette light = shown.view->palette();
    light.setColor(QPalette::Base, Qt::white);
    shown.view->setPalette(light);
    QTextCursor middle(shown.document.get());
    middle.setPosition(7);
    const int x = shown.view->cursorRect(middle).center().x();
    const QImage image = shown.view->viewport()->grab().toImage();
    // Edges that fall between pixels are partly covered: each row counts by how much.
    std::vector<int> tint;
    for (int y = 0; y < image.height(); ++y)
        tint.push_back(255 - qGray(image.pixel(x, y)));
    const int full = *std::max_element(tint.begin(), tint.end());
    if (full == 0)
        return 0;
    double rows = 0;
    for (const int t : tint)
        rows += double(t) / full;
    return int(std::lround(rows));
}

// A line of 18 points or more gets a background 16 high; a lower one, 2 less than the line.
TEST(MarkdownTextView, InlineCodeGetsARoundedBackgroundSizedByItsLine)
{
    EXPECT_EQ(inlineCodeBackgroundHeight(20), 16);
    EXPECT_EQ(inlineCodeBackgroundHeight(15), 13);
}

} // namespace
} // namespace vf
