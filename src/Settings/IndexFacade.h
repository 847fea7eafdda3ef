#pragma once

#include "AI/AIModel.h"
#include "Index/IndexWorker.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace vf {

class FileIndex;

// What the pane shows of the on-device model and asks of it: its state, a download (which the
// transfers list shows) and a folder the user chose.
struct OnDeviceModelFacade {
    struct State {
        AIModel::Status status = AIModel::Status::modelNotReady;
        QString name;                    // the model's name as the hub gives it
        std::int64_t bytes = 0;          // on disk when there, else about what a download brings
        bool downloading = false;
        bool usedByIndex = true;         // the running content index reads it
    };
    std::function<State()> state;
    std::function<void()> download;
    // The user's message when the folder does not hold the model.
    std::function<std::optional<QString>(const QString& folder)> chooseFolder;
};

// What the Search & Index pane reads of the file index and asks of it. The program gives the
// real index; the pane's tests give an index in whatever phase they need.
struct IndexFacade {
    std::function<IndexWorker::Phase()> phase;
    // The entry count, read without waiting for the index's lock.
    std::function<std::int64_t()> itemCount;
    std::function<void()> rebuild;
    OnDeviceModelFacade model;

    static IndexFacade of(FileIndex& index);
};

} // namespace vf
