#pragma once

#include "Platform/URL.h"
#include "Transfers/TransferRetryTarget.h"

#include <QString>

#include <optional>
#include <string>

namespace vf {

// One failure of a job, with the sentence the engine step that failed made for the user.
struct TransferFailure {
    enum class Stage {
        item,           // the item as a whole could not be carried out or placed
        copy,           // one entry could not be copied
        verify,         // one copied entry does not match its original or cannot be read back
        removeSource,   // the original of a move could not be removed, or was kept
    };

    int item = 0;   // index in the job's list of items
    Stage stage = Stage::item;
    URL source{};   // the item, or the entry inside it that failed
    std::optional<URL> destination{};   // none when not known
    QString message{};
    std::optional<TransferRetryTarget> retryTarget{};   // none: cannot be retried in place
    // Files the user asked for that this failure kept from arriving: a folder that failed as a
    // whole stands for every file inside it.
    int files = 1;

    // The last path component of the source, for the job's failure summary.
    std::string displayName() const { return source.lastPathComponent(); }
};

} // namespace vf
