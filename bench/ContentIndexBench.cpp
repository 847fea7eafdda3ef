// The content index beside Recoll (Debian's recollcmd: recollindex and recollq) over the same
// 5,000 generated documents (text, Markdown, HTML, PDF): building the index with no pause between
// documents, each side from scratch, then a content query, both in interleaved rounds. Prints the
// machine's load and both stores' sizes on disk.
// The run has its own runtime folder, so its PDFs go through this build's service and worker,
// and Recoll runs with the system's PATH, so its Python filters start the system's interpreter.
#include "Index/SemanticIndex.h"
#include "Platform/MessageService.h"
#include "PeerRatios.h"
#include "Storage/SecureStorageContext.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

using namespace vf;

namespace {

// VF_BENCH_DOCUMENTS sets another count (for profiling a smaller run), VF_BENCH_BUILDS the
// number of building rounds.
int kDocuments = 5000;
int kBuilds = 3;
constexpr int kRounds = 11;

// Deterministic prose from a vocabulary of made-up words; about one document in fifty mentions
// the budget.
QStringList paragraph(std::mt19937& random, const QStringList& vocabulary, bool mentionsBudget)
{
    QStringList sentences;
    std::uniform_int_distribution<int> pick(0, int(vocabulary.size()) - 1);
    for (int s = 0; s < 8; ++s) {
        QStringList words;
        for (int w = 0; w < 12; ++w)
            words << vocabulary[pick(random)];
        if (mentionsBudget && s == 3)
            words << QStringLiteral("budget");
        words[0][0] = words[0][0].toUpper();
        sentences << words.join(QLatin1Char(' ')) + QLatin1Char('.');
    }
    return sentences;
}

void generate(const std::string& root)
{
    std::mt19937 random(42);
    QStringList vocabulary;
    const QString letters = QStringLiteral("abcdefghiklmnoprstuvw");
    std::uniform_int_distribution<int> letter(0, int(letters.size()) - 1);
    std::uniform_int_distribution<int> length(3, 9);
    for (int i = 0; i < 3000; ++i) {
        QString word;
        for (int n = length(random); n > 0; --n)
            word += letters[letter(random)];
        vocabulary << word;
    }
    for (int i = 0; i < kDocuments; ++i) {
        const QStringList sentences = paragraph(random, vocabulary, i % 50 == 7);
        const std::string base = root + "/folder" + std::to_string(i % 50) + "/doc" + std::to_string(i);
        QDir().mkpath(QString::fromStdString(root + "/folder" + std::to_string(i % 50)));
        switch (i % 4) {
        case 0:
            std::ofstream(base + ".txt") << sentences.join(QLatin1Char(' ')).toStdString();
            break;
        case 1:
            std::ofstream(base + ".md") << "# Notes " << i << "\n\n" << sentences.join(QLatin1Char(' ')).toStdString();
            break;
        case 2:
            std::ofstream(base + ".html") << "<html><head><title>Page " << i << "</title></head><body><p>"
                                          << sentences.join(QStringLiteral("</p><p>")).toStdString() << "</p></body></html>";
            break;
        default: {
            QPdfWriter writer(QString::fromStdString(base + ".pdf"));
            QPainter painter(&writer);
            int y = 300;
            for (const QString& sentence : sentences) {
                painter.drawText(QRect(300, y, 9000, 400), sentence);
                y += 450;
            }
        }
        }
    }
}

std::int64_t folderBytes(const QString& folder)
{
    std::int64_t total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// The load averages over 1, 5 and 15 minutes, as the system gives them.
std::string load()
{
    std::ifstream averages("/proc/loadavg");
    std::string one, five, fifteen;
    averages >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Processor time in milliseconds (user and system) of this process, and of the children it has
// waited for.
double processorMilliseconds(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Processor time of the service at the socket and of the workers it reaped; 0 when it does not run.
double serviceMilliseconds(const std::string& socket)
{
    std::ifstream lock(socket + ".lock");
    long pid = 0;
    if (!(lock >> pid) || pid <= 1)
        return 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // utime, stime, cutime and cstime are the 14th to 17th fields, the 12th to 15th after the name.
    for (int i = 1; i <= 15 && fields >> field; ++i) {
        if (i >= 12)
            ticks += std::atof(field.c_str());
    }
    return ticks * 1000 / double(::sysconf(_SC_CLK_TCK));
}

bool run(const QString& program, const QStringList& arguments, const QString& confdir, QByteArray* output = nullptr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("RECOLL_CONFDIR"), confdir);
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    char runtimeTemplate[] = "/tmp/vf-content-bench.XXXXXX";
    const std::string runtime = ::mkdtemp(runtimeTemplate);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    QGuiApplication app(argc, argv);
    if (const int count = qEnvironmentVariableIntValue("VF_BENCH_DOCUMENTS"); count > 0)
        kDocuments = count;
    if (const int count = qEnvironmentVariableIntValue("VF_BENCH_BUILDS"); count > 0)
        kBuilds = count;
    if (QStandardPaths::findExecutable(QStringLiteral("recollindex")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("recollq")).isEmpty()) {
        std::printf("ContentIndexBench: recollindex and recollq are needed (scripts/setup installs recollcmd)\n");
        return 0;
    }
    test::TempTree tree;
    const std::string documents = tree.folder("docs");
    generate(documents);
    const QString confdir = QString::fromStdString(tree.folder("recoll"));
    std::ofstream(tree.path("recoll/recoll.conf")) << "topdirs = " << documents << "\n";
    std::printf("%d documents; load before building: %s\n", kDocuments, load().c_str());

    SecureStorage::Key key;
    key.fill(7);
    // Building: each round a fresh index in a store of its own, then Recoll's from scratch.
    bool ok = true;
    std::unique_ptr<SemanticIndex> index;
    std::vector<double> ourBuilds;
    std::vector<double> theirBuilds;
    // Wall time on a shared machine depends on what else runs; processor time much less so.
    std::vector<double> ourProcessor;
    std::vector<double> theirProcessor;
    const std::string socket = runtime + "/vellfiles/archive-service";
    for (int round = 0; round < kBuilds && ok; ++round) {
        index.reset();
        const URL store = URL::fileURL(tree.folder("store" + std::to_string(round)), true);
        auto context = std::make_shared<SecureStorage::Context>(store, store.appendingPathComponent("Caches", true), key);
        const double ownBefore = processorMilliseconds(RUSAGE_SELF);
        const double serviceBefore = serviceMilliseconds(socket);
        ourBuilds.push_back(bench::millisecondsOf(
            [&] {
                SemanticIndex::Configuration configuration({URL::fileURL(documents, true)}, context);
                configuration.throttle = std::chrono::milliseconds(0);
                index = std::make_unique<SemanticIndex>(configuration);
                test::runTask(index->update(), std::chrono::hours(2));
                return true;
            },
            ok));
        ourProcessor.push_back(processorMilliseconds(RUSAGE_SELF) - ownBefore + serviceMilliseconds(socket) - serviceBefore);
        const double childrenBefore = processorMilliseconds(RUSAGE_CHILDREN);
        theirBuilds.push_back(bench::millisecondsOf(
            [&] { return run(QStringLiteral("recollindex"), {QStringLiteral("-z")}, confdir); }, ok));
        theirProcessor.push_back(processorMilliseconds(RUSAGE_CHILDREN) - childrenBefore);
        std::printf("building round %d: ours %.0f ms (processor %.0f ms), recollindex %.0f ms (processor %.0f ms)\n",
                    round + 1, ourBuilds.back(), ourProcessor.back(), theirBuilds.back(), theirProcessor.back());
    }
    if (!ok) {
        std::printf("ContentIndexBench: a build failed\n");
        return 1;
    }
    std::printf("load after building: %s\n", load().c_str());
    bench::report("indexing the documents", ourBuilds, theirBuilds, "recollindex", 1.0);
    bench::report("processor time indexing the documents", ourProcessor, theirProcessor, "recollindex", std::nullopt);

    // Querying: interleaved rounds of the same word.
    std::vector<double> ourQueries;
    std::vector<double> theirQueries;
    std::size_t ourHits = 0;
    QByteArray theirOutput;
    for (int round = 0; round < kRounds; ++round) {
        ourQueries.push_back(bench::millisecondsOf(
            [&] {
                ourHits = test::runTask(index->search(QStringLiteral("budget"), 200)).size();
                return ourHits > 0;
            },
            ok));
        theirQueries.push_back(bench::millisecondsOf(
            [&] {
                return run(QStringLiteral("recollq"), {QStringLiteral("-n"), QStringLiteral("0-200"), QStringLiteral("budget")},
                           confdir, &theirOutput);
            },
            ok));
    }
    if (!ok) {
        std::printf("ContentIndexBench: a query failed\n");
        return 1;
    }
    std::printf("hits: ours %zu, recollq's first line: %s\n", ourHits, theirOutput.split('\n').value(0).constData());
    bench::report("content query \"budget\"", ourQueries, theirQueries, "recollq", 0.5);
    std::printf("stores on disk: ours %lld bytes (sealed), recoll %lld bytes\n",
                static_cast<long long>(test::runTask(index->storeSize())),
                static_cast<long long>(folderBytes(confdir)));
    index.reset();
    if (const std::optional<std::string> folder = MessageService::privateFolder())
        bench::stopService(*folder + "/archive-service");
    std::filesystem::remove_all(runtime);
    return 0;
}
