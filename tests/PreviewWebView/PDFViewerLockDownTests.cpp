/*
 * Checks how far the engine's built-in PDF viewer is let in, at three levels: the rules that admit
 * or refuse a URL, the settings of a page, and what happens to a PDF when the viewer is off. The
 * first needs no page, while the other two build an HTMLWebSession that serves a tiny PDF from
 * memory. A session's profile must outlive its pages, which decides the order of declaration and
 * deletion in these tests.
 */
#include "PreviewWebView/HTMLWebSession.h"
#include "PreviewWebView/WebContentRules.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WebHostFixture.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

// A catalogue with an empty page tree: enough to be served as a PDF, with nothing to draw.
const QByteArray minimalPDF = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                              "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                              "trailer << /Root 1 0 R >>\n%%EOF\n";

QCoro::Task<HTMLPreviewResource> servePDF(QUrl, CancelToken)
{
    // Gives the same bytes for whatever URL is asked. The MIME type is what tells the engine to
    // treat them as a PDF.
    co_return HTMLPreviewResource {minimalPDF, QStringLiteral("application/pdf")};
}

// A `url` that starts with a slash is a path on the document's own host; the others are complete.
// The two flags are the answers expected from the rules without and with the PDF viewer.
struct RuleCase {
    const char* url;
    bool onPage;
    bool onPDF;
};

TEST(PDFViewerLockDown, OnlyAPDFProfileAdmitsTheViewersOwnRequests)
{
    const QUrl document = test::documentURL(QStringLiteral("document.pdf"));
    const QString own = QStringLiteral("vellfiles-html://") + document.host();
    const WebContentRules page(document);
    const WebContentRules pdf(document, true);
    // The refused entries sit close to the admitted ones: the same scheme with another host,
    // another extension's identifier, another chrome page. A rule that looked at the scheme alone
    // would let them through.
    const RuleCase cases[] = {
        {"/document.pdf", true, true},
        {"/other.css", true, true},
        {"vellfiles-html://0b7e6e0c-5a4b-4d8e-9a51-0e7f1c2d3a4b/document.pdf", false, false},
        {"chrome-extension://mhjfbmdgcfjbbpaeojofohoefgiehjai/index.html", false, true},
        {"chrome-extension://mhjfbmdgcfjbbpaeojofohoefgiehjai/pdf_viewer_wrapper.js", false, true},
        {"chrome://resources/js/cr.m.js", false, true},
        {"chrome-extension://aaaabbbbccccddddeeeeffffgggghhhh/index.html", false, false},
        {"chrome://settings/", false, false},
        {"chrome-untrusted://resources/x.js", false, false},
        {"https://example.com/document.pdf", false, false},
        {"file:///etc/passwd", false, false},
        {"data:application/pdf;base64,JVBERi0=", false, false},
    };
    for (const RuleCase& c : cases) {
        const QString text = QString::fromUtf8(c.url);
        const QUrl url(text.startsWith(u'/') ? own + text : text);
        EXPECT_EQ(page.admits(url), c.onPage) << c.url;
        EXPECT_EQ(pdf.admits(url), c.onPDF) << c.url;
    }
}

TEST(PDFViewerLockDown, TheViewerIsOnForPDFPagesOnly)
{
    QWidget holder;
    // Both settings go through the same steps, so the first pass shows that the attributes are off
    // unless asked for.
    for (const bool pdfViewer : {false, true}) {
        HTMLWebSession::Limits limits;
        limits.pdfViewer = pdfViewer;
        HTMLWebSession session(test::documentURL(QStringLiteral("document.pdf")),
                               WebPreviewContent::buffered(&servePDF), limits, [](const QUrl&) {});
        QWebEnginePage* page = session.makePage(&holder);
        QWebEngineSettings* settings = page->settings();
        EXPECT_EQ(settings->testAttribute(QWebEngineSettings::PluginsEnabled), pdfViewer);
        EXPECT_EQ(settings->testAttribute(QWebEngineSettings::PdfViewerEnabled), pdfViewer);
        // Scripts and WebGL stay off in both passes; turning on the PDF viewer does not bring them
        // along.
        EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::JavascriptEnabled));
        EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::WebGLEnabled));
        // The profile's own defaults stay locked for any other page of it.
        EXPECT_FALSE(session.profile()->settings()->testAttribute(QWebEngineSettings::PluginsEnabled));
        // The holder outlives the session, so leaving the page to its parent would destroy it
        // after its profile. Qt WebEngine needs the page to go first.
        delete page;
    }
}

TEST(PDFViewerLockDown, WithTheViewerOffAPDFIsDownloadedNowhere)
{
    test::TempTree tree;
    const QUrl document = test::documentURL(QStringLiteral("document.pdf"));
    HTMLWebSession session(document, WebPreviewContent::buffered(&servePDF), HTMLWebSession::Limits(),
                           [](const QUrl&) {});
    // Declared after the session so that it is destroyed before it, taking along the page it is
    // parent to.
    QWebEngineView view;
    view.setPage(session.makePage(&view));
    // An empty folder of the test's own, so a file saved there would show up in the last check.
    session.profile()->setDownloadPath(QString::fromStdString(tree.root()));
    // The engine may delete the request once it is over, and the pointer then turns null instead
    // of dangling. The checks below allow for both.
    QPointer<QWebEngineDownloadRequest> download;
    // Notes the request without accepting it.
    QObject::connect(session.profile(), &QWebEngineProfile::downloadRequested,
                     [&download](QWebEngineDownloadRequest* requested) { download = requested; });
    view.resize(400, 400);
    view.show();
    view.page()->load(document);

    ASSERT_TRUE(test::waitUntil([&] { return !download.isNull(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !download || download->isFinished(); }));
    if (download) {
        // A finished request may have been completed, interrupted or cancelled, so the state has
        // to be checked as well.
        EXPECT_EQ(download->state(), QWebEngineDownloadRequest::DownloadCancelled);
    }
    EXPECT_TRUE(test::namesIn(tree.root()).empty());
}

} // namespace
} // namespace vf
