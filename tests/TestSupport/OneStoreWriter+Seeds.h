#pragma once

// Writer-made stores to mutate, the mutations, and the walk every mutated store goes through.

#include "OneNote/OneStore.h"

#include <QByteArray>

#include <optional>
#include <random>
#include <vector>

namespace vf::test {

struct SeedStore {
    const char* name;
    QByteArray bytes;
    StoredGUID type;
};

// A section with texts, references, nested sets and files; a table of contents; object groups;
// a dependency chain; encrypted revisions; lists in several fragments.
std::vector<SeedStore> seedStores();

// The seed with a few bits flipped, bytes set to 0x00 or 0xFF, a reference or count field
// rewritten, or the end cut off.
QByteArray mutated(const QByteArray& seed, std::mt19937_64& random);

// What the readers above do with a store: the layout, each space's live revision, each object's
// property set and each file's bytes, the budgets reset per space. The case it failed with, or
// none; any other exception passes.
std::optional<OneStoreError::Case> walkStore(const QByteArray& file, const StoredGUID& type);

} // namespace vf::test
