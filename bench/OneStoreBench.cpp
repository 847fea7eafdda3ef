// The revision store on a writer-made section of 10,000 pages of 1,000 objects each and a 1 MiB
// table of contents: opening the store and resolving every live revision (and, for the table of
// contents, reading every property set) beside reading the same file once with pread into memory
// (the floor). One run, interleaved rounds; prints the medians, the ratios with their min–max, the
// peak resident size against the file's size, whether one walk of the section stays inside the
// store's budgets, and the slowest of the 3,000 mutated stores of the tests; each with its goal.
// Usage: OneStoreBench [rounds=5] [folder for the files=$TMPDIR]

#include "OneNote/OneStore.h"

#include "PeerRatios.h"
#include "TestSupport/OneStoreWriter+Objects.h"
#include "TestSupport/OneStoreWriter+Seeds.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vf;
using namespace vf::test;
namespace M = vf::test::ManifestNodes;
using vf::bench::millisecondsOf;

namespace {

constexpr int pages = 10'000;
constexpr int objectsPerPage = 1'000;

// Each page: one manifest, a table of 16 GUIDs, 1,000 declarations of objects sharing one set.
QByteArray section()
{
    OneStoreWriter writer;
    PropertySetBytes shared;
    shared.text(0x1C22, QStringLiteral("Some text of a paragraph"));
    shared.integer(0x1DFF, 1);
    const FileChunk set = writer.append(shared.bytes());
    std::vector<std::pair<ExtendedGUID, FileChunk>> spaces;
    spaces.reserve(pages + 1);
    for (std::uint64_t page = 0; page <= pages; ++page) {
        std::vector<WriterNode> body{M::tableStart()};
        for (std::uint32_t i = 0; i < 16; ++i)
            body.push_back(M::tableEntry(i, madeGUID(page * 16 + i)));
        for (std::uint32_t i = 0; i < objectsPerPage; ++i)
            body.push_back(M::declaration(set, compactID(i % 16, std::uint8_t(i / 16)), 0x6000E));
        body.push_back(M::root(ExtendedGUID{madeGUID(page * 16), 0}, 1));
        const ExtendedGUID space = madeID(1'000'000 + page);
        spaces.emplace_back(space, writeSpace(writer, space, manifest(M::start(madeID(page + 1), {}), body)));
    }
    return finishStore(writer, spaces.front().first, spaces);
}

// The largest table of contents that is read.
constexpr qsizetype contentsLimit = 1'048'576;

// `count` sections of one notebook, each an entry with a name, a colour and an order.
QByteArray contentsOf(std::uint32_t count)
{
    OneStoreWriter writer(OneStoreWriter::Kind::contents);
    // The table before the declarations that use it, as files lay it out.
    std::vector<WriterNode> body{M::tableStart(true)}, declarations;
    std::uint32_t entries = 0;
    while (entries < count) {
        PropertySetBytes entry;
        entry.text(0x1D6B, QStringLiteral("Section number %1.one").arg(entries));
        entry.integer(0x1CBE, 0x3366CC);
        entry.integer(0x1CB9, entries);
        const FileChunk set = writer.append(entry.bytes());
        body.push_back(M::tableEntry(entries + 1, madeGUID(entries + 1)));
        declarations.push_back(M::contentsDeclaration(set, compactID(entries + 1, 1), 1));
        ++entries;
    }
    body.insert(body.end(), declarations.begin(), declarations.end());
    return finishStore(writer, madeID(1), {{madeID(1), writeSpace(writer, madeID(1), manifest(M::start4(madeID(2), {}), body))}});
}

// As many entries as fit in the limit: the manifest's nodes add about half again to the sets.
QByteArray contents()
{
    std::uint32_t count = 4'000;
    QByteArray bytes = contentsOf(count);
    count = std::uint32_t(double(count) * double(contentsLimit) / double(bytes.size()));
    while ((bytes = contentsOf(count)).size() > contentsLimit)
        count -= count / 200 + 1;
    return bytes;
}

bool save(const std::string& path, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The floor: the whole file into memory with pread.
bool readWhole(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::vector<char> buffer(static_cast<std::size_t>(size));
    off_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer.data() + done, std::size_t(size - done), done);
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    return done == size;
}

// Opens the store and resolves every live revision, the budgets reset per space (per page) or,
// with `oneWalk`, once for the whole store. Gives the number of objects (and of the values of the
// sets read), or -1 on a store error.
long long openAndResolve(const std::string& path, const StoredGUID& type, bool readSets, bool oneWalk,
                         int* spacesDone = nullptr)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    long long objects = 0;
    try {
        OneStore store(fd, type);
        store.resetSpent();
        const StoreLayout layout = store.layout();
        int done = 0;
        for (const auto& [id, space] : layout.spaces) {
            if (!oneWalk)
                store.resetSpent();
            const std::optional<Revision> revision = store.liveRevision(space);
            if (revision) {
                objects += (long long)revision->objects.size();
                if (readSets)
                    for (const auto& [oid, object] : revision->objects)
                        objects += (long long)store.properties(object).values.size();
            }
            ++done;
            if (spacesDone)
                *spacesDone = done;
        }
    } catch (const OneStoreError&) {
        objects = -1;
    }
    ::close(fd);
    return objects;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

long long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
        if (key == "VmHWM:") {
            long long kib = 0;
            status >> kib;
            return kib;
        }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 5;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = fs::path(argc > 2 ? argv[2] : tmp ? tmp : "/tmp") / "vf-onestore-bench";
    fs::create_directories(folder);
    const std::string sectionPath = (folder / "Section.one").string();
    const std::string contentsPath = (folder / "Open Notebook.onetoc2").string();
    std::printf("writing a section of %d pages of %d objects and a table of contents of 1 MiB...\n", pages,
                objectsPerPage);
    if (!save(sectionPath, section()) || !save(contentsPath, contents())) {
        std::fprintf(stderr, "cannot write into %s\n", folder.string().c_str());
        return 1;
    }
    const auto sectionSize = (long long)fs::file_size(sectionPath);
    const auto contentsSize = (long long)fs::file_size(contentsPath);
    std::printf("section %.1f MiB, table of contents %.2f MiB\n", sectionSize / 1048576.0, contentsSize / 1048576.0);

    int spacesInOneWalk = 0;
    const bool insideBudgets =
        openAndResolve(sectionPath, StoredGUID::section, false, true, &spacesInOneWalk) >= 0;
    std::printf("one walk of the whole section inside the store's budgets: %s (%d of %d spaces resolved)\n",
                insideBudgets ? "yes" : "no, tooLarge", spacesInOneWalk, pages + 1);

    std::vector<double> sectionOurs, sectionFloor, contentsOurs, contentsFloor;
    long long peak = 0;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        resetPeak();
        sectionOurs.push_back(millisecondsOf([&] {
            return openAndResolve(sectionPath, StoredGUID::section, false, false) == (long long)(pages + 1) * objectsPerPage;
        }, ok));
        peak = std::max(peak, peakKiB());
        sectionFloor.push_back(millisecondsOf([&] { return readWhole(sectionPath); }, ok));
        contentsOurs.push_back(millisecondsOf([&] {
            return openAndResolve(contentsPath, StoredGUID::contents, true, true) > 0;
        }, ok));
        contentsFloor.push_back(millisecondsOf([&] { return readWhole(contentsPath); }, ok));
    }
    fs::remove_all(folder);

    // The mutated stores of the tests, each timed alone.
    std::mt19937_64 random(0x76A11CE5ULL);
    const std::vector<SeedStore> seeds = seedStores();
    double slowest = 0;
    for (int i = 0; i < 3'000; ++i) {
        const SeedStore& from = seeds[std::size_t(i) % seeds.size()];
        const QByteArray input = mutated(from.bytes, random);
        bool walked = true;
        slowest = std::max(slowest, millisecondsOf([&] { walkStore(input, from.type); return true; }, walked));
    }

    if (!ok) {
        std::fprintf(stderr, "a timed step failed\n");
        return 1;
    }
    std::printf("%d rounds, interleaved\n", rounds);
    vf::bench::report("opening the section and resolving every live revision", sectionOurs, sectionFloor,
                      "pread of the file", 5.0);
    vf::bench::report("opening the table of contents and reading every entry", contentsOurs, contentsFloor,
                      "pread of the file", 5.0);
    const double ratio = double(peak) * 1024 / double(sectionSize);
    std::printf("peak resident size while resolving the section: %.1f MiB, %.2f x the file; goal <= 4: %s\n",
                peak / 1024.0, ratio, ratio <= 4 ? "met" : "not met");
    std::printf("slowest of 3,000 mutated stores: %.2f ms; goal <= 200 ms each: %s\n", slowest,
                slowest <= 200 ? "met" : "not met");
    vf::bench::printLoad();
    return 0;
}
