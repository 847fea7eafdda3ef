#pragma once

#include <cstdint>
#include <string>

namespace vf {

// The index's subscription to file-system events under its roots.
class FSEventsStream {
public:
    // The flag bits the index reads.
    struct Flag {
        static constexpr std::uint32_t mustScanSubDirs = 0x1;
        static constexpr std::uint32_t userDropped = 0x2;
        static constexpr std::uint32_t kernelDropped = 0x4;
        static constexpr std::uint32_t eventIdsWrapped = 0x8;
        static constexpr std::uint32_t historyDone = 0x10;
        static constexpr std::uint32_t rootChanged = 0x20;
        static constexpr std::uint32_t itemIsFile = 0x10000;
        static constexpr std::uint32_t itemIsDir = 0x20000;
        static constexpr std::uint32_t itemIsSymlink = 0x40000;
    };

    struct Event {
        std::string path;   // bytes, as reported
        std::uint32_t flags = 0;
        std::uint64_t id = 0;

        bool mustScanSubdirectories() const noexcept { return flags & 0x7; }
        bool invalidatesIndex() const noexcept { return flags & 0x28; }
        bool droppedEvents() const noexcept { return flags & 0x6; }
        bool isHistoryDone() const noexcept { return flags & Flag::historyDone; }
        friend bool operator==(const Event&, const Event&) = default;
    };
};

} // namespace vf
