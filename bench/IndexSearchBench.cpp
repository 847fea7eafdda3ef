// Index searches beside plocate on the same generated tree, in one run: the tree is scanned into
// a store, plocate's database is made by updatedb, and each query runs interleaved with its
// plocate counterpart, 11 rounds, medians with min-max. The per-entry walk is timed too, so that
// the gain of the names-buffer scan shows.
// Plain plocate does other work than the index: it matches whole paths, not names, and it counts
// what lies in hidden and noise folders, which the index leaves out of a search. So each query
// also runs as the same work: plocate -b (names only; the path query keeps whole paths) over a
// second database whose updatedb pruned those folders. Its count is printed beside the index's;
// equal counts show the two did the same work (a path term still is not read alike: plocate
// finds it anywhere in a path). Both still pay differently for starting: plocate
// a process, the index nothing.
// Usage: IndexSearchBench [entries (default 100000)]
#include "IndexTree.h"
#include "ProgramOutput.h"

#include "Index/IndexQuery.h"
#include "Index/IndexScanner.h"
#include "Index/IndexSearch.h"
#include "Index/IndexStore.h"
#include "Index/NameScan.h"
#include "TestSupport/RunQuietly.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(const std::function<void()>& run)
{
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

struct Query {
    const char* label;
    const char* line;
    std::vector<std::string> plocate;   // its arguments after -d DB; empty: no counterpart
    bool byName;                         // judged against the goal
    bool basename = true;                // the same work matches names alone (plocate -b)
};

// The folders of the generated tree that a search leaves out: hidden, or noise by their name.
const char* const kLeftOut = ".config .cache .git node_modules";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::int64_t wanted = argc > 1 ? std::atoll(argv[1]) : 100'000;
    const char* base = std::getenv("TMPDIR");
    std::string root = std::string(base && *base ? base : "/tmp") + "/vf-search-bench-XXXXXX";
    if (!::mkdtemp(root.data()))
        return 1;
    const std::string tree = root + "/tree";
    const std::string database = root + "/plocate.db";
    const std::string pruned = root + "/pruned.db";
    std::filesystem::create_directory(tree);
    const std::int64_t entries = vf::bench::makeTree(tree, wanted);

    auto store = std::make_shared<vf::IndexStore>();
    std::int32_t id = -1;
    store->write([&](vf::IndexStore::Storage& s) { id = s.addRoot(tree, 0); });
    vf::IndexScanner scanner(store, {}, {});
    scanner.scan({{id, tree}}, vf::IndexScanner::performanceCores());
    const std::int32_t stored = store->read([](const vf::IndexStore::Storage& s) { return s.count(); });

    const bool havePlocate = vf::test::runQuietly({"updatedb", "-l", "0", "-U", tree, "-o", database, "--prunepaths=",
                                                   "--prunefs=", "--prunenames=", "--prune-bind-mounts=no"})
        && vf::test::runQuietly({"plocate", "-d", database, "-c", "item"})
        && vf::test::runQuietly({"updatedb", "-l", "0", "-U", tree, "-o", pruned, "--prunepaths=", "--prunefs=",
                                 std::string("--prunenames=") + kLeftOut, "--prune-bind-mounts=no"});

    const std::vector<Query> queries = {
        {"rare name", "item-77777", {"-i", "-c", "item-77777"}, true},
        {"common name", "item-1", {"-i", "-c", "item-1"}, true},
        {"two terms", "item-12 txt", {"-i", "-c", "item-12", "txt"}, true},
        {"not ASCII", "caf\xC3\xA9", {"-i", "-c", "caf\xC3\xA9"}, true},
        {"filter only", "kind:document", {"-i", "-c", ".txt"}, false},
        {"path term", "src/item-1", {"-i", "-c", "src/item-1"}, false, false},
        {"pattern", "regex:item-12.*5\\.txt$", {"-i", "-c", "--regex", "item-12[^/]*5\\.txt$"}, false},
    };
    constexpr int rounds = 11;
    constexpr int limit = 200;
    std::printf("tree: %lld entries made, %d in the store; names scanned with %s; plocate %s\n",
                static_cast<long long>(entries), stored, vf::NameScan::instructions(),
                havePlocate ? "1.1 from Debian" : "not installed (apt-get install plocate)");
    std::printf("%-12s %10s %22s %22s %22s %9s %12s %22s %9s %10s\n", "query", "matches", "search ms", "per-entry ms",
                "plocate ms", "ratio", "plocate count", "same work ms", "ratio", "its count");
    bool goalMet = true;
    bool sameGoalMet = true;
    for (const Query& q : queries) {
        const vf::IndexQuery parsed = vf::IndexQuery::parse(QString::fromUtf8(q.line));
        std::vector<double> fast, walked, theirs, same;
        std::int64_t total = 0;
        std::vector<std::string> plocate{"plocate", "-d", database};
        plocate.insert(plocate.end(), q.plocate.begin(), q.plocate.end());
        std::vector<std::string> sameWork{"plocate", "-d", pruned};
        if (q.basename)
            sameWork.push_back("-b");
        sameWork.insert(sameWork.end(), q.plocate.begin(), q.plocate.end());
        // One run of each first, to warm the caches and the folded names.
        vf::IndexSearch::run(parsed, *store, limit);
        if (havePlocate) {
            vf::test::runQuietly(plocate);
            vf::test::runQuietly(sameWork);
        }
        for (int round = 0; round < rounds; ++round) {
            fast.push_back(milliseconds([&] { total = vf::IndexSearch::run(parsed, *store, limit).total; }));
            walked.push_back(milliseconds([&] {
                vf::IndexSearch::run(parsed, *store, limit, {}, vf::IndexSearch::Matching::perEntry);
            }));
            if (havePlocate) {
                theirs.push_back(milliseconds([&] { vf::test::runQuietly(plocate); }));
                same.push_back(milliseconds([&] { vf::test::runQuietly(sameWork); }));
            }
        }
        const Spread ours = spread(fast);
        const Spread perEntry = spread(walked);
        char oursText[64], perEntryText[64], theirsText[64] = "-", ratioText[32] = "-";
        std::snprintf(oursText, sizeof oursText, "%.2f (%.2f-%.2f)", ours.median, ours.low, ours.high);
        std::snprintf(perEntryText, sizeof perEntryText, "%.2f (%.2f-%.2f)", perEntry.median, perEntry.low, perEntry.high);
        std::string counted = "-";
        std::string sameCounted = "-";
        char sameText[64] = "-", sameRatioText[32] = "-";
        if (havePlocate) {
            const Spread other = spread(theirs);
            std::vector<double> ratios;
            for (std::size_t k = 0; k < fast.size(); ++k)
                ratios.push_back(fast[k] / theirs[k]);
            const double ratio = spread(ratios).median;
            std::snprintf(theirsText, sizeof theirsText, "%.2f (%.2f-%.2f)", other.median, other.low, other.high);
            std::snprintf(ratioText, sizeof ratioText, "%.3fx", ratio);
            if (q.byName && ratio > 0.1)
                goalMet = false;
            counted = vf::bench::programOutput(plocate);
            const Spread alike = spread(same);
            std::vector<double> sameRatios;
            for (std::size_t k = 0; k < fast.size(); ++k)
                sameRatios.push_back(fast[k] / same[k]);
            const double sameRatio = spread(sameRatios).median;
            std::snprintf(sameText, sizeof sameText, "%.2f (%.2f-%.2f)", alike.median, alike.low, alike.high);
            std::snprintf(sameRatioText, sizeof sameRatioText, "%.3fx", sameRatio);
            if (q.byName && sameRatio > 0.1)
                sameGoalMet = false;
            sameCounted = vf::bench::programOutput(sameWork);
        }
        std::printf("%-12s %10lld %22s %22s %22s %9s %12s %22s %9s %10s\n", q.label, static_cast<long long>(total),
                    oursText, perEntryText, theirsText, ratioText, counted.c_str(), sameText, sameRatioText,
                    sameCounted.c_str());
    }
    std::printf("plocate matches whole paths and pays for starting a process; the index matches names.\n");
    std::printf("plain plocate also counts what lies in hidden and noise folders (%s), which the index leaves out.\n",
                kLeftOut);
    std::printf("same work: plocate -b (names only; not for the path term) over a database pruned of those folders; "
                "equal counts show the same matches\n(the path term's need not be equal: plocate finds the term anywhere in a "
                "path, below a matching folder too).\n");
    std::printf("goal: name queries <= 0.1x plocate on %d pool threads: %s\n", 4,
                havePlocate ? (goalMet ? "met" : "not met") : "not judged (plocate not installed)");
    std::printf("goal: name queries <= 0.1x plocate doing the same work on %d pool threads: %s\n", 4,
                havePlocate ? (sameGoalMet ? "met" : "not met") : "not judged (plocate not installed)");
    std::fflush(stdout);
    std::filesystem::remove_all(root);
    return 0;
}
