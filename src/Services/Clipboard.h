#pragma once

namespace vf {

// The program's clipboard of copied and cut items. Stand-in: it holds nothing.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    static Clipboard& shared()
    {
        static Clipboard instance;
        return instance;
    }
};

} // namespace vf
