/*
 * Reads and writes the two icon view options in the user defaults, where anything missing or of
 * the wrong kind leaves the struct's default in place.
 */
#include "Prefs/IconViewOptions.h"

#include "Platform/UserDefaults.h"

namespace vf {

IconViewOptions IconViewOptions::read(const UserDefaults& defaults)
{
    IconViewOptions options;
    const QVariant shows = defaults.object(QLatin1String(showsInfoKey));
    // Checking the kind first keeps a stored number or text from being converted to a Boolean.
    if (UserDefaults::kindOf(shows) == UserDefaults::Kind::boolean)
        options.showsInfo = shows.toBool();
    if (defaults.string(QLatin1String(folderInfoKey)) == QLatin1String("size"))
        options.folderInfo = FolderIconInfo::size;
    return options;
}

void IconViewOptions::save(UserDefaults& defaults) const
{
    defaults.setBool(QLatin1String(showsInfoKey), showsInfo);
    defaults.setString(QLatin1String(folderInfoKey), folderInfo.rawValue());
}

} // namespace vf
