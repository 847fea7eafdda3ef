// Space on a 16 MiB binary STL (335,542 triangles) until the viewer drew its first frame: a fresh
// model preview as the preview window makes it, timed beside f3d rendering the same file to a
// picture (f3d --output, a process per round). Interleaved rounds; prints the median ratio with
// its range and the goal. Run under Xvfb: xvfb-run -a build/bench/ModelPreviewBench
#include "PreviewWebView/ModelPreviewView.h"
#include "PreviewWebView/WebEngineSetup.h"

#include "PeerRatios.h"
#include "WebBenchWait.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace vf;

constexpr int rounds = 7;
constexpr double goal = 1.0;
constexpr std::int64_t fileSize = 16'777'216;

// Long enough for a software renderer's first frame of the largest model.
constexpr int deadlineMs = 30'000;

bool waitFor(const std::function<bool()>& condition)
{
    return bench::waitFor(condition, deadlineMs);
}

// Asked in the viewer's own world.
QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    return bench::evaluate(page, script, deadlineMs);
}

void put(QByteArray& bytes, qsizetype at, float value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// A bumpy sphere filling the largest binary STL that fits the preview's 16 MiB.
bool writeModel(const QString& path)
{
    const int count = int((fileSize - 84) / 50);
    QByteArray bytes(84 + qsizetype(count) * 50, '\0');
    std::memcpy(bytes.data(), "VellFiles bench sphere", 22);
    std::memcpy(bytes.data() + 80, &count, 4);
    const int rows = 410, columns = count / (2 * rows);
    auto point = [&](int i, int j, float* out) {
        const double theta = M_PI * i / rows, phi = 2 * M_PI * j / columns;
        const double r = 10 + 0.5 * std::sin(7 * theta) * std::cos(5 * phi);
        out[0] = float(r * std::sin(theta) * std::cos(phi));
        out[1] = float(r * std::sin(theta) * std::sin(phi));
        out[2] = float(r * std::cos(theta));
    };
    int t = 0;
    for (int i = 0; i < rows && t < count; ++i) {
        for (int j = 0; j < columns && t + 1 < count; ++j) {
            float a[3], b[3], c[3], d[3];
            point(i, j, a), point(i + 1, j, b), point(i + 1, j + 1, c), point(i, j + 1, d);
            const float* const triangles[2][3] = {{a, b, c}, {a, c, d}};
            for (const auto& triangle : triangles) {
                for (int k = 0; k < 9; ++k)
                    put(bytes, 84 + qsizetype(t) * 50 + 12 + 4 * k, triangle[k / 3][k % 3]);
                ++t;
            }
        }
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Space: a fresh preview until its viewer has drawn a frame; the renderer it drew with.
bool ours(QWidget& window, const QString& path, QString* renderer)
{
    auto view = std::make_unique<ModelPreviewView>(URL::fileURL(path.toStdString()), ModelDocument::Format::stl,
                                                   &PreviewWebPage::usualTimeLimit, &window);
    view->resize(window.size());
    view->show();
    const bool drawn = waitFor([&] {
        QWebEngineView* web = view->web();
        return web && evaluate(web->page(), QStringLiteral("globalThis.VellFilesModel?.renderer?.frames ?? 0")).toInt() > 0;
    });
    if (drawn && renderer)
        *renderer = evaluate(view->web()->page(), QStringLiteral("VellFilesModel.renderer.kind")).toString();
    return drawn;
}

bool peer(const QString& f3d, const QString& path, const QString& picture)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(f3d, {QStringLiteral("--output=") + picture, path});
    return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
        && QFile::exists(picture);
}

} // namespace

int main(int argc, char** argv)
{
    // Software GL is on Chromium's block list; the viewer falls back to 2D without it.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--ignore-gpu-blocklist");
    WebEngineSetup::prepare();
    QApplication app(argc, argv);
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    const QString f3d = QStandardPaths::findExecutable(QStringLiteral("f3d"));
    if (f3d.isEmpty()) {
        std::printf("f3d is not installed (Debian: apt-get install f3d): skipped, the goal is not measured\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sphere.stl"));
    if (!writeModel(path)) {
        std::printf("could not write the model\n");
        return 1;
    }
    QWidget window;
    window.resize(800, 600);
    window.show();

    // One warm-up each: the engine's first start is not a preview's cost.
    QString renderer;
    bool ok = ours(window, path, &renderer) && peer(f3d, path, dir.filePath(QStringLiteral("warm.png")));
    std::vector<double> oursTimes, peerTimes;
    for (int round = 0; round < rounds && ok; ++round) {
        const QString picture = dir.filePath(QStringLiteral("f3d-%1.png").arg(round));
        const auto runOurs = [&] { return ours(window, path, nullptr); };
        const auto runPeer = [&] { return peer(f3d, path, picture); };
        bench::timeRound(round, runOurs, runPeer, oursTimes, peerTimes, ok);
    }
    if (!ok) {
        std::printf("a preview drew no frame or f3d failed; no figures\n");
        std::printf("goal: Space to the first frame of a 16 MiB STL <= %.2fx f3d: not met\n", goal);
        return 1;
    }
    std::printf("%d rounds, interleaved; the viewer drew with %s\n", rounds, qPrintable(renderer));
    bench::report("16 MiB binary STL to its first frame", oursTimes, peerTimes, "f3d --output", goal);
    bench::printLoad();
    return 0;
}
