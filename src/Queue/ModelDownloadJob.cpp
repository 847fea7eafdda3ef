/*
 * Downloads one model on a separate thread and shows its byte counts in the transfers list.
 * start() spawns run(), which passes the download a progress callback and the stop token, then
 * returns to the job to settle its state. The counts live in a shared block of atomics: the
 * callback writes them while the status, fraction and work methods read them. run() holds the job
 * weakly but the counts strongly, so a late callback has valid memory to write to even if the job
 * is gone.
 */
#include "Queue/ModelDownloadJob.h"

#include "Platform/Spawn.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QLocale>

namespace vf {

namespace {

QString shortName(const HubModel& model)
{
    // Takes the part after the last slash: "group/model" gives "model", and a name without a slash
    // is kept whole.
    return model.repository.section(QLatin1Char('/'), -1);
}

} // namespace

ModelDownloadJob::ModelDownloadJob(HubModel model, std::string folder, std::function<void(const ModelFiles&)> then)
    : m_model(std::move(model))
    , m_folder(std::move(folder))
    , m_then(std::move(then))
{
    // An estimate to show until the first progress report replaces it with the reported total.
    m_counts->total = m_model.approximateBytes;
}

QString ModelDownloadJob::title() const
{
    const QString text = isActive(m_state)
        ? QCoreApplication::translate("ModelDownloadJob", "Downloading “%1”", "Transfers list: a model being downloaded")
        : QCoreApplication::translate("ModelDownloadJob", "Downloaded “%1”", "Transfers list: a model downloaded");
    return text.arg(shortName(m_model));
}

QString ModelDownloadJob::activeStatus() const
{
    const QLocale locale;
    return QCoreApplication::translate("ModelDownloadJob", "%1 of %2", "Transfers list: bytes of a model downloaded")
        .arg(locale.formattedDataSize(m_counts->completed.load(), 1, QLocale::DataSizeTraditionalFormat),
             locale.formattedDataSize(m_counts->total.load(), 1, QLocale::DataSizeTraditionalFormat));
}

std::optional<double> ModelDownloadJob::fractionCompleted() const
{
    if (m_state == TransferState::finished)
        return 1.0;
    const std::int64_t total = m_counts->total.load();
    // The two counts are read separately and the total may start as an estimate, so the ratio is
    // capped: 120 of 100 bytes shows as 1.0. A total of zero gives no fraction instead of a
    // division by zero.
    return total > 0 ? std::optional<double>(std::min(1.0, double(m_counts->completed.load()) / double(total)))
                     : std::nullopt;
}

double ModelDownloadJob::totalWork() const
{
    return double(m_counts->total.load());
}

double ModelDownloadJob::completedWork() const
{
    // A finished job reports its full total even where the last progress report fell short of it.
    return m_state == TransferState::finished ? totalWork() : double(m_counts->completed.load());
}

void ModelDownloadJob::start()
{
    if (!begin())
        return;
    spawn(run(weak_from_this(), m_model, m_folder, m_counts, m_run->token()), "ModelDownloadJob");
    if (onChange)
        onChange();
}

QCoro::Task<void> ModelDownloadJob::run(std::weak_ptr<ModelDownloadJob> job, HubModel model, std::string folder,
                                        std::shared_ptr<Counts> counts, CancelToken token)
{
    co_await nextTurn();
    auto work = [model, folder, counts, token] {
        return HubModels::download(
            model,
            [counts](const HubModels::Progress& progress) {
                counts->completed = progress.completed;
                counts->total = progress.total;
            },
            token, folder);
    };
    const std::expected<ModelFiles, QString> files = co_await OwnThread::run(std::move(work));
    const std::shared_ptr<ModelDownloadJob> self = job.lock();
    if (!self || !isActive(self->m_state))
        co_return;
    // Checked before the result, so a download that completes after a Stop still ends as cancelled
    // and its follow-up is not run. It must also come before finish(), which drops the source
    // isStopped() reads.
    if (self->isStopped()) {
        self->m_state = TransferState::cancelled;
    } else if (!files) {
        self->m_errorMessage = files.error();
        self->m_state = TransferState::failed;
    } else {
        self->m_state = TransferState::finished;
        if (auto then = std::exchange(self->m_then, nullptr))
            then(*files);
    }
    self->m_then = nullptr;
    self->finish();
}

} // namespace vf
