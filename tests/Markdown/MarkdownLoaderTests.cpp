#include "Markdown/MarkdownLoader.h"

#include "Markdown/MarkdownAttributes.h"
#include "Platform/Cancel.h"
#include "Platform/Error.h"

#include <QCoreApplication>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace vf {
namespace {

MarkdownDocument rendered(const QString& text, const CancelToken& token = {})
{
    return MarkdownLoader::render(text, false, URL::fileURL("/tmp", true), QPalette(), token);
}

// An object character would become a picture and a paragraph separator a block break: both are
// replaced before parsing, so the paragraph stays one block of the same text.
TEST(MarkdownLoader, CharactersTheTextSystemMisreadsAreReplacedFirst)
{
    const MarkdownDocument document = rendered(QStringLiteral("a\uFFFCb\u2029c\n"));
    EXPECT_EQ(document.storage->toPlainText(), QStringLiteral("a\uFFFDb\u00B6c"));
    EXPECT_EQ(document.storage->blockCount(), 1);
    EXPECT_FALSE(document.isSource);
}

// Inline code keeps its flag but not Qt's square fill: the view paints it rounded instead.
TEST(MarkdownLoader, InlineCodeIsLeftForTheViewToFill)
{
    const MarkdownDocument document = rendered(QStringLiteral("a `x` b\n"));
    int code = 0;
    for (auto fragment = document.storage->begin().begin(); !fragment.atEnd(); ++fragment) {
        const QTextCharFormat format = fragment.fragment().charFormat();
        if (!format.boolProperty(MarkdownAttributes::inlineCode))
            continue;
        ++code;
        EXPECT_EQ(fragment.fragment().text(), QStringLiteral("x"));
        EXPECT_EQ(format.background().style(), Qt::NoBrush);
    }
    EXPECT_EQ(code, 1);
}

// The blocks' budget decides between the rendered text and the source, with the same words.
TEST(MarkdownLoader, ADocumentOneBlockOverTheBudgetShowsAsSource)
{
    for (const int blocks : {4096, 4097}) {
        QString text;
        for (int i = 0; i < blocks; ++i)
            text += QStringLiteral("p\n\n");
        const MarkdownDocument document = rendered(text);
        EXPECT_EQ(document.isSource, blocks > 4096) << blocks;
        EXPECT_EQ(document.wordCount, std::size_t(blocks)) << blocks;
        if (document.isSource) {
            EXPECT_EQ(document.storage->toPlainText(), text) << "the source as read";
        }
    }
}

// Rendered on the loading thread, the text is the main thread's once handed over.
TEST(MarkdownLoader, TheStorageBelongsToTheMainThreadWhenItArrives)
{
    std::optional<MarkdownDocument> document;
    std::thread loading([&] { document = rendered(QStringLiteral("# Title\n\nText\n")); });
    loading.join();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->storage->thread(), QCoreApplication::instance()->thread());
}

TEST(MarkdownLoader, ACancelledLoadEndsWithTheCancellationAndNothingElse)
{
    CancelSource source;
    source.cancel();
    EXPECT_THROW(rendered(QStringLiteral("text\n"), source.token()), Cancelled);
}

} // namespace
} // namespace vf
