#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vf {

// The counters a worker writes while it works and the job reads on its timer, behind one lock.
class TransferProgress {
public:
    struct Snapshot {
        std::int64_t bytes = 0;           // copied in this run
        int files = 0;                    // finished (done or failed) in this run
        std::int64_t verifiedBytes = 0;   // read back and compared
        std::optional<std::string> currentName;   // last component of the item or file at work
        bool isVerifying = false;

        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    TransferProgress() = default;
    TransferProgress(const TransferProgress&) = delete;
    TransferProgress& operator=(const TransferProgress&) = delete;

    Snapshot snapshot() const;
    // Changes the counters in place under the lock; the change must not block.
    void update(const std::function<void(Snapshot&)>& change);
    void reset();

private:
    mutable std::mutex m_mutex;
    Snapshot m_value;
};

} // namespace vf
