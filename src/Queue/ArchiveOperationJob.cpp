#include "Queue/ArchiveOperationJob.h"

#include "Archives/ArchiveKind.h"
#include "Archives/ArchiveReader.h"
#include "Files/FileIdentity.h"
#include "Files/LandedFiles.h"
#include "Footprints/FolderSizer.h"
#include "Platform/Plural.h"
#include "Platform/Spawn.h"
#include "Platform/UndoManager.h"
#include "Queue/TransferUndo.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QLocale>

namespace vf {

namespace {

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("ArchiveJob", text, comment);
}

QString lastName(const URL& url)
{
    const std::string path = url.path();
    return displayString(path.substr(path.rfind('/') + 1));
}

// What the archiver's thread hands back: the made item, or the failure's text, or a cancellation.
struct Outcome {
    std::optional<URL> made;
    std::optional<FileIdentity> identity;
    std::optional<QString> error;
    bool cancelled = false;
};

} // namespace

ArchiveOperationJob::ArchiveOperationJob(Operation operation, URL archive, URL folder, UndoManager* undo)
    : m_operation(operation), m_archive(std::move(archive)), m_folder(std::move(folder)), m_undo(undo)
{
}

std::shared_ptr<ArchiveOperationJob> ArchiveOperationJob::extracting(URL archive, URL folder, UndoManager* undo)
{
    return std::shared_ptr<ArchiveOperationJob>(
        new ArchiveOperationJob(Operation::extract, std::move(archive), std::move(folder), undo));
}

void ArchiveOperationJob::start(TransferQueue& queue)
{
    if (m_state != TransferState::queued)
        return;
    m_state = TransferState::running;
    changed();
    spawn(run(shared_from_this(), QPointer<TransferQueue>(&queue)), "ArchiveJob.run");
}

QCoro::Task<void> ArchiveOperationJob::run(std::shared_ptr<ArchiveOperationJob> self, QPointer<TransferQueue> queue)
{
    if (!archiveKind(bytesOf(lastName(self->m_archive)))) {
        self->m_error = tr("“%1” isn’t an archive VellFiles can open.").arg(lastName(self->m_archive));
        co_return self->end(TransferState::failed);
    }
    self->m_state = TransferState::scanning;
    self->changed();
    auto surveying = [archive = self->m_archive] { return Archiver::inspect(archive); };
    const ArchiveSurvey survey = co_await OwnThread::run(std::move(surveying));
    if (self->m_control->isCancelled())
        co_return self->end(TransferState::cancelled);
    self->m_totalEntries = survey.complete ? survey.entries : 0;
    if (survey.complete)
        self->m_weight = std::max(double(survey.bytes), 1.0);
    self->m_state = TransferState::running;
    self->changed();

    auto extracting = [archive = self->m_archive, folder = self->m_folder, control = self->m_control, survey] {
        Outcome outcome;
        try {
            outcome.made = Archiver::extract(archive, survey, folder, *control);
            outcome.identity = FileIdentity::read(outcome.made->path());
        } catch (const Cancelled&) {
            outcome.cancelled = true;
        } catch (const Error& e) {
            outcome.error = e.message();
        } catch (const std::exception& e) {
            outcome.error = QString::fromLocal8Bit(e.what());
        }
        return outcome;
    };
    const Outcome outcome = co_await OwnThread::run(std::move(extracting));
    if (outcome.cancelled)
        co_return self->end(TransferState::cancelled);
    if (outcome.error || !outcome.made) {
        self->m_error = outcome.error.value_or(tr("This archive couldn’t be read."));
        co_return self->end(TransferState::failed);
    }
    if (queue) {
        auto landed = LandedFiles::make();
        landed->set(outcome.identity, *outcome.made);
        const std::vector<URL> made {*outcome.made};
        const LandedFiles::HistoryKeys keys = co_await landed->historyKeys(made);
        // The history keeps the English action name.
        const QString action = QString::fromLatin1("Extract");
        if (queue)
            TransferUndo::registerResult(made, {}, {}, action, self->m_undo.data(), landed, keys, *queue);
    }
    FolderSizer::invalidate(self->m_folder);
    self->m_result = outcome.made;
    self->m_entriesDone = std::max(self->m_entriesDone, self->m_totalEntries);
    self->end(TransferState::finished);
}

void ArchiveOperationJob::end(TransferState state)
{
    m_state = state;
    changed();
    if (onFinish)
        onFinish(*this);
    m_finishWaiters.release();
}

void ArchiveOperationJob::changed()
{
    if (onChange)
        onChange();
}

QString ArchiveOperationJob::title() const
{
    const bool done = m_state == TransferState::finished;
    const QString name = lastName(m_archive);
    return (done ? tr("Extracted “%1”", "Transfers list: job title") : tr("Extracting “%1”", "Transfers list: job title"))
        .arg(name);
}

QString ArchiveOperationJob::statusText() const
{
    switch (m_state) {
    case TransferState::queued:
        return tr("Waiting for another archive to finish…");
    case TransferState::scanning:
        return tr("Preparing…", "Transfers list: a job reading what it will do");
    case TransferState::running:
    case TransferState::paused:
        if (m_totalEntries >= 1)
            return plural(m_totalEntries, tr("%1 of %2 item"), tr("%1 of %2 items"))
                .arg(QLocale().toString(qlonglong(std::min(m_entriesDone, m_totalEntries))))
                .arg(m_totalEntries);
        if (m_entriesDone >= 1)
            return plural(m_entriesDone, tr("%1 item"), tr("%1 items")).arg(m_entriesDone);
        return tr("Working…", "Transfers list: a job in progress");
    case TransferState::finished:
        return m_result ? tr("Done · %1", "Transfers list: a finished job, with what it made").arg(lastName(*m_result))
                        : tr("Done", "Transfers list: job status");
    case TransferState::failed:
        return m_error.value_or(tr("Failed", "Transfers list: job status"));
    case TransferState::cancelled:
        return tr("Stopped", "Transfers list: job status (cancelled)");
    }
    return {};
}

QString ArchiveOperationJob::symbolName() const { return QStringLiteral("archivebox"); }

std::optional<double> ArchiveOperationJob::fractionCompleted() const
{
    if (m_state == TransferState::running && m_totalEntries > 0)
        return std::min(1.0, double(m_entriesDone) / double(m_totalEntries));
    if (m_state == TransferState::finished)
        return 1.0;
    return std::nullopt;
}

std::vector<URL> ArchiveOperationJob::createdItems() const
{
    return m_result ? std::vector<URL>{*m_result} : std::vector<URL>{};
}

double ArchiveOperationJob::completedWork() const
{
    return isActive(m_state) ? fractionCompleted().value_or(0.0) * m_weight : m_weight;
}

void ArchiveOperationJob::cancel()
{
    m_control->cancel();
    if (m_state == TransferState::queued)
        end(TransferState::cancelled);
}

void ArchiveOperationJob::sample(double) { m_entriesDone = m_control->entriesDone(); }

QCoro::Task<void> ArchiveOperationJob::finished()
{
    if (!isActive(m_state))
        co_return;
    co_await m_finishWaiters.waitForRelease();
}

} // namespace vf
