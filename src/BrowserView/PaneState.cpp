/*
 * Gathers a pane's shared state from the services: the first order comes from the stored
 * preferences, while folders-first is asked again through a callback that needs those preferences
 * to stay alive.
 */
#include "BrowserView/PaneState.h"

#include "Browser/BrowserServices.h"
#include "Prefs/Prefs.h"
#include "Prefs/SortKey.h"

namespace vf {

namespace {

BrowserOrdering::Choice storedChoice(const Prefs& prefs)
{
    BrowserOrdering::Choice choice;
    // A stored value that names no sort key leaves the choice's default key.
    if (const auto key = SortKey::fromRawValue(prefs.sortColumn()))
        choice.key = *key;
    choice.ascending = prefs.sortAscending();
    return choice;
}

} // namespace

PaneState::PaneState(BrowserServices& services, ApplicationsFolders applications, BrowserOrdering::Metadata metadata,
                     ListingModel& model)
    : applications(std::move(applications)), loading(services.directories(), services.volumeSpace()),
      ordering(storedChoice(services.preferences()), [prefs = &services.preferences()] { return prefs->foldersFirst(); },
               std::move(metadata)),
      model(model)
{
}

} // namespace vf
