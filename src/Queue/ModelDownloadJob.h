#pragma once

#include "Models/HubModels.h"
#include "Platform/Cancel.h"
#include "Queue/OneRunJob.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vf {

// The transfers list's job that downloads an open model from the hub (only ever because the user
// asked), with its progress in bytes; stopping it keeps what arrived, for the next download to
// resume. Main thread only.
class ModelDownloadJob final : public OneRunJob, public std::enable_shared_from_this<ModelDownloadJob> {
public:
    // `then` runs once the files are there and checked.
    ModelDownloadJob(HubModel model, std::string folder = HubModels::modelsFolder(),
                     std::function<void(const ModelFiles&)> then = {});

    // Only a queued job starts.
    void start();

    QString title() const override;
    QString symbolName() const override { return QStringLiteral("arrow.down.circle"); }
    std::optional<double> fractionCompleted() const override;
    std::vector<URL> createdItems() const override { return {}; }
    URL destination() const override { return URL::fileURL(m_folder, true); }
    double totalWork() const override;
    double completedWork() const override;
    void cancel() override { stopRun(); }
    void sample(double) override {}

protected:
    QString activeStatus() const override;

private:
    struct Counts {
        std::atomic<std::int64_t> completed {0};
        std::atomic<std::int64_t> total {0};
    };
    static QCoro::Task<void> run(std::weak_ptr<ModelDownloadJob> job, HubModel model, std::string folder,
                                 std::shared_ptr<Counts> counts, CancelToken token);

    HubModel m_model;
    std::string m_folder;
    std::function<void(const ModelFiles&)> m_then;
    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
};

} // namespace vf
