/*
 * Walks the seed stores as written and then with random changes, to check that broken input ends
 * in a result or a store error within a memory bound. The walk returns the case it failed with, or
 * none; the first test compares that value and the second tallies it. Any exception that escapes
 * the walk is a failure.
 */
#include "OneStoreChecks.h"
#include "TestSupport/OneStoreWriter+Seeds.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace vf {
namespace {

using namespace vf::test;
using Case = OneStoreError::Case;

TEST(OneStoreMutation, theSeedsReadAsWritten)
{
    for (const SeedStore& seed : seedStores()) {
        const auto expected = std::string(seed.name) == "encrypted" ? std::optional(Case::encrypted) : std::nullopt;
        EXPECT_EQ(walkStore(seed.bytes, seed.type), expected) << seed.name;
    }
}

// Every mutated store ends in a value or a store error, within the budgets; the seed is printed
// and a failing input kept in the test's temporary folder.
TEST(OneStoreMutation, threeThousandMutatedStoresEndInAValueOrAStoreError)
{
    const char* given = std::getenv("VF_MUTATION_SEED");
    // Base 0 accepts the printed form with its 0x as well as decimal, so a run can be repeated
    // from its output.
    const std::uint64_t seed = given ? std::strtoull(given, nullptr, 0) : 0x76A11CE5ULL;
    std::printf("mutation seed 0x%llx\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 random(seed);
    const std::vector<SeedStore> seeds = seedStores();
    // Measured after the seeds are built, so their memory is not part of the rise.
    const ResidentRise rise;
    int failures = 0;
    std::map<std::optional<Case>, int> outcomes;
    // Seeds are used in turn, and the third failure ends the run.
    for (int i = 0; i < 3'000 && failures < 3; ++i) {
        const SeedStore& from = seeds[std::size_t(i) % seeds.size()];
        // The generator carries on from input to input, so input i comes back only by running from
        // the start with the same seed.
        const QByteArray input = mutated(from.bytes, random);
        std::string problem;
        try {
            // The walk runs before the map is touched, so an escaping exception adds nothing to
            // the tally.
            ++outcomes[walkStore(input, from.type)];
        } catch (const std::exception& error) {
            problem = error.what();
        } catch (...) {
            problem = "an unknown exception";
        }
        if (problem.empty())
            continue;
        ++failures;
        const std::string path = testing::TempDir() + "onestore-mutation-" + std::to_string(i) + ".bin";
        QFile file(QString::fromStdString(path));
        if (file.open(QIODevice::WriteOnly))
            file.write(input);
        ADD_FAILURE() << "input " << i << " (from " << from.name << ") threw " << problem << "; kept in " << path;
    }
    std::printf("values %d, malformed %d, too large %d, encrypted %d, other cases %d\n", outcomes[std::nullopt],
                outcomes[Case::malformed], outcomes[Case::tooLarge], outcomes[Case::encrypted],
                outcomes[Case::notOneNote] + outcomes[Case::unsupportedVersion]);
    // Mutations that still read, and ones that break the structures, both come up.
    EXPECT_GT(outcomes[std::nullopt], 300);
    EXPECT_GT(outcomes[Case::malformed], 300);
    EXPECT_LE(rise.mebibytes(), 512);
}

} // namespace
} // namespace vf
