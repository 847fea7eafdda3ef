/*
 * Condenses a statx record into the fields that the defaulted equality compares.
 */
#include "Files/FileReadStamp.h"

namespace vf {

FileReadStamp FileReadStamp::from(const struct statx& status) noexcept
{
    FileReadStamp stamp;
    stamp.identity = FileIdentity::from(status);
    stamp.size = static_cast<std::int64_t>(status.stx_size);
    stamp.modifiedSeconds = status.stx_mtime.tv_sec;
    stamp.modifiedNanoseconds = status.stx_mtime.tv_nsec;
    // The change time also moves when a writer sets the modification time back after an edit.
    stamp.changedSeconds = status.stx_ctime.tv_sec;
    stamp.changedNanoseconds = status.stx_ctime.tv_nsec;
    return stamp;
}

} // namespace vf
