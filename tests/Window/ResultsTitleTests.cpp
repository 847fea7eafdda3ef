/*
 * Checks which texts a destination gets for the path bar, the window title and the symbol. A
 * folder gets no title, recents and duplicates get fixed ones, and a search gets one built from
 * its query, except for one exact query that has a name of its own.
 */
#include "Window/ResultsTitle.h"

#include "Window/Destination.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(ResultsTitle, TitlesByDestination)
{
    const URL scope = URL::fileURL("/home/me", true);
    const ResultsTitle largeFiles {"Large Files", "Large Files", "magnifyingglass"};
    // Expected texts are joined by plain concatenation, so a query such as 50%1 %2 stays literal
    // here too. The path bar shows the query in curly quotes, the window title puts a prefix
    // before it.
    auto quoted = [](const QString& query) {
        return ResultsTitle {"“" + query + "”", "Search: " + query, "magnifyingglass"};
    };
    struct Case {
        Destination destination;
        std::optional<ResultsTitle> expected;
    };
    // The scope plays no part in the title: each query listed with and without one expects the
    // same texts. An empty query still gets a title, with nothing between the quotes.
    const Case cases[] = {
        {Destination::folder(scope), std::nullopt},
        {Destination::search("kind:file size:>500mb"), largeFiles},
        {Destination::search("kind:file size:>500mb", scope), largeFiles},
        // Any other character, case or space makes it an ordinary search.
        {Destination::search("Kind:file size:>500mb"), quoted("Kind:file size:>500mb")},
        {Destination::search("kind:file size:>500MB"), quoted("kind:file size:>500MB")},
        {Destination::search("kind:file  size:>500mb"), quoted("kind:file  size:>500mb")},
        {Destination::search(" kind:file size:>500mb"), quoted(" kind:file size:>500mb")},
        {Destination::search("kind:file size:>500mb "), quoted("kind:file size:>500mb ")},
        {Destination::search("kind:file size:>500m"), quoted("kind:file size:>500m")},
        {Destination::search("report"), quoted("report")},
        {Destination::search("report", scope), quoted("report")},
        // The query goes in as typed, placeholders and quotes included.
        {Destination::search("50%1 %2"), quoted("50%1 %2")},
        {Destination::search("“x”"), quoted("“x”")},
        {Destination::search(""), quoted("")},
        {Destination::recents(), ResultsTitle {"Recents", "Recents", "clock"}},
        {Destination::duplicates(), ResultsTitle {"Duplicates", "Duplicates", "square.on.square"}},
    };
    for (const auto& c : cases) {
        const auto title = ResultsTitle::of(c.destination);
        // On a mismatch the message lists the three texts in the order path bar, window, symbol,
        // or says none.
        EXPECT_EQ(title, c.expected) << c.destination.debugDescription().toStdString() << " gave "
                                     << (title ? title->pathBar.toStdString() + " | " + title->window.toStdString()
                                                     + " | " + title->symbol.toStdString()
                                               : std::string("none"));
    }
}

TEST(ResultsTitle, EqualOnlyWhenAllThreeTextsAre)
{
    // Each unequal value differs from this one in a single text, so leaving one text out of the
    // comparison would fail its own line.
    const ResultsTitle base {"a", "b", "c"};
    EXPECT_EQ(base, (ResultsTitle {"a", "b", "c"}));
    EXPECT_NE(base, (ResultsTitle {"x", "b", "c"}));
    EXPECT_NE(base, (ResultsTitle {"a", "x", "c"}));
    EXPECT_NE(base, (ResultsTitle {"a", "b", "x"}));
}

} // namespace
} // namespace vf
