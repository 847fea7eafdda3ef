// The largest section of the shared corpus, saved in the other packaging, opened and its first
// page's content read (the store, the page list and the page walk), beside a writer-made
// revision-store section grown to the same size and read the same way. Interleaved rounds; prints
// both medians and their ratio (no goal is stated: for comparison).
// Usage: OneNotePackageBench [rounds=15]

#include "OneNote/OneNoteSectionReader.h"

#include "PeerRatios.h"
#include "TestSupport/OneStoreWriter+Samples.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace vf;

namespace {

// Opens the section and reads its first page; false when anything failed or no page was there.
bool firstPage(const std::string& path)
{
    try {
        OneNoteSectionReader reader(FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
        if (reader.pages().empty())
            return false;
        return !reader.content(reader.pages().front()).outlines.empty();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.what());
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const std::string packaged = std::string(VF_CORPUS_DIR) + "/onenote/New Section 1.one";
    const auto size = qsizetype(std::filesystem::file_size(packaged));

    // The sample's pages and more titled ones, until the file is as large as the corpus section.
    test::SectionShape shape = test::sampleSection();
    QByteArray bytes = test::sectionFile(shape);
    for (std::uint64_t page = 100; bytes.size() < size; page += 64) {
        for (std::uint64_t i = 0; i < 64; ++i)
            shape.pages.push_back(test::SectionPage::titled(page + i, QStringLiteral("Page %1").arg(page + i)));
        bytes = test::sectionFile(shape);
    }
    QTemporaryDir folder;
    const std::string store = folder.filePath(QStringLiteral("store.one")).toStdString();
    QFile out(QString::fromStdString(store));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return 1;
    out.close();
    std::printf("packaged section %lld bytes; revision-store section %lld bytes, %zu pages\n", qint64(size),
                qint64(bytes.size()), shape.pages.size());

    std::vector<double> ours;
    std::vector<double> theirs;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(bench::millisecondsOf([&] { return firstPage(packaged); }, ok));
        theirs.push_back(bench::millisecondsOf([&] { return firstPage(store); }, ok));
    }
    bench::report("first page of a section", ours, theirs, "revision store", std::nullopt);
    bench::printLoad();
    return ok ? 0 : 1;
}
