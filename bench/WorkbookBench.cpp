// Workbook pages: a 20,000 × 8 XLSX written by libxlsxwriter (shared strings, a date style), its
// first page opened through the archive service and its confined worker beside
// `xlsx2csv book.xlsx | head -n 200`, and the second page of the same sheet (its bytes kept)
// beside that first page, in interleaved rounds. Prints the medians, the ratios with their
// min–max and whether each goal is met.
// Usage: WorkbookBench [rounds=7]   (needs xlsx2csv; the writer is built with libxlsxwriter-dev)

#include "Platform/MessageService.h"
#include "Platform/URL.h"
#include "Tables/XLSXWorkbook.h"

#include "PeerRatios.h"
#include "TestSupport/RunQuietly.h"

#include <QGuiApplication>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vf::bench::millisecondsOf;
using vf::test::runQuietly;

namespace {

constexpr int rows = 20'000;
constexpr int columns = 8;

bool firstPage(const std::string& path, std::unique_ptr<vf::XLSXWorkbook>& book)
{
    try {
        book = vf::XLSXWorkbook::open(vf::URL::fileURL(path));
        const vf::WorkbookPage page = book->page(0, 0);
        return page.data.rows.size() == 200 && page.hasMore && page.data.columns.size() == columns + 1;
    } catch (const std::exception& error) {
        std::printf("first page: %s\n", error.what());
        return false;
    }
}

bool secondPage(vf::XLSXWorkbook& book)
{
    try {
        const vf::WorkbookPage page = book.page(0, 1);
        return page.data.rows.size() == 200 && page.data.cellText(0, 0) == QStringLiteral("201");
    } catch (const std::exception& error) {
        std::printf("second page: %s\n", error.what());
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Columns are measured with fonts; no screen is needed.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char folderTemplate[] = "/tmp/vf-workbook-bench.XXXXXX";
    const fs::path folder = ::mkdtemp(folderTemplate);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    QGuiApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::printf("goals: first page <= 1.00x xlsx2csv | head -n 200; second page <= 0.20x the first\n");
#ifndef VF_MAKE_XLSX
    std::printf("skipped: libxlsxwriter (libxlsxwriter-dev) was not found when building, so no workbook can be made\n");
    fs::remove_all(folder);
    return 0;
#else
    if (QStandardPaths::findExecutable(QStringLiteral("xlsx2csv")).isEmpty()) {
        std::printf("skipped: xlsx2csv (Debian package xlsx2csv) is not installed\n");
        fs::remove_all(folder);
        return 0;
    }
    const std::string book = folder.string() + "/book.xlsx";
    if (!runQuietly({VF_MAKE_XLSX, "rows", book, std::to_string(rows), std::to_string(columns)})) {
        std::printf("could not write the workbook\n");
        return 1;
    }
    const std::string peer = "xlsx2csv '" + book + "' | head -n 200 > /dev/null";
    bool ok = true;
    std::unique_ptr<vf::XLSXWorkbook> opened;
    // A first pass of each starts the service and warms the page cache for both.
    millisecondsOf([&] { return firstPage(book, opened); }, ok);
    millisecondsOf([&] { return runQuietly({"/bin/sh", "-c", peer}); }, ok);
    std::vector<double> first, second, theirs;
    for (int round = 0; round < rounds; ++round) {
        first.push_back(millisecondsOf([&] { return firstPage(book, opened); }, ok));
        second.push_back(millisecondsOf([&] { return opened && secondPage(*opened); }, ok));
        theirs.push_back(millisecondsOf([&] { return runQuietly({"/bin/sh", "-c", peer}); }, ok));
    }
    std::printf("%d rows x %d columns (%lld bytes), %d rounds\n", rows, columns,
                static_cast<long long>(fs::file_size(book)), rounds);
    vf::bench::report("first page", first, theirs, "xlsx2csv | head -n 200", 1.0);
    vf::bench::report("second page against the first", second, first, "first page", 0.2);
    vf::bench::printLoad();

    opened.reset();
    vf::bench::stopService(*vf::MessageService::privateFolder() + "/archive-service");
    fs::remove_all(folder);
    if (!ok)
        std::printf("a page or a peer run failed\n");
    return ok ? 0 : 1;
#endif
}
