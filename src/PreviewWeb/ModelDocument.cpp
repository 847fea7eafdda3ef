/*
 * Turns a model file into a web page in two stages. open() reads the payload inside the shared
 * allowance, refuses an empty one, joins the viewer scripts and stores the payload as base64.
 * page() then works from that finished value without reading a file, so it can be called
 * repeatedly; each call makes an address, a script with the settings written in, and a reader
 * holding its own copy of the page bytes. Read errors travel as values in Read and Outcome and are
 * rethrown by the coroutine that awaits them.
 */
#include "PreviewWeb/ModelDocument.h"

#include "Platform/Error.h"
#include "PreviewWeb/HTMLPreviewDocument.h"
#include "PreviewWeb/ThreeMFPackage.h"
#include "Previews/PreviewError.h"
#include "Support/OwnThread.h"
#include "Support/TextFile.h"
#include "Support/WorkAllowance.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUuid>

#include <cerrno>
#include <exception>

namespace vf {

namespace {

constexpr char styleAndMarkup[] =
    "<style>\n"
    "body { margin: 0; font: 12px -apple-system, sans-serif; display: flex; flex-direction: column; height: 100vh; }\n"
    "canvas { display: block; width: 100%; flex: 1; min-height: 0; touch-action: none; outline-offset: -2px; }\n"
    "header { display: flex; align-items: center; gap: 8px; padding: 8px; }\n"
    "output { flex: 1; } aside { padding: 0 8px 8px; } p { margin: auto; padding: 24px; }\n"
    "button { font: inherit; } </style>\n"
    R"(<canvas tabindex="0"></canvas><header><output></output><button></button></header><aside></aside>)";

// Hands the payload to the viewer; the braces keep `options` out of the viewer's globals.
constexpr char optionsBlock[] =
    "try {\n"
    "    const input = document.getElementById('mesh');\n"
    "    if (!input) throw new Error('input');\n"
    "    options.data = input.textContent;\n"
    "    input.remove();\n"
    "    VellFilesModel.start(options);\n"
    "} catch (error) {\n"
    "    VellFilesModel.status = 'failed';\n"
    "    VellFilesModel.failure = String(error.message).slice(0, 120);\n"
    "    document.body.textContent = options.unavailable;\n"
    "}}";

// The id must stay the one optionsBlock looks up. The payload between the two parts needs no
// escaping, since base64 contains neither `<` nor `&`.
constexpr char payloadStart[] = R"(<div id="mesh" hidden>)";
constexpr char payloadEnd[] = "</div>";

// When `error` is set, `bytes` has stayed empty; callers must look at `error` first.
struct Outcome {
    QByteArray bytes;
    std::exception_ptr error;
};

// Catches whatever the read throws, cancellation included, so that awaiting the result yields a
// value that open() can unpack later.
QCoro::Task<Outcome> readOutcome(QCoro::Task<QByteArray> read)
{
    Outcome outcome;
    try {
        // Awaited apart from the initialiser: g++ 12 mishandles co_await inside braces.
        outcome.bytes = co_await std::move(read);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// The page's own address gets the page; anything else is refused.
QCoro::Task<HTMLPreviewResource> serve(QUrl page, QByteArray bytes, QUrl requested)
{
    // Whole URLs are compared, so an added query or fragment is refused as well.
    if (requested != page)
        throw PreviewError::unsupported();
    co_return HTMLPreviewResource{std::move(bytes), QStringLiteral("text/html; charset=utf-8")};
}

QJsonArray numbers(const QList<double>& values)
{
    // An empty list becomes an empty array, which keeps the key present in the JSON.
    QJsonArray array;
    for (const double value : values)
        array.append(value);
    return array;
}

} // namespace

QString ModelDocument::label(Format format)
{
    return format == Format::threeMF ? QStringLiteral("3MF") : QStringLiteral("STL");
}

QByteArray ModelDocument::Settings::json() const
{
    const QJsonObject object{
        {QStringLiteral("background"), numbers(background)},
        {QStringLiteral("color"), numbers(color)},
        {QStringLiteral("foreground"), numbers(foreground)},
        {QStringLiteral("triangles"), triangles},
        {QStringLiteral("bounds"), bounds},
        {QStringLiteral("reset"), reset},
        {QStringLiteral("help"), help},
        {QStringLiteral("large"), large},
        {QStringLiteral("unavailable"), unavailable},
        {QStringLiteral("format"), format},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

WorkAllowance& ModelDocument::reads()
{
    // Built on first use and then shared by the whole process; a separate instance per caller
    // would not bound the reads together.
    static WorkAllowance allowance(2);
    return allowance;
}

const QByteArray& ModelDocument::html()
{
    static const QByteArray text = HTMLPreviewDocument::head() + styleAndMarkup;
    return text;
}

PreviewError ModelDocument::tooLarge()
{
    return PreviewError::message(QCoreApplication::translate("ModelDocument", "This model is too large to preview."),
                                 QStringLiteral("exclamationmark.triangle"));
}

QCoro::Task<QByteArray> ModelDocument::readSTL(URL url)
{
    struct Read {
        TextFile::Prefix prefix;
        std::exception_ptr error;
    };
    // The worker catches its own exception and returns it, so that it is rethrown below in the
    // awaiting coroutine.
    auto work = [url = std::move(url)]() {
        try {
            return Read{TextFile::readPrefix(url, byteLimit), nullptr};
        } catch (...) {
            return Read{{}, std::current_exception()};
        }
    };
    Read read = co_await OwnThread::run(std::move(work));
    if (read.error)
        std::rethrow_exception(read.error);
    // A prefix cut at byteLimit would be only part of a model, so it is refused and not shown
    // incomplete.
    if (read.prefix.isTruncated)
        throw tooLarge();
    co_return std::move(read.prefix.bytes);
}

QCoro::Task<ModelDocument> ModelDocument::open(URL url, Format format, CancelToken token)
{
    // The outcome leaves the allowance as a value, so the slot is freed before anything is thrown.
    auto work = [url = std::move(url), format, token]() {
        // Only the package read is given the token; readSTL() has no way to notice a cancel by
        // itself.
        return readOutcome(format == Format::stl ? readSTL(url) : ThreeMFPackage::read(url, token));
    };
    std::optional<Outcome> outcome = co_await reads().run(token, std::move(work));
    // A missing outcome is treated as cancellation, separate from a read that ran and failed.
    if (!outcome)
        throw Cancelled();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if (outcome->bytes.isEmpty())
        throw PreviewError::empty();
    ModelDocument document;
    // The order is mesh, then the one script for this format, then renderer. The newlines keep a
    // line comment at the end of one script from swallowing the start of the next.
    document.script = bundledScript(QStringLiteral("mesh")) + u'\n'
        + bundledScript(format == Format::stl ? QStringLiteral("stl") : QStringLiteral("three-mf")) + u'\n'
        + bundledScript(QStringLiteral("renderer"));
    // Checked before the encoding, which is wasted work for a cancelled preview.
    token.throwIfCancelled();
    // Four characters stand for every three bytes, with padding: an STL of 16,777,216 bytes
    // becomes 22,369,624 characters.
    document.encoded = outcome->bytes.toBase64();
    co_return document;
}

QString ModelDocument::bundledScript(const QString& name)
{
    QFile file(QStringLiteral(":/previews/Models/") + name + QStringLiteral(".js"));
    if (!file.open(QIODevice::ReadOnly))
        throw PreviewError::unsupported();
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // The decoder reports bad input only through this flag, so it has to be asked after decoding;
    // without the check, replacement characters would end up in the script.
    if (decoder.hasError())
        throw PosixError(EILSEQ);
    return text;
}

QCoro::Task<ModelDocument::Page> ModelDocument::page(Settings settings, CancelToken token) const
{
    const QByteArray options = settings.json();
    const QUrl url(QStringLiteral("%1://%2/model.html")
                       .arg(QLatin1String(HTMLPreviewDocument::scheme), QUuid::createUuid().toString(QUuid::WithoutBraces)));
    if (!url.isValid())
        throw PreviewError::unsupported();
    token.throwIfCancelled();
    Page page;
    page.url = url;
    // The JSON serves directly as a JavaScript object literal. The brace opened here is closed by
    // the last one in optionsBlock, so the two must be changed together.
    page.trustedScript = script + QStringLiteral("\n{ const options = ") + QString::fromUtf8(options) + u';'
        + QLatin1String(optionsBlock);
    QByteArray bytes;
    // Reserves room for the whole page at once; each sizeof also counts a terminating zero, so
    // this is two bytes more than needed.
    bytes.reserve(html().size() + qsizetype(sizeof payloadStart) + encoded.size() + qsizetype(sizeof payloadEnd));
    bytes += html();
    bytes += payloadStart;
    bytes += encoded;
    bytes += payloadEnd;
    // Taken after the last append, because the host's byte allowance has to cover the complete
    // page.
    page.bytes = bytes.size();
    // The lambda is no coroutine itself: it passes copies to serve(), whose frame owns them, so
    // the task does not depend on the lambda or the document staying alive.
    page.read = [url, bytes](QUrl requested, CancelToken) -> QCoro::Task<HTMLPreviewResource> {
        return serve(url, bytes, std::move(requested));
    };
    co_return page;
}

} // namespace vf
