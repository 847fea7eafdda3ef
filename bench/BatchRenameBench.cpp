// Batch renaming of 10,000 and of 100,000 photos in one folder ("IMG_000000.jpg" …). Loading the
// items (goal 100 ms at 10,000) and the preview the rename sheet computes on every change, over
// items already loaded: a replace rule (IMG → Photo) and the format "{name} {n}" (goals 50 ms at
// 10,000 and 500 ms at 100,000). Then applying the replace to the 10,000 as the sheet does (one
// transaction recorded in a history of its own temporary folder, with the items' identities and
// an undo step) beside Debian's `rename 's/IMG/Photo/' *` run in the folder, each on a fresh copy,
// in interleaved rounds. Prints medians with min–max, the ratio, each goal and the machine's load.
// Usage: BatchRenameBench [rounds] [no-apply]

#include "Copies/CopyProviders.h"
#include "History/OperationLog.h"
#include "Plans/PlanExecutor.h"
#include "Plans/PlanModel.h"
#include "Plans/RenameRules.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UndoManager.h"
#include "Platform/URL.h"
#include "Storage/SecureStorageContext.h"

#include "Plans/ExifPicture.h"
#include "PeerRatios.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace fs = std::filesystem;
using vf::bench::median;
using vf::bench::millisecondsOf;
using vf::bench::report;

namespace {

// Each size's goals: loading (none at 100,000) and a preview, in milliseconds.
struct Size {
    int photos;
    std::optional<double> loadGoal;
    double previewGoal;
};
constexpr Size sizes[] = {{10'000, 100, 50}, {100'000, std::nullopt, 500}};
constexpr int applied = 10'000;   // the apply renames copies of the smaller folder
static_assert(sizes[0].photos == applied);
constexpr double applyGoal = 1.2;     // × rename

std::string photoName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
    return name;
}

// Small real JPEGs with a camera and a capture date, so loading reads their metadata as it would
// a camera's pictures.
bool makePhotos(const std::string& folder, int photos)
{
    fs::create_directories(folder);
    const QByteArray picture = vf::test::ExifPicture::jpeg(QByteArray("ACME Z9"), QByteArray("2024:02:29 10:00:00"));
    for (int i = 0; i < photos; ++i) {
        std::ofstream out(folder + "/" + photoName(i), std::ios::binary);
        out.write(picture.constData(), picture.size());
        if (!out)
            return false;
    }
    return true;
}

std::vector<vf::URL> photoURLs(const std::string& folder, int photos)
{
    std::vector<vf::URL> urls;
    urls.reserve(photos);
    for (int i = 0; i < photos; ++i)
        urls.push_back(vf::URL::fileURL(folder + "/" + photoName(i)));
    return urls;
}

std::vector<vf::PlanItem> load(const std::string& folder, int photos)
{
    return QCoro::waitFor(vf::PlanItem::load(photoURLs(folder, photos)));
}

// The same line as a peer ratio's, for a time with a goal of its own.
void reportTime(const char* what, const std::vector<double>& times, std::optional<double> goal)
{
    const auto [low, high] = std::minmax_element(times.begin(), times.end());
    const double middle = median(times);
    std::printf("%s: %.1f ms (%.1f–%.1f)", what, middle, *low, *high);
    if (goal)
        std::printf("; goal <= %.0f ms: %s\n", *goal, middle <= *goal ? "met" : "not met");
    else
        std::printf(" (for comparison; goal: none stated)\n");
}

vf::RenameRules replacing()
{
    vf::RenameRules rules;
    rules.mode = vf::RenameRules::Mode::replace;
    rules.find = QStringLiteral("IMG");
    rules.replacement = QStringLiteral("Photo");
    rules.matchCase = true;
    return rules;
}

vf::RenameRules formatting()
{
    vf::RenameRules rules;
    rules.mode = vf::RenameRules::Mode::format;
    rules.templateText = QStringLiteral("{name} {n}");
    return rules;
}

// The preview is good only when every item gets an enabled, unrefused rename.
bool previews(const vf::RenameRules& rules, const std::vector<vf::PlanItem>& items, const vf::URL& base)
{
    const auto plan = rules.plan(items, base);
    return plan && plan->changeCount() == int(items.size()) && plan->excluded.empty();
}


// A copy of the photos for one side of one round.
bool copyPhotos(const std::string& from, const std::string& to)
{
    std::error_code error;
    fs::copy(from, to, fs::copy_options::recursive, error);
    return !error;
}

bool renamedOnDisk(const std::string& folder)
{
    return fs::exists(folder + "/Photo_000000.jpg") && fs::exists(folder + "/Photo" + photoName(applied - 1).substr(3))
        && !fs::exists(folder + "/IMG_000000.jpg");
}

// The peer as a user types it: the shell expands the names, rename does the rest.
bool runRename(const std::string& folder)
{
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    char shell[] = "/bin/sh", option[] = "-c", command[] = "rename 's/IMG/Photo/' *";
    char* argv[] = {shell, option, command, nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, shell, &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    while (spawned == 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A history sealed with a fixed key in a folder of the bench's own, read before it is used.
std::unique_ptr<vf::OperationLog> privateHistory(const std::string& folder, vf::NotificationCenter& center)
{
    vf::SecureStorage::Key key {};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = std::uint8_t(29 + i);
    fs::create_directories(folder);
    const vf::URL directory = vf::URL::fileURL(folder, true);
    auto storage = std::make_shared<vf::SecureStorage::Context>(
        directory, directory.appendingPathComponent("Caches", true), key);
    auto log = std::make_unique<vf::OperationLog>(std::move(storage), vf::CopyProviders(), center);
    while (!log->isLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return log;
}

// One round of our side: the plan is made beforehand, as the sheet has it when Rename is pressed;
// the time runs from the call until the transaction's coroutine has finished.
double applyOnce(const std::string& folder, const std::string& historyFolder, std::vector<double>& written, bool& ok)
{
    const std::vector<vf::PlanItem> items = load(folder, applied);
    const auto plan = replacing().plan(items, vf::URL::fileURL(folder, true));
    if (!plan || plan->changeCount() != applied) {
        ok = false;
        return 0;
    }
    vf::NotificationCenter center;
    auto history = privateHistory(historyFolder, center);
    vf::UndoManager undo;
    // The sheet's name for it: the history entry reads "Rename".
    const QString action = QStringLiteral("Rename");
    vf::PlanExecutor::Outcome outcome;
    const double taken = millisecondsOf(
        [&] {
            outcome = QCoro::waitFor(vf::PlanExecutor::apply(*plan, action, std::nullopt, &undo,
                                                             vf::CopyProviders(), history.get()));
            return outcome.applied == applied && outcome.failures.empty();
        },
        ok);
    ok = renamedOnDisk(folder) && undo.canUndo() && history->entries().size() == 1 && ok;
    // The history's file is written behind the apply; it must not run into the peer's time.
    written.push_back(millisecondsOf(
        [] {
            vf::OperationLog::waitForWrites();
            return true;
        },
        ok));
    return taken;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const bool applying = !(argc > 2 && std::string(argv[2]) == "no-apply");
    QCoreApplication application(argc, argv);
    char pattern[] = "/tmp/vf-rename-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::string base = pattern;
    const auto folderOf = [&](const Size& size) { return base + "/photos-" + std::to_string(size.photos); };
    std::printf("BatchRenameBench: folders of %d and %d photos; %d rounds\n", sizes[0].photos, sizes[1].photos,
                rounds);
    for (const Size& size : sizes) {
        if (!makePhotos(folderOf(size), size.photos)) {
            std::printf("BatchRenameBench: could not make the photos\n");
            fs::remove_all(base);
            return 1;
        }
    }
    vf::bench::printLoad();

    bool ok = true;
    const vf::RenameRules replace = replacing(), format = formatting();
    for (const Size& size : sizes) {
        const std::string original = folderOf(size);
        const vf::URL folder = vf::URL::fileURL(original, true);
        std::vector<vf::PlanItem> items;
        std::vector<double> loading, replacePreview, formatPreview;
        for (int round = 0; round < rounds; ++round) {
            items.clear();
            loading.push_back(millisecondsOf(
                [&] {
                    items = load(original, size.photos);
                    return items.size() == std::size_t(size.photos);
                },
                ok));
            replacePreview.push_back(millisecondsOf([&] { return previews(replace, items, folder); }, ok));
            formatPreview.push_back(millisecondsOf([&] { return previews(format, items, folder); }, ok));
        }
        // The count the previews really covered, not the one asked for.
        const std::string count = std::to_string(items.size()) + " items";
        reportTime(("loading " + count + " (PlanItem::load)").c_str(), loading, size.loadGoal);
        reportTime(("preview of replace IMG → Photo over " + count).c_str(), replacePreview, size.previewGoal);
        reportTime(("preview of format “{name} {n}” over " + count).c_str(), formatPreview, size.previewGoal);
    }
    const std::string original = folderOf(sizes[0]);

    // Each side renames a fresh copy; the sides take turns going first.
    std::vector<double> ours, theirs, written;
    for (int round = 0; applying && ok && round < rounds; ++round) {
        const std::string mine = base + "/ours-" + std::to_string(round);
        const std::string peers = base + "/rename-" + std::to_string(round);
        ok = copyPhotos(original, mine) && copyPhotos(original, peers) && ok;
        const auto peer = [&] {
            theirs.push_back(millisecondsOf([&] { return runRename(peers); }, ok));
            ok = renamedOnDisk(peers) && ok;
        };
        if (round % 2 == 1)
            peer();
        ours.push_back(applyOnce(mine, base + "/history-" + std::to_string(round), written, ok));
        if (round % 2 == 0)
            peer();
        fs::remove_all(mine);
        fs::remove_all(peers);
    }
    if (applying && ok) {
        report(("applying replace IMG → Photo to " + std::to_string(applied) + " items").c_str(), ours, theirs,
               "rename", applyGoal);
        reportTime("the history's file written after the apply", written, std::nullopt);
    }

    vf::bench::printLoad();
    std::error_code ignored;
    fs::remove_all(base, ignored);
    if (!ok)
        std::printf("BatchRenameBench: a preview, a load or an apply did not cover every item\n");
    return ok ? 0 : 1;
}
