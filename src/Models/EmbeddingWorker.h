#pragma once

#include "Models/HubModels.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vf {

class ChildProcess;

// The program's side of the model worker: the model's files are opened here and handed over as
// descriptors, the worker started confined and kept for later requests; its answers are checked
// before they are believed. A worker that fails, or takes longer than the time limit, is stopped
// and started again for the next request. Thread-safe; each call blocks its caller.
class EmbeddingWorker {
public:
    // The worker beside the running program: <prefix>/libexec/vellfiles/ next to its bin/.
    static std::string standardExecutable();

    EmbeddingWorker(ModelFiles files, std::string executable = standardExecutable(), int threads = 1,
                    std::chrono::milliseconds timeLimit = std::chrono::seconds(120));
    ~EmbeddingWorker();
    EmbeddingWorker(const EmbeddingWorker&) = delete;
    EmbeddingWorker& operator=(const EmbeddingWorker&) = delete;

    // One unit vector per text; none when the worker could not answer.
    std::optional<std::vector<std::vector<float>>> embed(const std::vector<std::string>& texts);
    // The vector length the worker reported; 0 before it started.
    int dimension() const;
    // The worker's process id while one runs; for tests and the bench.
    int processIdentifier() const;
    const ModelFiles& files() const noexcept { return m_files; }

private:
    bool startLocked();
    void stopLocked();

    ModelFiles m_files;
    std::string m_executable;
    int m_threads;
    std::chrono::milliseconds m_timeLimit;
    mutable std::mutex m_lock;
    std::unique_ptr<ChildProcess> m_process;
    int m_input = -1;
    int m_output = -1;
    int m_dimension = 0;
};

} // namespace vf
