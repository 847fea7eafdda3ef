#pragma once

// What the page walk tests share: a written page walked with given limits, and runs to expect.

#include "OneNote/OneStore.h"
#include "OneNote/PageWalk.h"
#include "TestSupport/OneStoreWriter+Page.h"

#include <optional>

namespace vf::test {

using Limits = OneNoteSectionReader::Limits;

// The walk's small budgets, so the fixtures stay small.
inline Limits small()
{
    Limits limits;
    limits.visitsPerPage = 50;
    limits.depth = 8;
    return limits;
}

// One page's walk over the written section, with the store kept for reading data back.
struct Walked {
    explicit Walked(const SectionShape& section) : store(sectionFile(section), StoredGUID::section)
    {
        layout = store.layout();
        revision = store.liveRevision(layout.spaces.at(section.pages.front().space));
    }
    OneNotePageContent page(const Limits& limits = {})
    {
        store.resetSpent();
        return PageWalk(store, *revision, layout.fileData, limits).page();
    }
    OneStore store;
    StoreLayout layout;
    std::optional<Revision> revision;
};

inline OneNotePageContent walk(const PageShape& shape, const Limits& limits = {})
{
    SectionShape section;
    addPage(section, 0, "p", shape);
    return Walked(section).page(limits);
}

inline OneNoteRun run(const QString& text, std::optional<QString> link = std::nullopt)
{
    OneNoteRun made;
    made.text = text;
    made.link = std::move(link);
    return made;
}

} // namespace vf::test
