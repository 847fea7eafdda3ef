// Batch renaming of 10,000 photos in one folder ("IMG_00000.jpg" …). The preview the rename sheet
// computes on every change, over items already loaded: a replace rule (IMG → Photo) and the
// format "{name} {n}", each against a goal of 100 ms; loading the items, printed for comparison.
// Prints medians with min–max and each goal.
// Usage: BatchRenameBench [rounds]

#include "Plans/PlanModel.h"
#include "Plans/RenameRules.h"
#include "Platform/URL.h"

#include "Plans/ExifPicture.h"
#include "PeerRatios.h"

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vf::bench::median;
using vf::bench::millisecondsOf;

namespace {

constexpr int photos = 10'000;
constexpr double previewGoal = 100;   // ms

std::string photoName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
    return name;
}

// Small real JPEGs with a camera and a capture date, so loading reads their metadata as it would
// a camera's pictures.
bool makePhotos(const std::string& folder)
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

std::vector<vf::URL> photoURLs(const std::string& folder)
{
    std::vector<vf::URL> urls;
    urls.reserve(photos);
    for (int i = 0; i < photos; ++i)
        urls.push_back(vf::URL::fileURL(folder + "/" + photoName(i)));
    return urls;
}

std::vector<vf::PlanItem> load(const std::string& folder)
{
    return QCoro::waitFor(vf::PlanItem::load(photoURLs(folder)));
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
    return plan && plan->changeCount() == photos && plan->excluded.empty();
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QCoreApplication application(argc, argv);
    char pattern[] = "/tmp/vf-rename-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::string base = pattern;
    const std::string original = base + "/photos";
    std::printf("BatchRenameBench: %d photos in one folder; %d rounds\n", photos, rounds);
    if (!makePhotos(original)) {
        std::printf("BatchRenameBench: could not make the photos\n");
        fs::remove_all(base);
        return 1;
    }

    bool ok = true;
    const vf::URL folder = vf::URL::fileURL(original, true);
    std::vector<vf::PlanItem> items;
    std::vector<double> loading, replacePreview, formatPreview;
    const vf::RenameRules replace = replacing(), format = formatting();
    for (int round = 0; round < rounds; ++round) {
        loading.push_back(millisecondsOf(
            [&] {
                items = load(original);
                return items.size() == std::size_t(photos);
            },
            ok));
        replacePreview.push_back(millisecondsOf([&] { return previews(replace, items, folder); }, ok));
        formatPreview.push_back(millisecondsOf([&] { return previews(format, items, folder); }, ok));
    }
    reportTime("loading 10,000 items (PlanItem::load)", loading, std::nullopt);
    reportTime("preview of replace IMG → Photo", replacePreview, previewGoal);
    reportTime("preview of format “{name} {n}”", formatPreview, previewGoal);

    std::error_code ignored;
    fs::remove_all(base, ignored);
    if (!ok)
        std::printf("BatchRenameBench: a preview or a load did not give every item\n");
    return ok ? 0 : 1;
}
