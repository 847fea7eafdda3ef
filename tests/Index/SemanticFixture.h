/*
 * Gives a test class a temporary tree, a storage context inside it and ready-made ways to build an
 * index over both. Every index made from one fixture shares that context, so a second index can
 * read what the first one saved. The clock and the power saving flag are read through the fixture
 * each time the index asks, so a test can change them after building the index, and the index must
 * not outlive the fixture.
 */
#pragma once

#include "AI/Terms.h"
#include "Index/SemanticIndex.h"
#include "Index/SemanticStore.h"
#include "Storage/SecureStorageContext.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <map>
#include <memory>
#include <string>

namespace vf::test {

// A content index with its own sealed store, a clock the test moves and no pause between files.
class SemanticFixture {
public:
    SemanticFixture()
    {
        SecureStorage::Key key;
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(i * 5 + 3);
        const URL folder = URL::fileURL(tree.path("store"), true);
        context = std::make_shared<SecureStorage::Context>(folder, folder.appendingPathComponent("Caches", true), key);
    }

    SemanticIndex::Configuration configuration(std::vector<URL> roots = {}) const
    {
        SemanticIndex::Configuration made(std::move(roots), context);
        made.throttle = std::chrono::milliseconds(0);
        return made;
    }
    std::unique_ptr<SemanticIndex> makeIndex(SemanticIndex::Configuration made)
    {
        return std::make_unique<SemanticIndex>(std::move(made), [this] { return clock; }, [this] { return powerSaving; });
    }
    std::unique_ptr<SemanticIndex> makeIndex(std::vector<URL> roots = {}) { return makeIndex(configuration(std::move(roots))); }

    // Has to match the place where the index saves below the context's folder.
    URL storeFile() const { return URL::fileURL(tree.path("store/semantic/index.sealed")); }

    // A chunk whose terms are those of the text, counted as processing counts them.
    static IndexedFile::Pending::Chunk chunk(const QString& text)
    {
        IndexedFile::Pending::Chunk made;
        made.text = text;
        // The map merges repeated terms and orders them by hash, so terms and counts stay
        // parallel, each hash once and ascending.
        std::map<std::uint32_t, int> tally;
        for (const QString& term : Terms::normalize(text))
            ++tally[Terms::hash(term)];
        for (const auto& [hash, count] : tally) {
            made.terms.push_back(hash);
            // A count stops at 255 to fit its byte, but the length takes the full number: 300
            // repeats add 300.
            made.counts.push_back(std::uint8_t(std::min(count, 255)));
            made.length += count;
        }
        return made;
    }

    // The paths the index holds, in order.
    static std::vector<std::string> paths(SemanticIndex& index)
    {
        return runTask(index.perform([](SemanticIndex& i) {
            std::vector<std::string> out;
            for (const auto& entry : i.state().files)
                out.push_back(entry.first);
            std::sort(out.begin(), out.end());
            return out;
        }));
    }

    // Declared first, so the folder is there before the context is made and goes only after it.
    TempTree tree;
    std::shared_ptr<SecureStorage::Context> context;
    SemanticIndex::Clock::time_point clock {};
    bool powerSaving = false;
};

} // namespace vf::test
