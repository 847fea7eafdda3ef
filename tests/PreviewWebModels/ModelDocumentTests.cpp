/*
 * Opens 3D model files and checks what becomes of them: the file, or the parts of a package, turns
 * into base64 text, which a page carries beside the scripts that draw it. The small helpers run
 * the asynchronous calls to their end, so the tests read as plain steps from open to page to
 * served resource. Opens share one allowance of two at a time, and the test that fills it must
 * empty it again for those that follow.
 */
#include "PreviewWeb/ModelDocument.h"

#include "Platform/Error.h"
#include "PreviewWeb/HTMLPreviewDocument.h"
#include "Previews/PreviewError.h"
#include "Support/TextFile.h"
#include "Support/WorkAllowance.h"

#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace vf {
namespace {

// Registered while globals are initialised, so it is in place before the tests run. GoogleTest
// owns the environment and deletes it; the pointer here only makes the call possible at this
// scope.
const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ArchiveRuntimeEnvironment);

using namespace std::chrono_literals;
using Format = ModelDocument::Format;

ModelDocument opened(const std::string& path, Format format = Format::stl, CancelToken token = {})
{
    return test::runTask(ModelDocument::open(URL::fileURL(path), format, std::move(token)), 20s);
}

ModelDocument::Page pageOf(const ModelDocument& document, ModelDocument::Settings settings = {})
{
    return test::runTask(document.page(std::move(settings)));
}

HTMLPreviewResource served(const ModelDocument::Page& page, const QUrl& url)
{
    return test::runTask(page.read(url, {}));
}

// The text of what an open threw, for a table.
std::string failure(const std::string& path)
{
    // Opens the path as STL, the default format. A message is joined with its symbol by a bar, and
    // a POSIX error other than ENOENT shows its number, so an unexpected one can be read from the
    // failed comparison. A cancellation is not caught.
    try {
        opened(path);
        return "opened";
    } catch (const PreviewError& e) {
        return e.kind() == PreviewError::Kind::unsupported ? "unsupported" : e.text().toStdString() + " | " + e.symbol().toStdString();
    } catch (const TextFile::NotText&) {
        return "not text";
    } catch (const PosixError& e) {
        return e.code == ENOENT ? "no such file" : "posix " + std::to_string(e.code);
    }
}

class ModelDocuments : public ::testing::Test {
protected:
    // Makes an empty file and sets its length, which fills it with zero bytes without writing
    // them.
    std::string sized(const std::string& name, off_t size)
    {
        const std::string path = tree.file(name);
        EXPECT_EQ(::truncate(path.c_str(), size), 0);
        return path;
    }
    // GoogleTest builds a new fixture for each test, so file names cannot clash between tests.
    test::TempTree tree;
};

TEST_F(ModelDocuments, AnSTLIsReadWholeUpToItsLimitAndRefusedBeyond)
{
    const std::string atLimit = sized("limit.stl", ModelDocument::byteLimit);
    const std::pair<std::string, std::string> cases[] = {
        {atLimit, "opened"},
        {sized("over.stl", ModelDocument::byteLimit + 1), "This model is too large to preview. | exclamationmark.triangle"},
        {tree.file("empty.stl"), "This file is empty. | doc"},
        {tree.folder("folder.stl"), "not text"},
        {tree.path("missing.stl"), "no such file"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failure(path), expected);
    }
    const ModelDocument document = opened(atLimit);
    // The file holds nothing but zeros and still opens: opening encodes the bytes as they are and
    // does not check that they form a model.
    EXPECT_EQ(QByteArray::fromBase64(document.encoded), QByteArray(ModelDocument::byteLimit, '\0'));
}

TEST_F(ModelDocuments, CarryTheFileOrItsPackageAsBase64BesideTheScriptsOfItsFormat)
{
    QFile stl(QStringLiteral(VF_MODEL_FIXTURES "/part-binary.stl"));
    ASSERT_TRUE(stl.open(QIODevice::ReadOnly));
    const ModelDocument document = opened(VF_MODEL_FIXTURES "/part-binary.stl");
    EXPECT_EQ(document.encoded, stl.readAll().toBase64());
    const auto script = [](const char* name) { return ModelDocument::bundledScript(QLatin1String(name)); };
    // The order is part of the result: the mesh script, then the one for the format, then the
    // renderer, joined by line breaks. Only the middle one differs between STL and 3MF.
    EXPECT_EQ(document.script, script("mesh") + u'\n' + script("stl") + u'\n' + script("renderer"));

    const ModelDocument package = opened(VF_MODEL_FIXTURES "/part.3mf", Format::threeMF);
    EXPECT_EQ(package.script, script("mesh") + u'\n' + script("three-mf") + u'\n' + script("renderer"));
    // A package is not carried as its raw file. Its base64 holds a JSON object whose parts are
    // keyed by their path inside the package, and this fixture yields a single part.
    const QJsonObject payload = QJsonDocument::fromJson(QByteArray::fromBase64(package.encoded)).object();
    EXPECT_EQ(payload[QStringLiteral("parts")].toObject().keys(), QStringList{QStringLiteral("3D/3dmodel.model")});

    EXPECT_TRUE(script("mesh").contains(QStringLiteral("globalThis.VellFilesModel")));
    EXPECT_THROW(script("missing"), PreviewError);
    EXPECT_EQ(ModelDocument::label(Format::stl), QStringLiteral("STL"));
    EXPECT_EQ(ModelDocument::label(Format::threeMF), QStringLiteral("3MF"));
}

TEST_F(ModelDocuments, AtMostTwoModelsAreReadAtOnce)
{
    // Two reads in flight hold the slots; a third waits until one of them ends.
    WorkAllowance& reads = ModelDocument::reads();
    // The ids stand for the holders of the slots, and the same id must be given back to leave.
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    test::runTask(reads.enter(first));
    test::runTask(reads.enter(second));
    std::optional<ModelDocument> third;
    // The coroutine takes its target as an argument and captures nothing. Arguments are kept in
    // the coroutine's own frame, while captures would live in the lambda object.
    auto open = [](std::optional<ModelDocument>* out) -> QCoro::Task<void> {
        *out = co_await ModelDocument::open(URL::fileURL(VF_MODEL_FIXTURES "/part.stl"));
    };
    QCoro::Task<void> task = open(&third);
    ASSERT_TRUE(test::waitUntil([&] { return reads.waitingCount() == 1; }));
    // Lets queued work run, so an open that got past the full allowance would have the chance to
    // finish and show up in the next check.
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_FALSE(third);
    reads.leave(first);
    EXPECT_TRUE(test::waitUntil([&] { return third.has_value(); }));
    reads.leave(second);
    // The third open is not released here by hand, so a count of zero also shows that it gave back
    // its own slot.
    EXPECT_EQ(reads.activeCount(), 0);
}

TEST_F(ModelDocuments, ACancelledOpenEndsInCancellation)
{
    CancelSource source;
    source.cancel();
    EXPECT_THROW(opened(VF_MODEL_FIXTURES "/part.stl", Format::stl, source.token()), Cancelled);
    EXPECT_THROW(opened(VF_MODEL_FIXTURES "/part.3mf", Format::threeMF, source.token()), Cancelled);
}

TEST_F(ModelDocuments, ThePageIsTheFixedHeadAndMarkupThenThePayload)
{
    const QByteArray& html = ModelDocument::html();
    ASSERT_TRUE(html.startsWith(HTMLPreviewDocument::head()));
    // The fixed part after the shared head is pinned by its length and its ending, so an edit to
    // the styles or markup has to update this number.
    EXPECT_EQ(html.size() - HTMLPreviewDocument::head().size(), 513);
    EXPECT_TRUE(html.endsWith(
        R"(</style>)" "\n" R"(<canvas tabindex="0"></canvas><header><output></output><button></button></header><aside></aside>)"));

    const ModelDocument document = opened(VF_MODEL_FIXTURES "/part.stl");
    const ModelDocument::Page page = pageOf(document);
    const QByteArray expected = html + R"(<div id="mesh" hidden>)" + document.encoded + "</div>";
    const HTMLPreviewResource resource = served(page, page.url);
    EXPECT_EQ(resource.data, expected);
    EXPECT_EQ(resource.mime, QStringLiteral("text/html; charset=utf-8"));
    // The page alone, once: the allowance is its own size and one request.
    EXPECT_EQ(page.requests, 1);
    EXPECT_EQ(page.bytes, expected.size());

    static const QRegularExpression address(QStringLiteral("^vellfiles-html://[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}/model\\.html$"));
    EXPECT_TRUE(address.match(page.url.toString()).hasMatch()) << page.url.toString().toStdString();
    // A new address is made for each page, even from the same document, so one page's address does
    // not fit another.
    EXPECT_NE(pageOf(document).url, page.url);
    QUrl otherHost = page.url;
    otherHost.setHost(QStringLiteral("00000000-0000-0000-0000-000000000000"));
    // Another path, another host and an added query, each changing one part of the right address.
    // The comparison has to cover the whole of it.
    const QUrl others[] = {page.url.resolved(QUrl(QStringLiteral("/other.html"))), otherHost,
                           QUrl(page.url.toString() + QStringLiteral("?x"))};
    for (const QUrl& other : others) {
        SCOPED_TRACE(other.toString().toStdString());
        EXPECT_THROW(served(page, other), PreviewError);
    }
}

TEST_F(ModelDocuments, TheTrustedScriptHandsTheViewerAllTenOptions)
{
    const ModelDocument document = opened(VF_MODEL_FIXTURES "/part.stl");
    ModelDocument::Settings settings;
    settings.background = {0.25, 0.5, 1};
    settings.foreground = {0, 0, 0};
    settings.triangles = QStringLiteral("Triangles");
    settings.unavailable = QStringLiteral("No “Preview”");
    const QString script = pageOf(document, settings).trustedScript;

    ASSERT_TRUE(script.startsWith(document.script + QStringLiteral("\n{ const options = ")));
    // Skips the document's script and the 19 characters after it: one line break and the 18 of "{
    // const options = ". The JSON starts there and runs up to the semicolon before try.
    const qsizetype from = document.script.size() + 19;
    const qsizetype to = script.indexOf(QStringLiteral(";try {\n"), from);
    ASSERT_GT(to, from);
    const QJsonObject options = QJsonDocument::fromJson(script.mid(from, to - from).toUtf8()).object();
    QStringList keys{"background", "color", "foreground", "triangles", "bounds", "reset", "help", "large", "unavailable", "format"};
    // QJsonObject returns its keys in sorted order, so the expected list is sorted to match.
    keys.sort();
    EXPECT_EQ(options.keys(), keys);
    EXPECT_EQ(options[QStringLiteral("background")].toArray(), QJsonArray({0.25, 0.5, 1}));
    // A colour without an sRGB form is an empty list.
    EXPECT_EQ(options[QStringLiteral("color")].toArray(), QJsonArray());
    // The curly quotes lie outside ASCII and must come back unchanged from the JSON inside the
    // script.
    EXPECT_EQ(options[QStringLiteral("unavailable")].toString(), QStringLiteral("No “Preview”"));
    EXPECT_EQ(options[QStringLiteral("format")].toString(), QStringLiteral("STL"));

    // One past the semicolon, so the block starts at try.
    const QString block = script.mid(to + 1);
    EXPECT_EQ(block.toUtf8().size(), 369);
    EXPECT_TRUE(block.startsWith(QStringLiteral("try {\n    const input = document.getElementById('mesh');")));
    // The last brace closes the one opened before const options, which keeps that name inside the
    // block. When the drawing code fails, the body is replaced by the text given as unavailable.
    EXPECT_TRUE(block.endsWith(QStringLiteral("    document.body.textContent = options.unavailable;\n}}")));
}

} // namespace
} // namespace vf
