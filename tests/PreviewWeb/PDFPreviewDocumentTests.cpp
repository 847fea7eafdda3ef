/*
 * Follows a PDF from opening to the last chunk sent, using real files in a temporary folder.
 * Opening checks size and header; the open document then gives a page with its address, its
 * allowances and a reader, and the reader gives a stream that sends the file chunk by chunk. Most
 * tests turn a thrown error into a short string through outcomeOf, so success and failure fit in
 * one table. The streaming tests swap in their own send and read functions to count reads, hold a
 * chunk back or change the file midway.
 */
#include "PreviewWeb/PDFPreviewDocument.h"

#include "Platform/Error.h"
#include "Platform/OneShot.h"
#include "Previews/PreviewError.h"
#include "TestSupport/PosixChecks.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vf {
namespace {

using test::runTask;
using test::TempTree;

// The 64-bit type carries over to products such as 5 * MiB / 2, which is worked from the left and
// gives exactly 2,621,440.
constexpr std::int64_t MiB = 1'048'576;

// Writes `bytes`, then extends the file sparsely to `size` when one is given; left alone until
// its times are in the past, so any later change shows in its stamp.
std::string writeFile(TempTree& tree, const std::string& name, const std::string& bytes, std::int64_t size = -1)
{
    const std::string path = tree.file(name, bytes);
    if (size >= 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        // Growing a file this way adds zero bytes without writing them, so a file at the size
        // limit costs almost nothing to make.
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    test::waitPastChangeTime(path);
    return path;
}

// Bytes that differ from one mebibyte to the next, so a chunk sent twice or out of order shows.
std::string patterned(std::int64_t size)
{
    // The header comes first so that the document opens. It is 9 bytes long, and a smaller size
    // would still return all 9.
    std::string bytes = "%PDF-1.4\n";
    bytes.reserve(static_cast<std::size_t>(size));
    // The letter moves on seven steps per mebibyte, with a ripple of 0 to 2 on top. The byte at
    // offset 1 MiB is 'a' + 7 + 1 = 'i', and at 2 MiB it is 'a' + 14 + 2 = 'q'. The 2.5 MiB used
    // here reach step 17, so the cycle of 26 does not start over. The highest possible value, 'a'
    // + 27, still fits in a char.
    while (static_cast<std::int64_t>(bytes.size()) < size)
        bytes.push_back(static_cast<char>('a' + (bytes.size() * 7 / MiB) % 26 + bytes.size() % 3));
    return bytes;
}

// What a thrown error says: the user's text and symbol of a PreviewError, the errno name of a
// PosixError, or "Cancelled".
std::string outcomeOf(const std::function<void()>& call)
{
    // Only these three error types become text. Anything else leaves the function and fails the
    // test that called it.
    try {
        call();
    } catch (const PreviewError& error) {
        return error.text().toStdString() + " [" + error.symbol().toStdString() + "]";
    } catch (const PosixError& error) {
        return std::string("posix ") + ::strerrorname_np(error.code);
    } catch (const Cancelled&) {
        return "Cancelled";
    }
    return "none";
}

std::shared_ptr<PDFPreviewDocument> opened(const std::string& path)
{
    return PDFPreviewDocument::open(URL::fileURL(path));
}

// One file and what opening it should give. A size of -1 keeps the length of the bytes, any other
// value sets the file's length, and the outcome is written as outcomeOf words it, with "none" for
// a document that opened.
struct OpenCase {
    const char* name;
    std::string bytes;
    std::int64_t size;
    std::string outcome;
};

class PDFPreviewDocumentOpenTests : public ::testing::TestWithParam<OpenCase> {};

TEST_P(PDFPreviewDocumentOpenTests, OpensOnlyNonEmptyPDFsWithinTheLimit)
{
    TempTree tree;
    const std::string path = writeFile(tree, "file.pdf", GetParam().bytes, GetParam().size);
    std::shared_ptr<PDFPreviewDocument> document;
    EXPECT_EQ(outcomeOf([&] { document = opened(path); }), GetParam().outcome);
    // The document pointer stays null when opening throws, so it may be used only in the cases
    // that expect success.
    if (GetParam().outcome == "none") {
        EXPECT_EQ(document->source()->size(),
                  GetParam().size >= 0 ? GetParam().size : static_cast<std::int64_t>(GetParam().bytes.size()));
    }
}

const std::string tooLarge = "This file is too large to preview. [exclamationmark.triangle]";
const std::string notPDF = "No Preview Available [exclamationmark.triangle]";

// The header must end within the first 1,024 bytes. After 1,019 spaces the five characters %PDF-
// end at byte 1,024 and the file opens; after 1,020 they end at byte 1,025 and it does not. The
// two size cases sit on either side of byteLimit, so the limit itself is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Files, PDFPreviewDocumentOpenTests,
    ::testing::Values(OpenCase {"Empty", "", -1, "This file is empty. [doc]"},
                      OpenCase {"HeaderAtStart", "%PDF-1.7\n%%EOF\n", -1, "none"},
                      OpenCase {"HeaderAfterOtherBytes", std::string(10, '\n') + "%PDF-1.4", -1, "none"},
                      OpenCase {"HeaderEndingAtByte1024", std::string(1'019, ' ') + "%PDF-", -1, "none"},
                      OpenCase {"HeaderEndingPastByte1024", std::string(1'020, ' ') + "%PDF-1.4", -1, notPDF},
                      OpenCase {"HeaderCut", "%PDF", -1, notPDF},
                      OpenCase {"NoHeader", "<html></html>", -1, notPDF},
                      OpenCase {"LargestSize", "%PDF-1.4", PDFPreviewDocument::byteLimit, "none"},
                      OpenCase {"OneByteTooLarge", "%PDF-1.4", PDFPreviewDocument::byteLimit + 1, tooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PDFPreviewDocumentTests, ChoosingErrorsPassUnchanged)
{
    TempTree tree;
    tree.folder("folder.pdf");
    EXPECT_EQ(outcomeOf([&] { opened(tree.path("missing.pdf")); }), "posix ENOENT");
    EXPECT_EQ(outcomeOf([&] { opened(tree.path("folder.pdf")); }), "posix EINVAL");
    CancelSource cancel;
    cancel.cancel();
    // The file is a valid PDF, which leaves the cancelled token as the one reason for the open to
    // fail.
    const std::string path = writeFile(tree, "file.pdf", "%PDF-1.4");
    EXPECT_EQ(outcomeOf([&] { PDFPreviewDocument::open(URL::fileURL(path), cancel.token()); }),
              "Cancelled");
}

TEST(PDFPreviewDocumentTests, EachDocumentIsItsOwnOriginWithAllowancesFromItsSize)
{
    TempTree tree;
    const std::string path = writeFile(tree, "file.pdf", patterned(3'000));
    const auto first = opened(path);
    const auto second = opened(path);

    static const QRegularExpression lowerUUID(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    for (const auto& document : {first, second}) {
        EXPECT_EQ(document->url().scheme(), QStringLiteral("vellfiles-html"));
        EXPECT_TRUE(lowerUUID.match(document->url().host()).hasMatch()) << document->url().toString().toStdString();
        EXPECT_EQ(document->url().path(), QStringLiteral("/file.pdf"));
    }
    // Both documents come from the same path, so the host has to be made anew on each open and
    // cannot be derived from the file.
    EXPECT_NE(first->url().host(), second->url().host());

    const PDFPreviewDocument::Page page = first->page();
    EXPECT_EQ(page.url, first->url());
    // For a file of 3,000 bytes the page allows two requests and 6,000 bytes, enough to send the
    // whole file twice.
    EXPECT_EQ(page.requests, 2);
    EXPECT_EQ(page.bytes, 6'000);
    EXPECT_TRUE(std::holds_alternative<WebPreviewContent::StreamRead>(page.content.reader));
}

TEST(PDFPreviewDocumentTests, StreamsOnlyItsOwnAddress)
{
    TempTree tree;
    const auto document = opened(writeFile(tree, "file.pdf", patterned(3'000)));
    const auto read = std::get<WebPreviewContent::StreamRead>(document->page().content.reader);

    const WebPreviewStream stream = runTask(read(document->url(), {}));
    EXPECT_EQ(stream.mime, QStringLiteral("application/pdf"));
    EXPECT_EQ(stream.byteCount, 3'000);

    QUrl otherPath = document->url();
    otherPath.setPath(QStringLiteral("/other.pdf"));
    QUrl otherHost = document->url();
    otherHost.setHost(QStringLiteral("00000000-0000-0000-0000-000000000000"));
    QUrl withQuery = document->url();
    withQuery.setQuery(QStringLiteral("page=2"));
    // Each address differs from the document's own in one part only: path, host or query. The
    // reader refuses all three before there is a stream to start.
    for (const QUrl& url : {otherPath, otherHost, withQuery})
        EXPECT_EQ(outcomeOf([&] { runTask(read(url, {})); }), "posix EACCES") << url.toString().toStdString();
}

// The engine's viewer names an untitled PDF after its address: the address ends with the file's
// own name, its bytes percent-encoded, and the document still serves exactly that address.
TEST(PDFPreviewDocumentTests, TheAddressEndsWithTheFilesName)
{
    TempTree tree;
    // The second name is split into two literals because a hex escape takes every hex digit that
    // follows, and the e after \xA9 would be read as part of it. Its # and ? must be encoded, or
    // they would start a fragment or a query. The third name is not valid UTF-8, so its bytes have
    // to reach the address without passing through text.
    const std::pair<std::string, const char*> cases[] = {
        {"file.pdf", "/file.pdf"},
        {"Ann\xC3\xA9" "e 2024 #1?.pdf", "/Ann%C3%A9e%202024%20%231%3F.pdf"},
        {"\xFF\xFE.pdf", "/%FF%FE.pdf"},
    };
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(path);
        const auto document = opened(writeFile(tree, name, patterned(100)));
        EXPECT_EQ(document->url().path(QUrl::FullyEncoded), QString::fromLatin1(path));
        EXPECT_FALSE(document->url().hasQuery());
        EXPECT_FALSE(document->url().hasFragment());
        // As the engine hands it back: parsed again from its encoded form.
        const QUrl back = QUrl::fromEncoded(document->url().toEncoded(), QUrl::StrictMode);
        const auto read = std::get<WebPreviewContent::StreamRead>(document->page().content.reader);
        EXPECT_EQ(runTask(read(back, {})).byteCount, 100);
    }
}

struct Received {
    std::vector<qsizetype> sizes;
    QByteArray bytes;
};

// Records a chunk and answers true, which lets the stream go on. The record is passed by pointer,
// so it must outlive the stream.
QCoro::Task<bool> collect(Received* received, QByteArray chunk)
{
    received->sizes.push_back(chunk.size());
    received->bytes += chunk;
    co_return true;
}

TEST(PDFPreviewDocumentTests, SendsTheFileInMebibyteChunks)
{
    TempTree tree;
    const std::string bytes = patterned(5 * MiB / 2);
    const auto document = opened(writeFile(tree, "file.pdf", bytes));
    const auto read = std::get<WebPreviewContent::StreamRead>(document->page().content.reader);
    const WebPreviewStream stream = runTask(read(document->url(), {}));

    Received received;
    WebPreviewStream::Send send = [&received](QByteArray chunk) { return collect(&received, std::move(chunk)); };
    runTask(stream.produce(send, {}));
    // 2.5 MiB make two full chunks and a last one of 524,288 bytes, with no empty chunk at the
    // end.
    EXPECT_EQ(received.sizes, (std::vector<qsizetype> {MiB, MiB, MiB / 2}));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both buffers in full.
    EXPECT_TRUE(received.bytes == QByteArray::fromStdString(bytes));

    // Every stream reads the file again from its start.
    received = {};
    runTask(stream.produce(send, {}));
    EXPECT_TRUE(received.bytes == QByteArray::fromStdString(bytes));
}

using Takers = std::vector<std::shared_ptr<OneShot<bool>>>;

// Takes a chunk only when the test answers for it.
QCoro::Task<bool> takeWhenAnswered(Takers* takers, QByteArray)
{
    // The list and the waiting coroutine share the shot, so the test can answer it later while the
    // send stays suspended.
    auto shot = std::make_shared<OneShot<bool>>();
    takers->push_back(shot);
    auto answered = OneShot<bool>::wait(shot);
    co_return co_await answered;
}

QCoro::Task<void> deliverThenMark(std::shared_ptr<const FileReadSource> source, WebPreviewStream::Send send,
                                  FileRead::ReadFunction read, bool* ended)
{
    // The flag is set only if the delivery returns normally; an error leaves it false.
    QCoro::Task<void> delivering = PDFPreviewDocument::deliver(std::move(source), std::move(send), {}, std::move(read));
    co_await delivering;
    *ended = true;
}

FileRead::ReadFunction counted(std::atomic<int>* reads)
{
    // Counts a call before passing it on, so a read that fails or finds nothing is counted too.
    // The counter is atomic, so the count holds whichever thread reads.
    return [reads](int fd, std::int64_t count) {
        ++*reads;
        return FileRead::read(fd, count);
    };
}

TEST(PDFPreviewDocumentTests, ReadsTheNextChunkOnlyOnceTheLastWasTaken)
{
    TempTree tree;
    const auto document = opened(writeFile(tree, "file.pdf", patterned(5 * MiB / 2)));
    std::atomic<int> reads = 0;
    Takers takers;
    WebPreviewStream::Send send = [&takers](QByteArray chunk) { return takeWhenAnswered(&takers, std::move(chunk)); };
    bool ended = false;
    // A QCoro task starts running when it is called, so the delivery is already under way before
    // the loop below first waits.
    QCoro::Task<void> task = deliverThenMark(document->source(), send, counted(&reads), &ended);
    for (std::size_t chunk = 1; chunk <= 3; ++chunk) {
        ASSERT_TRUE(test::waitUntil([&] { return takers.size() == chunk; }));
        // Gives a read made too early the chance to happen before the count is checked. With the
        // first chunk unanswered the count must stay at 1; reading ahead would make it 2.
        ASSERT_TRUE(test::drainQueued(3));
        EXPECT_EQ(reads.load(), static_cast<int>(chunk));
        takers.back()->answer(true);
    }
    EXPECT_TRUE(test::waitUntil([&] { return ended; }));
    // Still three reads: the delivery knows the size and does not read once more to find the end.
    EXPECT_EQ(reads.load(), 3);
}

struct StreamCase {
    const char* name;
    // Done to the file after opening, before the stream starts.
    std::function<void(const std::string& path)> before;
    // Done when the first chunk arrives; answers what that send answers.
    std::function<bool(const std::string& path, CancelSource& cancel)> onFirstChunk;
    // Bytes handed to send, including a chunk that send then refuses.
    std::int64_t sentBytes;
    // Calls of the read function, including one that finds the file cut short.
    int reads;
    std::string outcome;
};

struct StreamState {
    std::string path;
    std::function<bool(const std::string& path, CancelSource& cancel)> onFirstChunk;
    CancelSource cancel;
    std::int64_t sent = 0;
};

QCoro::Task<bool> answerFirst(StreamState* state, QByteArray chunk)
{
    // This has to be taken before the size is added, because a total of zero is what marks the
    // first chunk.
    const bool first = state->sent == 0;
    state->sent += chunk.size();
    co_return first && state->onFirstChunk ? state->onFirstChunk(state->path, state->cancel) : true;
}

class PDFPreviewDocumentStreamTests : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PDFPreviewDocumentStreamTests, StopsWhereTheFileOrTheRequestEnds)
{
    TempTree tree;
    const std::string path = writeFile(tree, "file.pdf", patterned(5 * MiB / 2));
    const auto document = opened(path);
    if (GetParam().before)
        GetParam().before(path);

    StreamState state;
    state.path = path;
    state.onFirstChunk = GetParam().onFirstChunk;
    std::atomic<int> reads = 0;
    WebPreviewStream::Send send = [&state](QByteArray chunk) { return answerFirst(&state, std::move(chunk)); };
    const CancelToken token = state.cancel.token();
    // The same token goes to the delivery and, through the state, to the case's callback, so a
    // case can cancel while its first chunk is being sent.
    EXPECT_EQ(outcomeOf([&] { runTask(PDFPreviewDocument::deliver(document->source(), send, token, counted(&reads))); }),
              GetParam().outcome);
    EXPECT_EQ(state.sent, GetParam().sentBytes);
    EXPECT_EQ(reads.load(), GetParam().reads);
}

void replace(const std::string& path)
{
    const std::string other = path + ".new";
    const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::write(fd, "%PDF-1.4", 8), 8);
    ::close(fd);
    // The rename puts another file under the same path, while the document was opened on the
    // earlier one.
    std::filesystem::rename(other, path);
}

bool resize(const std::string& path, std::int64_t size)
{
    // A function that returns a value cannot use the ASSERT macros, so this expects and carries
    // on.
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return true;
}

// A replaced file is noticed before the first read. Cut to 1 MiB after the first chunk, the file
// gives nothing to the second read, so the delivery ends in EIO with 1 MiB sent. A file that grows
// is still sent up to its opening size, 2.5 MiB in three reads, and only then ends in ESTALE.
INSTANTIATE_TEST_SUITE_P(
    Changes, PDFPreviewDocumentStreamTests,
    ::testing::Values(
        StreamCase {"Unchanged", {}, {}, 5 * MiB / 2, 3, "none"},
        StreamCase {"ReplacedBeforeStreaming", replace, {}, 0, 0, "posix ESTALE"},
        StreamCase {"RequestEnded", {}, [](const std::string&, CancelSource&) { return false; }, MiB, 1, "Cancelled"},
        StreamCase {"Cancelled", {},
                    [](const std::string&, CancelSource& cancel) {
                        // The send answers true here, so the stream can stop only because of the
                        // token. The case above is the reverse: a false answer with the token
                        // untouched, and the same outcome.
                        cancel.cancel();
                        return true;
                    },
                    MiB, 1, "Cancelled"},
        StreamCase {"CutShort", {}, [](const std::string& path, CancelSource&) { return resize(path, MiB); }, MiB, 2,
                    "posix EIO"},
        StreamCase {"Grown", {}, [](const std::string& path, CancelSource&) { return resize(path, 3 * MiB); },
                    5 * MiB / 2, 3, "posix ESTALE"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vf
