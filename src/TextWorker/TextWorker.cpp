#include "TextWorker/TextWorker.h"

#include "TextWorker/RecognizerModule.h"

#include "NativeReaders/WQDocumentReader.h"
#include "NativeReaders/WQImageReader.h"
#include "NativeReaders/WQPDFReader.h"
#include "WorkerFormats/Handoff.h"
#include "WorkerFormats/WorkerStatus.h"
#include "WorkerSandbox/WorkerSandbox.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <climits>
#include <clocale>
#include <dlfcn.h>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vf::TextWorker {

namespace {

constexpr int file = 3;
constexpr char kLanguage[] = "eng";
// Debian's place for the recogniser's language data, then older and other layouts.
constexpr const char* kLanguageData[] = {"/usr/share/tesseract-ocr/5/tessdata/eng.traineddata",
                                         "/usr/share/tesseract-ocr/4.00/tessdata/eng.traineddata",
                                         "/usr/share/tessdata/eng.traineddata"};
constexpr std::int64_t kLanguageDataLimit = 64 * 1024 * 1024;

// The recogniser. Its module and language data are opened before the confinement, and only for
// a request that recognises text: a PDF with a text layer pays for neither.
class Recognizer {
public:
    ~Recognizer()
    {
        if (m_data >= 0)
            ::close(m_data);
    }

    void prepare()
    {
        char program[PATH_MAX] = {};
        const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
        std::string module(program, std::size_t(std::max<ssize_t>(length, 0)));
        module = module.substr(0, module.rfind('/') + 1) + VF_RECOGNIZER_MODULE;
        if (void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            m_start = reinterpret_cast<VfRecognizerStart>(::dlsym(handle, "vfRecognizerStart"));
            m_lines = reinterpret_cast<VfRecognizerLines>(::dlsym(handle, "vfRecognizerLines"));
        }
        for (const char* path : kLanguageData) {
            m_data = ::open(path, O_RDONLY | O_CLOEXEC);
            if (m_data >= 0)
                return;
        }
    }

    bool start()
    {
        if (!m_start || !m_lines)
            return false;
        const std::optional<std::string> data = m_data < 0 ? std::nullopt : boundedData(m_data, kLanguageDataLimit);
        if (!data || data->empty())
            return false;
        m_api = m_start(data->data(), int(data->size()), kLanguage);
        return m_api != nullptr;
    }

    // One recognised line per line of text, trimmed, in reading order; none without any.
    std::optional<QString> text(const QImage& picture)
    {
        if (!m_api || picture.isNull())
            return std::nullopt;
        const QImage flat = onWhite(picture);
        QStringList lines;
        const auto add = [](void* context, const char* utf8) {
            const QString trimmed = QString::fromUtf8(utf8).trimmed();
            if (!trimmed.isEmpty())
                static_cast<QStringList*>(context)->append(trimmed);
        };
        // Pages are drawn at twice their size in points: 144 pixels to the inch.
        if (!m_lines(m_api, flat.constBits(), flat.width(), flat.height(), int(flat.bytesPerLine()), add, &lines))
            return std::nullopt;
        if (lines.isEmpty())
            return std::nullopt;
        return lines.join(QLatin1Char('\n'));
    }

private:
    // Transparent parts read as paper: premultiplied pixels over white, as 8-bit RGB.
    static QImage onWhite(const QImage& picture)
    {
        const QImage source = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        QImage out(source.size(), QImage::Format_RGB888);
        for (int y = 0; y < source.height(); ++y) {
            const uchar* in = source.constScanLine(y);
            uchar* to = out.scanLine(y);
            for (int x = 0; x < source.width(); ++x) {
                const int paper = 255 - in[4 * x + 3];
                to[3 * x] = uchar(in[4 * x] + paper);
                to[3 * x + 1] = uchar(in[4 * x + 1] + paper);
                to[3 * x + 2] = uchar(in[4 * x + 2] + paper);
            }
        }
        return out;
    }

    int m_data = -1;
    VfRecognizerStart m_start = nullptr;
    VfRecognizerLines m_lines = nullptr;
    void* m_api = nullptr;
};

// A reader forked by the zygote, not a worker program started for its request.
bool forked = false;

bool reachedCharacters(const QString& text, std::uint64_t limit)
{
    if (std::uint64_t(text.size()) < limit)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::uint64_t count = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++count >= limit)
            return true;
    }
    return false;
}

std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

#ifdef VF_TEXT_WORKER_HOOKS
// Test builds only: files that make the worker fail the ways a hostile document could, and files
// whose text tells the thread limit it was started with, its CPU limit in seconds and whether a
// huge allocation was refused.
std::optional<TextFormats::Answer> testHooks(const std::string& data)
{
    if (data.starts_with("%VF-THREADS")) {
        const char* limit = std::getenv("OMP_THREAD_LIMIT");
        TextFormats::Answer answer;
        answer.hasText = true;
        answer.text = limit ? limit : "unset";
        return answer;
    }
    if (data.starts_with("%VF-ADDRESS-SPACE")) {
        // More than the address-space limit, never touched: only the limit refuses it.
        void* huge = std::malloc(std::size_t(addressSpaceLimit) + (std::size_t(1) << 30));
        TextFormats::Answer answer;
        answer.hasText = true;
        answer.text = huge ? "granted" : "refused";
        std::free(huge);
        return answer;
    }
    if (data.starts_with("%VF-CPU-LIMIT")) {
        rlimit cpu{};
        TextFormats::Answer answer;
        answer.hasText = ::getrlimit(RLIMIT_CPU, &cpu) == 0;
        answer.text = std::to_string(cpu.rlim_cur);
        return answer;
    }
    if (data.starts_with("%VF-FORKED")) {
        TextFormats::Answer answer;
        answer.hasText = true;
        answer.text = forked ? "forked" : "started";
        return answer;
    }
    if (data.starts_with("%VF-ABORT"))
        std::abort();
    if (data.starts_with("%VF-LOOP")) {
        volatile std::uint64_t spin = 0;
        for (;;)
            spin = spin + 1;
    }
    return std::nullopt;
}
#endif

TextFormats::Answer readPDF(const std::string& data, const TextFormats::Request& request, Recognizer& recognizer)
{
    TextFormats::Answer answer;
    auto opened = WQPDFReader::openData(QByteArray::fromRawData(data.data(), qsizetype(data.size())));
    if (!opened)
        return answer;
    WQPDFReader& reader = **opened;
    const auto read = reader.readWithMaxCharacters(request.maxCharacters, request.maxPDFPages, [] { return false; });
    if (!read)
        return answer;
    answer.hasText = true;
    answer.truncated = read->truncated;
    answer.pageCount = read->pageCount;
    if (read->title)
        answer.title = utf8(*read->title);
    const std::vector<std::uint64_t>& scanned = read->scannedPageIndexes;
    if (!request.ocr || scanned.empty() || scanned.size() != read->pageStarts.size()) {
        answer.text = utf8(read->text);
        for (std::uint64_t start : read->pageStarts)
            answer.pageStarts.push_back(std::int64_t(start));
        return answer;
    }
    // Every page read is a scan: its text is recognised instead.
    answer.recognised = true;
    if (request.maxOCRPages < scanned.size())
        answer.truncated = true;
    QString text;
    const std::size_t pages = std::min<std::uint64_t>(request.maxOCRPages, scanned.size());
    for (std::size_t i = 0; i < pages; ++i) {
        const auto image = reader.imageForPage(scanned[i]);
        if (!image) {
            if (reader.failure())
                return {};
            continue;
        }
        const std::optional<QString> recognised = *image ? recognizer.text((*image)->image()) : std::nullopt;
        answer.pageStarts.push_back(text.size());
        text += recognised.value_or(QString());
        text += QStringLiteral("\n\n");
        if (reachedCharacters(text, request.maxCharacters)) {
            answer.truncated = true;
            break;
        }
    }
    answer.text = utf8(text);
    return answer;
}

// A word-processing document, or a package's parts, read here so that the worker's limits bound
// the parse: a hostile part can cost its own CPU allowance and nothing more.
TextFormats::Answer readDocument(const std::string& data, const TextFormats::Request& request)
{
    using Type = WQDocumentReader::Type;
    using Mode = TextFormats::Mode;
    TextFormats::Answer answer;
    std::expected<WQExtractedDocument, NativeReadError> read
        = std::unexpected(NativeReadError::file(NativeReadError::featureUnsupported));
    if (request.mode == Mode::rtf || request.mode == Mode::wordML) {
        read = WQDocumentReader::richData(QByteArray::fromRawData(data.data(), qsizetype(data.size())),
                                          request.mode == Mode::rtf ? Type::rtf : Type::wordML, request.maxCharacters);
    } else {
        const std::optional<TextFormats::Parts> parts = TextFormats::decodeParts(data);
        if (!parts)
            return answer;
        std::optional<QByteArray> metadata;
        if (parts->metadata)
            metadata = QByteArray::fromStdString(*parts->metadata);
        read = WQDocumentReader::richMember(QByteArray::fromStdString(parts->main), metadata,
                                            request.mode == Mode::officeOpenXML ? Type::officeOpenXML
                                                                                : Type::openDocumentText,
                                            request.maxCharacters);
    }
    if (!read)
        return answer;
    answer.hasText = true;
    answer.truncated = read->truncated;
    if (read->title)
        answer.title = utf8(*read->title);
    answer.text = utf8(read->text);
    return answer;
}

TextFormats::Answer readImage(const std::string& data, const TextFormats::Request& request, Recognizer& recognizer)
{
    TextFormats::Answer answer;
    auto opened = WQImageReader::openData(QByteArray::fromRawData(data.data(), qsizetype(data.size())),
                                          request.byteLimit, pixelLimit, frameLimit);
    if (!opened)
        return answer;
    const auto thumbnail = (*opened)->thumbnailWithMaximumSide(thumbnailSide);
    if (!thumbnail)
        return answer;
    const std::optional<QString> text = recognizer.text(thumbnail->image());
    if (!text)
        return answer;
    answer.hasText = true;
    answer.recognised = true;
    answer.text = utf8(*text);
    return answer;
}

// A limit above 0 and at most the maximum, else the maximum.
TextFormats::Answer readFile(const std::string& data, const TextFormats::Request& request, Recognizer& recognizer)
{
    switch (request.mode) {
    case TextFormats::Mode::pdf:
        return readPDF(data, request, recognizer);
    case TextFormats::Mode::image:
        return readImage(data, request, recognizer);
    case TextFormats::Mode::rtf:
    case TextFormats::Mode::wordML:
    case TextFormats::Mode::officeOpenXML:
    case TextFormats::Mode::openDocumentText:
        break;
    }
    return readDocument(data, request);
}

std::uint64_t bounded(std::uint64_t value, std::uint64_t maximum) { return value > 0 && value <= maximum ? value : maximum; }

bool hasFlag(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

bool holdFilePlace()
{
    const int placeholder = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (placeholder < 0)
        return false;
    if (placeholder == file)
        return true;
    const bool held = ::dup2(placeholder, file) == file;
    ::close(placeholder);
    return held;
}

// The request's descriptors in the places a worker started for it finds them: 0, 1 and 3 (where
// the placeholder was). The received ones lie above these.
bool takeTurn(const Handoff::Turn& turn)
{
    if (::dup2(turn.request, 0) != 0 || ::dup2(turn.output, 1) != 1 || ::dup2(turn.file, file) != file)
        return false;
    for (int received : {turn.request, turn.output, turn.file}) {
        if (received > file)
            ::close(received);
    }
    return true;
}

// The zygote: the program and its libraries are loaded once, and each turn gets a reader forked
// from it that goes on as a worker started ahead does when its turn comes. The zygote reads
// nothing but its turns, starts no thread and makes no Qt object, so that every reader starts
// from the same clean state. Each reader is forked twice over, so that it becomes the service's
// own child (the service reaps orphans) and the service watches, limits and reaps it as any
// worker; the zygote tells the service its pid. Returns only in a reader.
std::optional<Handoff::Turn> forkReaders(int control)
{
    // The locale every reader's Qt sets up is loaded once here (system files only).
    std::setlocale(LC_ALL, "");
    const char ready = 'R';
    if (::send(control, &ready, 1, MSG_NOSIGNAL) != 1)
        ::_exit(WorkerStatus::unreadable);
    // Named apart from its readers once it said it is ready, so that whoever sees the name knows
    // the service will fork what it asks for next.
    ::prctl(PR_SET_NAME, "vf-text-zygote");
    for (;;) {
        const std::optional<Handoff::Turn> turn = Handoff::receive(control);
        // The service went away, or spoke out of turn.
        if (!turn)
            ::_exit(WorkerStatus::success);
        std::int32_t reader = -1;
        int report[2] = {-1, -1};
        if (::pipe2(report, O_CLOEXEC) == 0) {
            const pid_t middle = ::fork();
            if (middle == 0) {
                ::close(report[0]);
                const pid_t child = ::fork();
                if (child == 0) {
                    WorkerSandbox::forked();
                    ::close(report[1]);
                    ::prctl(PR_SET_NAME, "vf-text-reader");
                    forked = true;
                    return turn;
                }
                const std::int32_t pid = child;
                (void)!::write(report[1], &pid, sizeof pid);
                ::_exit(0);
            }
            ::close(report[1]);
            if (middle > 0) {
                while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
                }
                if (::read(report[0], &reader, sizeof reader) != ssize_t(sizeof reader))
                    reader = -1;
            }
            ::close(report[0]);
        }
        for (int received : {turn->request, turn->output, turn->file})
            ::close(received);
        if (::send(control, &reader, sizeof reader, MSG_NOSIGNAL) != ssize_t(sizeof reader))
            ::_exit(WorkerStatus::success);
    }
}

} // namespace

std::uint64_t limitOption(int argc, char** argv, const char* name, std::uint64_t maximum)
{
    return bounded(WorkerSandbox::option(argc, argv, name), maximum);
}

std::optional<std::string> boundedData(int descriptor, std::uint64_t limit)
{
    // The confinement refuses fstat (the C library asks it by an empty path); only a file that
    // can seek has an end, and the program checked that it is a regular file.
    const off_t size = ::lseek(descriptor, 0, SEEK_END);
    if (size < 0 || std::uint64_t(size) > limit)
        return std::nullopt;
    std::string data;
    data.reserve(std::size_t(size));
    std::uint64_t offset = 0;
    std::string chunk(chunkSize, '\0');
    for (;;) {
        const std::uint64_t remaining = limit - offset;
        const std::size_t wanted = std::size_t(std::min<std::uint64_t>(remaining + 1, chunkSize));
        const ssize_t got = ::pread(descriptor, chunk.data(), wanted, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        // One byte more than what remains: the file grew past the limit.
        if (std::uint64_t(got) > remaining)
            return std::nullopt;
        data.append(chunk.data(), std::size_t(got));
        offset += std::uint64_t(got);
    }
    return data;
}

int run(int argc, char** argv)
{
    std::uint64_t cpu = limitOption(argc, argv, "--cpu-limit", cpuLimitMaximum);
    std::uint64_t memory = limitOption(argc, argv, "--memory-limit", memoryLimitMaximum);
    const bool ahead = hasFlag(argc, argv, "--ahead");
    // Started ahead, the file's place stays taken until the file comes, so that Qt's own
    // descriptors (its event loop's) never land there.
    if (ahead && !holdFilePlace())
        return WorkerStatus::unreadable;
    // A reader forked by the zygote has its turn's descriptors in place before Qt starts.
    if (hasFlag(argc, argv, "--zygote")) {
        const std::optional<Handoff::Turn> turn = forkReaders(0);
        if (!turn || !takeTurn(*turn))
            return WorkerStatus::unreadable;
        cpu = bounded(turn->cpuLimit, cpuLimitMaximum);
        memory = bounded(turn->memoryLimit, memoryLimitMaximum);
    }

    QCoreApplication application(argc, argv);
    // Qt looks for plugins (the PDF reader too) beside the program, whose path it reads once and
    // keeps: it must be read while it can be.
    QCoreApplication::libraryPaths();
    // Started ahead of its request: the program and Qt load while another document is read. The
    // request's turn brings its descriptors and limits; nothing is read before it.
    if (ahead) {
        const std::optional<Handoff::Turn> turn = Handoff::receive(0);
        if (!turn || !takeTurn(*turn))
            return WorkerStatus::unreadable;
        cpu = bounded(turn->cpuLimit, cpuLimitMaximum);
        memory = bounded(turn->memoryLimit, memoryLimitMaximum);
    }
    // The request is the program's and waits whole in its pipe before the worker starts: read
    // before the confinement, it decides what is loaded while files can still be opened. Without
    // one waiting, it is read once confined, so that an unconfined worker says so first (such a
    // request finds no recogniser: what it asks to recognise gives no text).
    std::string header(TextFormats::requestSize, '\0');
    TextFormats::Request request;
    bool headerRead = false;
    bool requested = false;
    const auto readRequest = [&] {
        headerRead = true;
        if (!WorkerSandbox::exactRead(header.data(), header.size()))
            return;
        if (const std::optional<TextFormats::Request> decoded = TextFormats::decodeRequest(header)) {
            request = *decoded;
            requested = true;
        }
    };
    pollfd waiting {0, POLLIN, 0};
    if (::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0)
        readRequest();
    const bool recognises = requested && (request.ocr || request.mode == TextFormats::Mode::image);
    // Image plugins and the recogniser only when needed.
    if (recognises)
        QImageReader::supportedImageFormats();
    // Qt's own cap (256 MB) is below what the largest accepted picture needs; the worker's memory
    // limit bounds it instead.
    QImageReader::setAllocationLimit(int(pixelLimit * 4 / (1024 * 1024)) + 64);
    Recognizer recognizer;
    if (recognises)
        recognizer.prepare();

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const rlimit addressSpace{rlim_t(addressSpaceLimit), rlim_t(addressSpaceLimit)};
    if (::setrlimit(RLIMIT_AS, &addressSpace) != 0)
        return WorkerStatus::unreadable;
#endif
    if (const int started = WorkerSandbox::start(cpu, memory, WorkerSandbox::Kind::read);
        started != WorkerStatus::success)
        return started;
    if (!headerRead)
        readRequest();
    if (!requested)
        return WorkerStatus::unreadable;
    if (recognises)
        recognizer.start();

    const std::optional<std::string> data = boundedData(file, request.byteLimit);
    TextFormats::Answer answer;
    if (data) {
        answer = readFile(*data, request, recognizer);
#ifdef VF_TEXT_WORKER_HOOKS
        if (std::optional<TextFormats::Answer> hooked = testHooks(*data))
            answer = std::move(*hooked);
#endif
    }
    const std::string encoded = TextFormats::encodeAnswer(answer);
    if (!WorkerSandbox::emit(encoded.data(), encoded.size()))
        return WorkerStatus::unreadable;
    // Leave without running destructors: the libraries' teardown is not needed and may touch
    // files the confinement forbids.
    std::fflush(nullptr);
    ::_exit(WorkerStatus::success);
}

} // namespace vf::TextWorker
