#pragma once

namespace vf {

// The factory and registry of browser windows. Stand-in until windows exist: it opens nothing.
class BrowserWindows {
public:
    virtual ~BrowserWindows() = default;
    static BrowserWindows& native()
    {
        static BrowserWindows windows;
        return windows;
    }
};

} // namespace vf
