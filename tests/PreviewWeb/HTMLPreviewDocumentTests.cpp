/*
 * Checks how a local HTML page and the style sheets and pictures of its folder are served to a web
 * view under an origin made for that page. Pages are opened from files in a temporary tree, asked
 * for by URL, and the result or exception is compared as a short string. The tests cover address
 * parsing, opening, the kinds and sizes of resources, the request, byte and pixel allowances,
 * caching, and the refusal to answer once the page's file has changed. Allowances and failures are
 * remembered by the document, so tests open a new one where a clean count is needed. Reading the
 * page as source text and spending allowances on one picture are tested on their own at the end.
 */
#include "PreviewWeb/HTMLPreviewDocument.h"

#include "Files/ChosenFile.h"
#include "Platform/Error.h"
#include "Previews/PreviewError.h"
#include "TestSupport/PictureBytes.h"
#include "TestSupport/PosixChecks.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include "ServedOutcome.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf {
namespace {

using test::runTask;

using test::outcomeOf;

// Opens without a pinned file, so the page is whatever is at the path at that moment.
std::shared_ptr<HTMLPreviewDocument> openPage(const std::string& path)
{
    return HTMLPreviewDocument::open(URL::fileURL(path), nullptr);
}

// A request of the page for a path relative to its folder, written as the engine would send it.
QUrl request(const HTMLPreviewDocument& document, const QString& encodedPath)
{
    // The path goes in exactly as written, so a test can send sequences such as %2E%2E or %2F that
    // building a path from plain names would not produce.
    return QUrl(document.url().toString(QUrl::RemovePath | QUrl::FullyEncoded) + u'/' + encodedPath);
}

// Waits for the read to finish and lets its exception through, for outcomeOf or the test to catch.
HTMLPreviewResource fetch(HTMLPreviewDocument& document, const QUrl& url)
{
    return runTask(document.read(url));
}

std::string outcomeAt(HTMLPreviewDocument& document, const QString& encodedPath)
{
    return outcomeOf([&] { return fetch(document, request(document, encodedPath)); });
}

// Sets the file's modification time a second later, changing nothing else of its content.
void touchLater(const std::string& path)
{
    struct stat status {};
    // A failed ASSERT leaves this helper but not the test that called it, which goes on with the
    // file untouched.
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The access time comes first and is kept. Adding a whole second makes the change visible even
    // on file systems with coarse times, and leaves the nanoseconds in their valid range.
    const timespec times[2] = {status.st_atim, {status.st_mtim.tv_sec + 1, status.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(HTMLPreviewDocument, TheHeadCarriesThePolicyInFourPieces)
{
    EXPECT_EQ(std::strlen(HTMLPreviewDocument::policy), 256u);
    const QByteArray& head = HTMLPreviewDocument::head();
    // 89 bytes before the policy, 256 of policy and 58 after it make 403, which is why the policy
    // is looked for at offset 89 below. A change to the policy's length moves both totals.
    EXPECT_EQ(head.size(), 403);
    EXPECT_TRUE(head.startsWith(R"(<!doctype html><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content=")"));
    EXPECT_EQ(head.mid(89, 256), QByteArray(HTMLPreviewDocument::policy));
    EXPECT_TRUE(head.endsWith(R"("><meta http-equiv="x-dns-prefetch-control" content="off">)"));
}

TEST(HTMLPreviewDocument, ComponentsAcceptOnlyThisOriginsPlainPaths)
{
    // The origin has a path of its own to show that it plays no part: "/page.html" is accepted
    // although the origin's page is "/deep/page.html".
    const QUrl origin(u"vellfiles-html://0b8c3f1e-7a2d-4f6b-9c1e-2d3f4a5b6c7d/deep/page.html"_qs);
    const QString base = u"vellfiles-html://0b8c3f1e-7a2d-4f6b-9c1e-2d3f4a5b6c7d"_qs;
    // Fifteen times "a/" and a last "b" make 16 pieces, the most that is accepted. With another
    // "a/" in front, the same string makes 17 and is refused.
    const QString sixteen = QString(u"a/"_qs).repeated(15) + u"b"_qs;
    struct Case {
        QString url;
        // Empty means that the address must be refused with an exception.
        std::optional<QStringList> expected;
    };
    // Limits come in pairs, such as a name of 255 characters beside one of 256. A query and a
    // fragment are dropped, while a port, a user name or another scheme refuses the address. An
    // encoded slash is refused because decoding would turn one name into two, and dot names are
    // refused in plain and encoded form alike.
    const std::vector<Case> cases = {
        {base + u"/page.html"_qs, QStringList {u"page.html"_qs}},
        {base + u"/a%20b.html"_qs, QStringList {u"a b.html"_qs}},
        {base + u"/css/site.css?v=2#top"_qs, QStringList {u"css"_qs, u"site.css"_qs}},
        {base + u"/caf%C3%A9/%E6%97%A5.png"_qs, QStringList {u"café"_qs, u"日.png"_qs}},
        {base + u'/' + sixteen, sixteen.split(u'/')},
        {base + u'/' + QString(255, u'x'), QStringList {QString(255, u'x')}},
        {u"vellfiles-html://another-host/page.html"_qs, std::nullopt},
        {u"vellfiles-html:///page.html"_qs, std::nullopt},
        {u"https://0b8c3f1e-7a2d-4f6b-9c1e-2d3f4a5b6c7d/page.html"_qs, std::nullopt},
        {u"vellfiles-html://0b8c3f1e-7a2d-4f6b-9c1e-2d3f4a5b6c7d:8080/page.html"_qs, std::nullopt},
        {u"vellfiles-html://me@0b8c3f1e-7a2d-4f6b-9c1e-2d3f4a5b6c7d/page.html"_qs, std::nullopt},
        {u"vellfiles-html://me:pw@0b8c3f1e-7a2d-4f6b-9c1e-2d3f4a5b6c7d/page.html"_qs, std::nullopt},
        {base + u"/a/"_qs + sixteen, std::nullopt},
        {base + u'/' + QString(256, u'x'), std::nullopt},
        {base + u"/a//b.css"_qs, std::nullopt},
        {base + u"/a/"_qs, std::nullopt},
        {base, std::nullopt},
        {base + u"/../page.html"_qs, std::nullopt},
        {base + u"/%2E%2E/page.html"_qs, std::nullopt},
        {base + u"/./page.html"_qs, std::nullopt},
        {base + u"/a%2Fb.css"_qs, std::nullopt},
        {base + u"/a%5Cb.css"_qs, std::nullopt},
        {base + u"/a%00b.css"_qs, std::nullopt},
        {base + u"/a%0Ab.css"_qs, std::nullopt},
        {base + u"/a%E2%80%8Eb.css"_qs, std::nullopt},   // a left-to-right mark
        {base + u"/a%FFb.css"_qs, std::nullopt},
        // Qt reads a stray percent sign as itself, as a file name may hold one.
        {base + u"/a%zzb.css"_qs, QStringList {u"a%zzb.css"_qs}},
        {base + u'/' + QString(4'096, u'a'), std::nullopt},
    };
    for (const auto& [url, expected] : cases) {
        // Stays empty when components throws, so a refusal and an expected refusal compare as
        // equal.
        std::optional<QStringList> parts;
        try {
            parts = HTMLPreviewDocument::components(QUrl(url), origin);
        } catch (const PreviewError& error) {
            EXPECT_EQ(error.kind(), PreviewError::Kind::unsupported);
        }
        // Shortens the address in the failure message, since one of them has over 4,000
        // characters.
        EXPECT_EQ(parts, expected) << url.left(200).toStdString();
    }
}

TEST(HTMLPreviewDocument, ThePageIsServedPreparedBehindTheHead)
{
    test::TempTree tree;
    // The page names windows-1252, but its bytes C3 A9 are valid UTF-8 and must come out
    // unchanged. Read by the declared name they would have become two characters in place of one.
    const std::string page = tree.file("page.html",
        "<!DOCTYPE html><html><head><meta charset=\"windows-1252\"><base href=\"https://example.com/\">"
        "<link rel=\"alternate stylesheet\" href=\"alt.css\"><link rel=stylesheet href=site.css type=text/css>"
        "</head><body>caf\xC3\xA9</body></html>");
    const auto document = openPage(page);
    const HTMLPreviewResource served = fetch(*document, document->url());
    EXPECT_EQ(served.mime, u"text/html; charset=utf-8"_qs);
    // The charset, the base address and the alternate style sheet are gone. The remaining link is
    // written anew with just its rel and href, both quoted, and the page's own doctype stays
    // behind the head.
    EXPECT_EQ(served.data, HTMLPreviewDocument::head()
                               + "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"site.css\"></head>"
                                 "<body>caf\xC3\xA9</body></html>");
    EXPECT_EQ(document->sourceURL(), URL::fileURL(page));
    EXPECT_EQ(document->url().scheme(), u"vellfiles-html"_qs);
    EXPECT_EQ(document->url().path(), u"/page.html"_qs);
    // Every document is an origin of its own.
    EXPECT_NE(openPage(page)->url().host(), document->url().host());
}

TEST(HTMLPreviewDocument, ThePageAnswersAtItsOwnAddressWhateverItsName)
{
    test::TempTree tree;
    // The names hold characters with a meaning in URLs. The third has a literal "%25" in the file
    // name, which must survive: decoding it once too often would leave a bare percent sign.
    const std::vector<std::pair<std::string, QString>> cases = {
        {"a b.html", u"/a b.html"_qs},
        {"caf\xC3\xA9.html", u"/café.html"_qs},
        {"q?h#p%25.html", u"/q?h#p%25.html"_qs},
        // Not UTF-8: addressed, and matched, by its repaired name.
        {"caf\xE9.html", u"/caf\uFFFD.html"_qs},
    };
    for (const auto& [name, path] : cases) {
        const auto document = openPage(tree.file(name, "<p>page</p>"));
        // QUrl gives the path decoded here, so it is compared with the plain file name.
        EXPECT_EQ(document->url().path(), path) << name;
        EXPECT_EQ(outcomeOf([&] { return fetch(*document, document->url()); }), "text/html; charset=utf-8") << name;
    }
    // The file was written in the loop above. This time the address is spelled out by hand instead
    // of taken from the document.
    const auto spaced = openPage(tree.path("a b.html"));
    EXPECT_EQ(outcomeAt(*spaced, u"a%20b.html"_qs), "text/html; charset=utf-8");
}

TEST(HTMLPreviewDocument, OpeningRefusesWhatIsNoPlainTextPageOfItsOwn)
{
    test::TempTree tree;
    tree.file("real.html", "<p>x</p>");
    // 524,288 bytes, the largest page that opens; over.html has one more. Replacing three
    // characters with three keeps the length.
    std::string exact(524'288, 'a');
    exact.replace(0, 3, "<p>");
    struct Case {
        std::string name;
        std::string expected;
    };
    tree.file("exact.html", exact);
    tree.file("over.html", exact + "a");
    tree.file("blank.html", " \n\t\r\n  ");
    tree.file("empty.html", "");
    // The length is given because a string built from the literal alone would end at the first
    // zero byte: 3 + 3 + 1 + 4 = 11.
    tree.file("binary.html", std::string("<p>\0\0\0\x01</p>", 11));
    // The target is a page that is itself served, so the refusal is down to the link.
    tree.symlink("link.html", "real.html");
    // A pipe without a writer blocks a plain open for reading, so this case would hang if the page
    // were opened that way.
    tree.fifo("pipe.html");
    tree.folder("folder.html");
    const std::vector<Case> cases = {
        {"real.html", "text/html; charset=utf-8"}, {"exact.html", "text/html; charset=utf-8"},
        {"over.html", "unsupported"},             {"blank.html", "unsupported"},
        {"empty.html", "unsupported"},            {"binary.html", "unsupported"},
        {"link.html", "EACCES"},                  {"pipe.html", "unsupported"},
        {"folder.html", "unsupported"},                {"missing.html", "ENOENT"},
    };
    for (const auto& [name, expected] : cases) {
        // Opening happens inside the lambda, so a refusal by open and one by the read are both
        // turned into a name.
        const std::string outcome = outcomeOf([&] {
            const auto document = openPage(tree.path(name));
            return fetch(*document, document->url());
        });
        EXPECT_EQ(outcome, expected) << name;
    }
}

TEST(HTMLPreviewDocument, OpeningKeepsToThePinnedFile)
{
    test::TempTree tree;
    const std::string page = tree.file("page.html", "<p>x</p>");
    tree.file("other.html", "<p>y</p>");
    // Pins the file that is at the path now, not the path: a file put there later is a different
    // one.
    const auto chosen = std::make_shared<ChosenFile>(URL::fileURL(page));
    EXPECT_EQ(outcomeOf([&] { return fetch(*HTMLPreviewDocument::open(URL::fileURL(page), chosen), QUrl()); }),
              "unsupported");   // opened; the empty request is refused
    // The other page exists and could be opened by itself; it fails because it is not the chosen
    // file.
    EXPECT_EQ(outcomeOf([&] {
        return fetch(*HTMLPreviewDocument::open(URL::fileURL(tree.path("other.html")), chosen), QUrl());
    }), "ESTALE");
    EXPECT_EQ(outcomeOf([&] {
        return fetch(*HTMLPreviewDocument::open(URL::fromString(u"https://example.com/page.html"_qs), nullptr), QUrl());
    }), "unsupported");
    // The page replaced after pinning is not the pinned one.
    ASSERT_EQ(::unlink(page.c_str()), 0);
    // Same path and same length as before, so neither of these can be what tells the two files
    // apart.
    tree.file("page.html", "<p>z</p>");
    EXPECT_EQ(outcomeOf([&] { return fetch(*HTMLPreviewDocument::open(URL::fileURL(page), chosen), QUrl()); }),
              "ESTALE");
    CancelSource cancel;
    // Cancelled before opening starts. Had the open gone through, the empty request would have
    // given "unsupported".
    cancel.cancel();
    EXPECT_EQ(outcomeOf([&] {
        return fetch(*HTMLPreviewDocument::open(URL::fileURL(tree.path("other.html")), nullptr, cancel.token()), QUrl());
    }), "cancelled");
}

// A folder of resources beside a page.
class HTMLPreviewResources : public testing::Test {
protected:
    // Writes the resources and opens the page last. Most files stand for one reason to be served
    // or refused, and they share the folder so that a test can pick by relative path.
    void SetUp() override
    {
        m_page = m_tree.file("site/page.html", "<p>page</p>");
        m_tree.file("site/style.css", "body { color: red }");
        // 262,144 bytes is the largest style sheet served; big.css is one byte longer.
        m_tree.file("site/edge.css", std::string(262'144, ' '));
        m_tree.file("site/big.css", std::string(262'145, ' '));
        // The lone byte E9 is not valid UTF-8, which forces the sheet to be read as a single-byte
        // encoding.
        m_tree.file("site/latin.css", "p::before { content: \"\xE9\" }");
        m_tree.file("site/pictures/photo.jpg", test::bytes(test::encodedPicture(3'000, 200, "JPEG")));
        m_tree.file("site/pictures/wide.PNG", test::bytes(test::encodedPicture(3'000, 1'500)));
        m_tree.file("site/pictures/dot.gif", test::bytes(test::gifFrames(1)));
        // A real 10 by 10 picture padded with zeros to one byte over 4 MiB, so its dimensions are
        // harmless and its file size alone is too large.
        m_tree.file("site/pictures/huge.png", test::bytes(test::encodedPicture(10, 10)) + std::string(4'194'305 - test::encodedPicture(10, 10).size(), '\0'));
        m_tree.file("site/pictures/vast.png", test::bytes(test::claimedPng(5'000, 4'000)));
        m_tree.file("site/pictures/broken.png", "not a picture");
        m_tree.file("site/script.js", "alert(1)");
        m_tree.file("site/other.html", "<p>other</p>");
        m_tree.file("site/font.woff2", "wOF2");
        m_tree.file("site/drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        m_tree.file("outside/style.css", "p {}");
        // One link is a folder leading out of the page's folder, the next a file link that stays
        // inside it. Both must be refused, wherever they lead.
        m_tree.symlink("site/linked", "../outside");
        m_tree.symlink("site/link.css", "style.css");
        m_tree.folder("site/folder.css");
        m_tree.fifo("site/pipe.css");
        m_document = openPage(m_page);
    }

    // Declared first and so destroyed last, after the document that was opened from it.
    test::TempTree m_tree;
    std::string m_page;
    std::shared_ptr<HTMLPreviewDocument> m_document;
};

TEST_F(HTMLPreviewResources, OnlyStyleSheetsAndPicturesOfThePagesFolderAreServed)
{
    // A link, a missing file and a file used as a folder all give EACCES, so the answer does not
    // tell them apart. The folder and the pipe have a style sheet's name but are no regular files.
    // The GIF is answered as a PNG because pictures are encoded again, though the JPEG stays a
    // JPEG.
    const std::vector<std::pair<QString, std::string>> cases = {
        {u"style.css"_qs, "text/css; charset=utf-8"},
        {u"edge.css"_qs, "text/css; charset=utf-8"},
        {u"big.css"_qs, "unsupported"},
        {u"pictures/photo.jpg"_qs, "image/jpeg"},
        {u"pictures/wide.PNG"_qs, "image/png"},
        {u"pictures/dot.gif"_qs, "image/png"},
        {u"pictures/huge.png"_qs, "unsupported"},
        {u"pictures/vast.png"_qs, "unsupported"},
        {u"pictures/broken.png"_qs, "unsupported"},
        {u"script.js"_qs, "unsupported"},
        {u"other.html"_qs, "unsupported"},
        {u"font.woff2"_qs, "unsupported"},
        {u"drawing.svg"_qs, "unsupported"},
        {u"linked/style.css"_qs, "EACCES"},
        {u"link.css"_qs, "EACCES"},
        {u"missing.css"_qs, "EACCES"},
        {u"page.html/x.css"_qs, "EACCES"},
        {u"folder.css"_qs, "unsupported"},
        {u"pipe.css"_qs, "unsupported"},
    };
    for (const auto& [path, expected] : cases) {
        // A new document for each case, so that what one case spends or fails at cannot affect the
        // next.
        const auto document = openPage(m_page);
        EXPECT_EQ(outcomeAt(*document, path), expected) << path.toStdString();
    }
}

TEST_F(HTMLPreviewResources, ServedResourcesAreReencoded)
{
    const HTMLPreviewResource latin = fetch(*m_document, request(*m_document, u"latin.css"_qs));
    // The single byte E9 comes out as C3 A9, the same letter in UTF-8.
    EXPECT_EQ(latin.data, QByteArray("p::before { content: \"\xC3\xA9\" }"));
    // The longer side is brought down to 2,048: 3,000 by 1,500 becomes 2,048 by 1,024, and 200 x
    // 2,048 / 3,000 = 136.5 gives about 137. The one-pixel GIF is not enlarged.
    const std::vector<std::pair<QString, QSize>> pictures = {
        {u"pictures/wide.PNG"_qs, QSize(2'048, 1'024)},
        {u"pictures/photo.jpg"_qs, QSize(2'048, 137)},
        {u"pictures/dot.gif"_qs, QSize(1, 1)},
    };
    for (const auto& [path, size] : pictures) {
        const QImage served = QImage::fromData(fetch(*m_document, request(*m_document, path)).data);
        // One pixel of tolerance allows for rounding, as with the 136.5 above.
        EXPECT_NEAR(served.width(), size.width(), 1) << path.toStdString();
        EXPECT_NEAR(served.height(), size.height(), 1) << path.toStdString();
    }
}

TEST_F(HTMLPreviewResources, RefusedRequestsTouchNothingAndSpendNoAttempt)
{
    // In order: an empty piece, a parent folder in plain and encoded form, an encoded slash, a
    // name that is too long, and 17 pieces where 16 are allowed.
    const std::vector<QString> refused = {
        u"a//b.css"_qs, u"../outside/style.css"_qs, u"%2E%2E/outside/style.css"_qs, u"linked%2Fstyle.css"_qs,
        QString(256, u'x') + u".css"_qs, QString(u"a/"_qs).repeated(16) + u"b.css"_qs,
    };
    // Six rounds of six addresses are 36 requests, more than the 32 attempts. If refusals were
    // charged, the style sheets at the end of the test would fail.
    for (int round = 0; round < 6; ++round) {
        for (const QString& path : refused)
            EXPECT_EQ(outcomeAt(*m_document, path), "unsupported") << path.left(80).toStdString();
    }
    // Another origin asking for a real file is refused the same way.
    QUrl foreign = request(*m_document, u"style.css"_qs);
    foreign.setHost(u"another-host"_qs);
    EXPECT_EQ(outcomeOf([&] { return fetch(*m_document, foreign); }), "unsupported");
    foreign = request(*m_document, u"style.css"_qs);
    // The host is right this time; a port alone makes it another origin.
    foreign.setPort(80);
    EXPECT_EQ(outcomeOf([&] { return fetch(*m_document, foreign); }), "unsupported");
    // All 32 attempts are still there.
    for (int k = 0; k < HTMLPreviewDocument::requestLimit; ++k)
        m_tree.file("site/many/" + std::to_string(k) + ".css", "p {}");
    for (int k = 0; k < HTMLPreviewDocument::requestLimit; ++k)
        EXPECT_EQ(outcomeAt(*m_document, u"many/%1.css"_qs.arg(k)), "text/css; charset=utf-8") << k;
}

TEST_F(HTMLPreviewResources, TheThirtyThirdResourceIsRefusedWhileCachedOnesStayServed)
{
    // Counting up to and including the limit writes 33 files, so 32.css exists and can be refused
    // for the count alone.
    for (int k = 0; k <= HTMLPreviewDocument::requestLimit; ++k)
        m_tree.file("site/many/" + std::to_string(k) + ".css", "p {}");
    for (int k = 0; k < HTMLPreviewDocument::requestLimit; ++k)
        ASSERT_EQ(outcomeAt(*m_document, u"many/%1.css"_qs.arg(k)), "text/css; charset=utf-8") << k;
    EXPECT_EQ(outcomeAt(*m_document, u"many/32.css"_qs), "unsupported");
    // Repeating a cached resource spends nothing, even with no attempts left.
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(outcomeAt(*m_document, u"many/0.css"_qs), "text/css; charset=utf-8");
    // The page itself is still served after 32 resources, so it does not take one of their
    // attempts.
    EXPECT_EQ(outcomeOf([&] { return fetch(*m_document, m_document->url()); }), "text/html; charset=utf-8");
}

TEST_F(HTMLPreviewResources, RequestsStartedTogetherAreServedInTurn)
{
    for (int k = 0; k <= HTMLPreviewDocument::requestLimit; ++k)
        m_tree.file("site/many/" + std::to_string(k) + ".css", "p {}");
    // Each task starts when it is created, so all 33 requests are under way before the first
    // result is awaited.
    std::vector<QCoro::Task<HTMLPreviewResource>> reads;
    for (int k = 0; k <= HTMLPreviewDocument::requestLimit; ++k)
        reads.push_back(m_document->read(request(*m_document, u"many/%1.css"_qs.arg(k))));
    for (int k = 0; k <= HTMLPreviewDocument::requestLimit; ++k) {
        const std::string outcome = outcomeOf([&] { return runTask(std::move(reads[std::size_t(k)])); });
        // The attempts go to the requests in the order they were started: 0 to 31 are served and
        // number 32 is refused.
        EXPECT_EQ(outcome, k < HTMLPreviewDocument::requestLimit ? "text/css; charset=utf-8" : "unsupported") << k;
    }
}

TEST_F(HTMLPreviewResources, TheReaderKeepsTheDocumentAndHonoursItsToken)
{
    WebPreviewContent content = m_document->content();
    const QUrl sheet = request(*m_document, u"style.css"_qs);
    // A weak pointer watches the document's lifetime without extending it.
    const std::weak_ptr<HTMLPreviewDocument> kept = m_document;
    // Drops the fixture's own reference, so from here the reader inside the content is what keeps
    // the document alive.
    m_document.reset();
    // A reference into the content, so it must not be used once the content is cleared below.
    const auto& read = std::get<WebPreviewContent::Read>(content.reader);
    CancelSource stopped;
    stopped.cancel();
    EXPECT_EQ(outcomeOf([&] { return runTask(read(sheet, stopped.token())); }), "cancelled");
    // The cancelled request spent no attempt.
    EXPECT_EQ(outcomeOf([&] { return runTask(read(sheet, {})); }), "text/css; charset=utf-8");
    EXPECT_FALSE(kept.expired());
    // Clearing the content destroys the reader and with it the last reference to the document.
    content = {};
    EXPECT_TRUE(kept.expired());
}

TEST_F(HTMLPreviewResources, AResourceThatFailedOnceStaysRefused)
{
    // The file does not exist yet; this first failure is what the document remembers.
    EXPECT_EQ(outcomeAt(*m_document, u"later.css"_qs), "EACCES");
    m_tree.file("site/later.css", "p {}");
    // The file is there now, but the same document does not try again and answers "unsupported". A
    // newly opened document has no such memory and serves it.
    EXPECT_EQ(outcomeAt(*m_document, u"later.css"_qs), "unsupported");
    EXPECT_EQ(outcomeAt(*openPage(m_page), u"later.css"_qs), "text/css; charset=utf-8");
}

TEST_F(HTMLPreviewResources, AResourceOverTheBytesLeftIsRefusedBeforeItIsCharged)
{
    // One picture of 4 MiB, then style sheets, leave exactly 1,000 bytes of the 8 MiB.
    const QByteArray small = test::encodedPicture(10, 10);
    // Padded to exactly 4 MiB, the largest picture file that is read; huge.png in the fixture is
    // one byte longer and refused.
    m_tree.file("site/full.png", test::bytes(small) + std::string(4'194'304 - small.size(), '\0'));
    const qsizetype encoded = fetch(*m_document, request(*m_document, u"full.png"_qs)).data.size();
    // A picture is charged twice, for the bytes read and for the bytes served, so both are taken
    // off along with the 1,000 that should remain.
    std::int64_t left = HTMLPreviewDocument::assetLimit - 4'194'304 - encoded - 1'000;
    for (int k = 0; left > 0; ++k) {
        // Each sheet is as large as a sheet may be, and the last is cut to what is left. That
        // takes 16 sheets, so with the picture and the five files below the test makes 22 attempts
        // and stays under 32.
        const std::int64_t size = std::min<std::int64_t>(left, 262'144);
        m_tree.file("site/fill/" + std::to_string(k) + ".css", std::string(std::size_t(size), ' '));
        ASSERT_EQ(outcomeAt(*m_document, u"fill/%1.css"_qs.arg(k)), "text/css; charset=utf-8") << k;
        left -= size;
    }
    // 2,000 bytes on disk against 1,000 left, so the file's size alone is enough to refuse it.
    m_tree.file("site/two.gif", test::bytes(test::gifFrames(1)) + std::string(2'000 - test::gifFrames(1).size(), '\0'));
    // Windows-1252 sheets double as UTF-8: their bytes are charged, then their growth.
    m_tree.file("site/grow.css", std::string(600, '\xE9'));
    m_tree.file("site/half.css", std::string(150, '\xE9'));
    m_tree.file("site/more.css", std::string(101, ' '));
    m_tree.file("site/last.css", std::string(100, ' '));
    // With 1,000 left, two.gif is refused and costs nothing. For grow.css 600 bytes are charged,
    // then its growth of 600 does not fit in the remaining 400. half.css takes 150 and another
    // 150, leaving 100. So more.css with 101 bytes is refused uncharged, and last.css with 100
    // just fits.
    EXPECT_EQ(outcomeAt(*m_document, u"two.gif"_qs), "unsupported");
    EXPECT_EQ(outcomeAt(*m_document, u"grow.css"_qs), "unsupported");
    EXPECT_EQ(outcomeAt(*m_document, u"half.css"_qs), "text/css; charset=utf-8");
    EXPECT_EQ(outcomeAt(*m_document, u"more.css"_qs), "unsupported");
    EXPECT_EQ(outcomeAt(*m_document, u"last.css"_qs), "text/css; charset=utf-8");
}

TEST_F(HTMLPreviewResources, ThePageTouchedAfterOpeningIsStale)
{
    // Puts the sheet in the cache, so that the later check shows even cached answers being
    // withheld.
    ASSERT_EQ(outcomeAt(*m_document, u"style.css"_qs), "text/css; charset=utf-8");
    // Passes while the page is untouched; an exception here would fail the test.
    runTask(m_document->verify());
    // Changes the page's time but not its text, which is enough to make the document stale.
    touchLater(m_page);
    EXPECT_EQ(outcomeOf([&] { return fetch(*m_document, m_document->url()); }), "ESTALE");
    // Resources go stale with the page although their own files did not change: this one was
    // cached, the next was never asked for.
    EXPECT_EQ(outcomeAt(*m_document, u"style.css"_qs), "ESTALE");
    EXPECT_EQ(outcomeAt(*m_document, u"pictures/dot.gif"_qs), "ESTALE");
    EXPECT_EQ(test::posixCodeOf([&] { runTask(m_document->verify()); }), ESTALE);
    // The page read again is current.
    EXPECT_EQ(outcomeAt(*openPage(m_page), u"style.css"_qs), "text/css; charset=utf-8");
}

TEST_F(HTMLPreviewResources, ThePageMovedOrDeletedIsStale)
{
    const auto moved = openPage(m_page);
    ASSERT_EQ(::rename(m_page.c_str(), m_tree.path("site/renamed.html").c_str()), 0);
    // Nothing is at the old path any more, and this too is reported as ESTALE rather than as a
    // missing file.
    EXPECT_EQ(test::posixCodeOf([&] { runTask(moved->verify()); }), ESTALE);
    EXPECT_EQ(outcomeAt(*moved, u"style.css"_qs), "ESTALE");
}

TEST(HTMLPreviewSource, TheSourceIsCutAtTheLastLineBeforeTheLimit)
{
    test::TempTree tree;
    // One byte over the limit, so the text has to be cut. The early line break at 100 shows that
    // the cut is made at the last break, not the first.
    std::string over(524'289, 'a');
    over[100] = '\n';
    over[524'280] = '\r';
    over[524'281] = '\n';
    const std::string page = tree.file("over.html", over);
    const ChosenFile chosen(URL::fileURL(page));
    const TextFile source = HTMLPreviewDocument::source(chosen);
    EXPECT_TRUE(source.isTruncated);
    // 524,280 characters come before the CR, and the line end that replaces CR and LF makes
    // 524,281.
    EXPECT_EQ(source.text.size(), 524'281);   // up to the CR, which became the line's end
    EXPECT_EQ(source.text.back(), u'\n');
    // Exactly at the limit and without a line break: nothing is cut, so no line end is needed.
    const std::string exact = tree.file("exact.html", std::string(524'288, 'b'));
    const TextFile whole = HTMLPreviewDocument::source(ChosenFile(URL::fileURL(exact)));
    EXPECT_FALSE(whole.isTruncated);
    EXPECT_EQ(whole.text.size(), 524'288);
    const std::string crlf = tree.file("crlf.html", "a\r\nb\rc");
    // Both CR LF and a lone CR become a single LF.
    EXPECT_EQ(HTMLPreviewDocument::source(ChosenFile(URL::fileURL(crlf))).text, u"a\nb\nc"_qs);
    const std::string binary = tree.file("binary.html", std::string("\0\0\0\0", 4));
    EXPECT_EQ(outcomeOf([&] {
        HTMLPreviewDocument::source(ChosenFile(URL::fileURL(binary)));
        // Gives the lambda the result type outcomeOf works with; it is not reached when source
        // throws.
        return HTMLPreviewResource {};
    }), "unsupported");
}

TEST(HTMLPreviewSource, TheSourceKeepsToThePinnedFile)
{
    test::TempTree tree;
    const std::string page = tree.file("page.html", "<p>x</p>");
    // Pinned while the first file is still there; the same path holds another file by the time
    // source reads it.
    const ChosenFile chosen(URL::fileURL(page));
    ASSERT_EQ(::unlink(page.c_str()), 0);
    tree.file("page.html", "<p>y</p>");
    EXPECT_EQ(test::posixCodeOf([&] { HTMLPreviewDocument::source(chosen); }), ESTALE);
}

TEST(HTMLPreviewResource, PicturesSpendBothAllowances)
{
    const QByteArray picture = test::encodedPicture(300, 200);
    // Both allowances are passed by reference and reduced in place. 300 by 200 costs 60,000
    // pixels, and the byte charge is the size of the encoded result, not of the picture handed in.
    std::int64_t pixels = 1'000'000;
    std::int64_t bytes = 1'000'000;
    const HTMLPreviewResource served = HTMLPreviewResource::picture(picture, pixels, bytes);
    EXPECT_EQ(pixels, 1'000'000 - 60'000);
    EXPECT_EQ(bytes, 1'000'000 - served.data.size());
    EXPECT_EQ(served.mime, u"image/png"_qs);

    struct Case {
        std::int64_t pixels;
        std::int64_t bytes;
        bool served;
    };
    // The first case has exactly enough of both and is served. The next two are short by one pixel
    // and by one byte, which shows that each allowance is enough to refuse on its own.
    const std::vector<Case> cases = {
        {60'000, served.data.size(), true},
        {59'999, 1'000'000, false},
        {1'000'000, served.data.size() - 1, false},
        {0, 0, false},
    };
    for (const auto& [startPixels, startBytes, expected] : cases) {
        // Copies, because the call changes what it is given and the starting values are needed for
        // the comparison.
        std::int64_t p = startPixels;
        std::int64_t b = startBytes;
        const bool wasServed = outcomeOf([&] { return HTMLPreviewResource::picture(picture, p, b); }) == "image/png";
        EXPECT_EQ(wasServed, expected) << startPixels << " " << startBytes;
        if (wasServed) {
            EXPECT_EQ(p, startPixels - 60'000);
        }
    }
}

} // namespace
} // namespace vf
