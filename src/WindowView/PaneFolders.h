#pragma once

#include "BrowserView/BrowserViewController.h"
#include "Platform/URL.h"

#include <string>

namespace vf {

// A location's path as the window compares folders: standardized, without a folder's last slash.
inline std::string plainPath(const URL& url)
{
    std::string path = url.lexicallyStandardized().path();
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Sizes of the listed folders are measured again, the repository's status is refreshed at once
// and the folder is read again, copy included.
inline void reread(BrowserViewController& browser)
{
    browser.reads().reloadFolder();
}

} // namespace vf
