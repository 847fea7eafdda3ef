#pragma once

#include "Desktop/FinderLook.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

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
    // caller's thread.
    static QCoro::Task<std::vector<OpenWithApp>> all(URL url, int limit);
};

} // namespace vf
