#include "OneNoteView/OneNoteContentsView.h"
#include "OneNoteView/OneNotePreviewView.h"

#include "PreviewsView/PreviewMessageView.h"
#include "TestSupport/Corpus.h"
#include "TestSupport/ScreenshotFolder.h"
#include "WindowSheets/ElidedLabel.h"
#include "WebPreviewFixture.h"

#include <QComboBox>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <filesystem>

namespace vf {
namespace {

// The OneNote files users have, as the desktop and web applications saved them, read in place.
class AppOneNoteCorpus : public AppWebPreview {
protected:
    // Opens the file's folder and presses Space on the file.
    void spaceOn(const std::string& relative)
    {
        const std::filesystem::path path = test::corpusFile(relative);
        const std::filesystem::path folder = path.parent_path();
        const int rows = int(std::distance(std::filesystem::directory_iterator(folder), {}));
        BrowserViewController& pane = open(folder.string(), rows);
        pane.select({URL::fileURL(path.string())}, true);
        pressSpace();
    }

    bool showsPage(OneNotePreviewView& view, const QString& title)
    {
        QWebEngineView* web = view.web();
        if (!web || !view.page()->isShowing() || web->page()->isLoading())
            return false;
        // The title's first paragraph; the date and time follow it.
        return evaluate(*web->page(), QStringLiteral("(document.querySelector('header > *') || {textContent: ''}).textContent"))
            == title;
    }
};

struct CorpusSection {
    const char* file;
    QStringList titles;
    // Per page, a phrase of its text ("" for a page of a title alone).
    QStringList phrases;
    // Per page, the pictures it shows decoded, by their labels, and how many attached files it
    // shows with their size.
    QStringList shown;
};

class AppOneNoteCorpusSection : public AppOneNoteCorpus, public testing::WithParamInterface<CorpusSection> {};

// Each section shows its first page, its menu lists every page's title, and each page shows its
// title and the text that the file holds for it.
TEST_P(AppOneNoteCorpusSection, SpaceShowsItsPagesWithTitlesAndText)
{
    const CorpusSection& section = GetParam();
    spaceOn(section.file);
    const QString first = section.titles.front();
    OneNotePreviewView* view =
        shown<OneNotePreviewView>([&](OneNotePreviewView& candidate) { return showsPage(candidate, first); });
    ASSERT_NE(view, nullptr);
    QComboBox* contents = view->header()->contents();
    QStringList listed;
    for (int i = 0; i < contents->count(); ++i)
        listed << contents->itemText(i).trimmed();
    EXPECT_EQ(listed, section.titles);
    for (qsizetype page = 0; page < section.titles.size(); ++page) {
        if (page > 0) {
            click(view->header()->next());
            ASSERT_TRUE(test::waitUntil([&] { return showsPage(*view, section.titles[page]); }));
        }
        const QString text = evaluate(*view->web()->page(), QStringLiteral("document.body.textContent"));
        EXPECT_TRUE(text.contains(section.phrases[page])) << text.toStdString();
        const auto pictures = [&] {
            return evaluate(*view->web()->page(),
                            QStringLiteral("Array.from(document.images).filter(i => i.complete && i.naturalWidth > 0)"
                                           ".map(i => i.alt).join(',') + '|' + document.querySelectorAll('.chip .size').length"));
        };
        EXPECT_TRUE(test::waitUntil([&] { return pictures() == section.shown[page]; })) << pictures().toStdString();
    }
    if (section.titles.front() == u"Test Page") {
        EXPECT_TRUE(view->window()->grab().save(test::screenshotFolder() + "/onenote-corpus-section.png"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, AppOneNoteCorpusSection,
    testing::Values(CorpusSection{"onenote/New Section 1.one", {"Test Page"}, {"sed diam nonumy eirmod tempor invidunt"},
                                  {"example images from TESTIMAGES archive|0"}},
                    CorpusSection{"onenote/New Section Group/New Section 1.one", {"Test Page 2"}, {""}, {"|0"}},
                    CorpusSection{"onenote/New Section Group/New Section 2.one", {"Test Page 3", "Test Page 4"},
                                  {"", "ff-16b-2c-44100hz.mp3"}, {"dummy_1.png|0", "|1"}}));

TEST_F(AppOneNoteCorpus, SpaceOnThePackagedNotebookListsItsSections)
{
    spaceOn("onenote/New Section Group/Open Notebook.onetoc2");
    OneNoteContentsView* listing = shown<OneNoteContentsView>(
        [](OneNoteContentsView& candidate) { return !candidate.isLoading() && !candidate.list()->findChildren<ElidedLabel*>().isEmpty(); });
    ASSERT_NE(listing, nullptr);
    QStringList names;
    for (const ElidedLabel* label : listing->list()->findChildren<ElidedLabel*>())
        names << label->text();
    EXPECT_EQ(names, (QStringList{"New Section 1", "New Section 2"}));
}

// Saved empty in the revision store.
TEST_F(AppOneNoteCorpus, SpaceOnTheEmptyNotebookSaysItListsNoSections)
{
    spaceOn("onenote/Open Notebook (revision store).onetoc2");
    OneNoteContentsView* empty = shown<OneNoteContentsView>(
        [](OneNoteContentsView& candidate) { return !candidate.isLoading() && candidate.messageView(); });
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->messageView()->text(), QStringLiteral("This notebook lists no sections."));
}

} // namespace
} // namespace vf
