// The engine client beside curl --unix-socket against the same Podman service (the test
// fixture's): listing 50 containers, and streaming the tar archive of a container's /data
// (about 200 MiB) into a receiver that drops it while curl writes it to /dev/null. Interleaved
// rounds; prints the machine's load, each goal and whether it is met.
#include "ContainerEngine/ContainerAPI.h"
#include "PeerRatios.h"
#include "TestSupport/PodmanEngine.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <fstream>
#include <string>

using namespace vf;

namespace {

constexpr int kRounds = 11;
constexpr int kContainers = 50;
constexpr qsizetype kArchiveBytes = 200 * 1024 * 1024;

bool curl(const std::string& socket, const QByteArray& path)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start("curl", {"-sf", "--unix-socket", QString::fromStdString(socket), "-o", "/dev/null",
                           QString::fromLatin1("http://docker" + path)});
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// 200 MiB that does not compress to nothing anywhere along the way.
bool writeBigFile(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    unsigned state = 12345;
    for (char& c : block)
        c = char((state = state * 1103515245u + 12345u) >> 24);
    for (qsizetype written = 0; written < kArchiveBytes; written += qsizetype(block.size()))
        out.write(block.data(), std::streamsize(block.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QString reason;
    const std::unique_ptr<test::PodmanEngine> podman = test::PodmanEngine::start(reason);
    if (!podman) {
        std::printf("skipped: no Podman engine: %s\n", qPrintable(reason));
        return 0;
    }
    // The fixture makes three containers; the rest are created, never started.
    for (int i = 3; i < kContainers; ++i) {
        if (!podman->podman({"create", "--name", QStringLiteral("c%1").arg(i), "localhost/vftest:1", "/bin/sleep", "1"},
                            &reason)) {
            std::printf("failed: %s\n", qPrintable(reason));
            return 1;
        }
    }
    const std::string big = podman->folder() + "/big.bin";
    if (!writeBigFile(big) || !podman->podman({"cp", QString::fromStdString(big), "web:/data/big.bin"}, &reason)) {
        std::printf("failed: the archive's file could not be put in place: %s\n", qPrintable(reason));
        return 1;
    }
    const ContainerEngine engine {podman->socket(), QStringLiteral("Podman"), QStringLiteral("1.41")};
    std::vector<ContainerInfo> listed = ContainerAPI::containers(engine);
    const auto web = std::ranges::find(listed, QStringLiteral("web"), &ContainerInfo::name);
    if (listed.size() != std::size_t(kContainers) || web == listed.end()) {
        std::printf("failed: %zu containers listed, not %d with web among them\n", listed.size(), kContainers);
        return 1;
    }
    const QString id = web->id;
    const QByteArray listPath = engine.path("/containers/json?all=1");
    const QByteArray archivePath = engine.path(("/containers/" + id + "/archive?path=/data").toLatin1());

    std::vector<double> ours[2], theirs[2];
    bool ok = true;
    const auto listOurs = [&] { return ContainerAPI::containers(engine).size() == listed.size(); };
    const auto archiveOurs = [&] {
        qsizetype bytes = 0;
        ContainerAPI::archive(engine, id, "/data", ContainerAPI::archiveIdle, std::nullopt, {}, [&](QByteArrayView piece) {
            bytes += piece.size();
            return true;
        });
        return bytes > kArchiveBytes;
    };
    // Who goes first changes every round, so neither side always meets a warm or a busy engine.
    for (int round = 0; round < kRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0) {
                ours[0].push_back(bench::millisecondsOf(listOurs, ok));
                ours[1].push_back(bench::millisecondsOf(archiveOurs, ok));
            } else {
                theirs[0].push_back(bench::millisecondsOf([&] { return curl(engine.socket, listPath); }, ok));
                theirs[1].push_back(bench::millisecondsOf([&] { return curl(engine.socket, archivePath); }, ok));
            }
        }
    }
    if (!ok) {
        std::printf("failed: a request did not complete\n");
        return 1;
    }
    vf::bench::printLoad();
    std::printf("%d rounds, interleaved\n", kRounds);
    bench::report("list 50 containers", ours[0], theirs[0], "curl --unix-socket", 1.1);
    bench::report("stream the 200 MiB archive of /data", ours[1], theirs[1], "curl --unix-socket", 1.1);
    return 0;
}
