#pragma once

#include <QString>
#include <QUrl>

namespace vf {

// The outcome of checking one application for updates. Value.
class AppUpdateResult {
public:
    enum class Case {
        available,    // a newer version exists: `version` (empty when unknown), `page` and `notes` when known
        itself,       // the program cannot tell how the application is updated
        failed,       // the check could not be made: `failure` says why
        upToDate,
        withSystem,   // updated with the distribution's packages, which have nothing newer
    };

    // `notes`: what the release says of itself, where the system's AppStream data has it.
    static AppUpdateResult available(QString version, QUrl page = {}, QString notes = {})
    {
        AppUpdateResult result(Case::available);
        result.m_text = std::move(version);
        result.m_page = std::move(page);
        result.m_notes = std::move(notes);
        return result;
    }
    static AppUpdateResult itself(bool hasUpdater)
    {
        AppUpdateResult result(Case::itself);
        result.m_hasUpdater = hasUpdater;
        return result;
    }
    static AppUpdateResult failed(QString failure)
    {
        AppUpdateResult result(Case::failed);
        result.m_text = std::move(failure);
        return result;
    }
    static AppUpdateResult upToDate() { return AppUpdateResult(Case::upToDate); }
    static AppUpdateResult withSystem() { return AppUpdateResult(Case::withSystem); }

    Case kind() const noexcept { return m_case; }
    const QString& version() const noexcept { return m_text; }
    const QUrl& page() const noexcept { return m_page; }
    // Plain text; empty when none is known.
    const QString& notes() const noexcept { return m_notes; }
    const QString& failure() const noexcept { return m_text; }
    bool hasUpdater() const noexcept { return m_hasUpdater; }

    bool operator==(const AppUpdateResult&) const = default;

private:
    explicit AppUpdateResult(Case kind) : m_case(kind) {}
    Case m_case;
    QString m_text;
    QUrl m_page;
    QString m_notes;
    bool m_hasUpdater = false;
};

} // namespace vf
