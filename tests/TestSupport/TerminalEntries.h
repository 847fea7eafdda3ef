#pragma once

#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <string>

namespace vf::test {

// Applications folders of a test's own holding two terminals, GNOME Terminal and Konsole, so no
// terminal of the machine is found; an entry outside them ("elsewhere") that no lookup finds.
class TerminalEntries {
public:
    static std::string entry(const char* name, const char* exec)
    {
        return std::string("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + exec + "\n";
    }

    TempTree tree;
    std::string dataHome = tree.folder("data-home");
    std::string dataDir = tree.folder("data-dir");
    std::string gnome = tree.file("data-dir/applications/org.gnome.Terminal.desktop", entry("GNOME Terminal", "gnome-terminal"));
    std::string konsole = tree.file("data-home/applications/org.kde.konsole.desktop", entry("Konsole", "konsole"));
    std::string outside = tree.file("elsewhere/org.example.Term.desktop", entry("Example Term", "example-term"));
    ScopedVariable home {"XDG_DATA_HOME", dataHome};
    ScopedVariable dirs {"XDG_DATA_DIRS", dataDir};
    // No desktop name hides an entry.
    ScopedVariable desktop {"XDG_CURRENT_DESKTOP", std::nullopt};
};

} // namespace vf::test
