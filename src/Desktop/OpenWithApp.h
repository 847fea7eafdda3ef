#pragma once

#include "Desktop/FinderLook.h"
#include "Platform/MimeApplications.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace vf {

// One application that can open a given file: its desktop entry file, its look and whether it is
// the file's default application. Value; equal when url, name and isDefault are (icons aside).
struct OpenWithApp {
    URL url;
    FinderLook look;
    bool isDefault = false;

    friend bool operator==(const OpenWithApp& a, const OpenWithApp& b)
    {
        return a.url == b.url && a.look.name == b.look.name && a.isDefault == b.isDefault;
    }

    // The applications that open `url`, in the desktop's order (the default first), at most
    // `limit` of them. The lists are read on a thread of their own; icons are drawn on the
    // caller's thread. An application chosen for this one file (FileInfoEditing::openWith) is its
    // default.
    static QCoro::Task<std::vector<OpenWithApp>> all(URL url, int limit);

    // The application chosen for this one file, when it is installed and usable. Blocking.
    static std::optional<MimeApplications::Application> forThisFile(const URL& url);
    // The default application of `url` as `all` orders it, with its look still to be drawn. Blocking.
    struct Found {
        URL url;
        FinderLook::Source source;
    };
    static std::optional<Found> findDefault(const URL& url);
};

} // namespace vf
