/*
 * Gathers the reports that UserDefaults passes to its write observer while the object is alive.
 * The callback appends to a vector, and the queries hand out copies of it. The vector is touched
 * only under the mutex, so a report may arrive from another thread while a test is reading.
 */
#pragma once

#include "Platform/UserDefaults.h"

#include <QString>

#include <mutex>
#include <vector>

namespace vf::test {

// Every settings write made while it lives, as the writer reported it.
class SettingsWrites {
public:
    SettingsWrites()
    {
        UserDefaults::setWriteObserver([this](const UserDefaults::WriteReport& report) {
            std::lock_guard lock(m_mutex);
            m_reports.push_back(report);
        });
    }
    // The callback holds this object's address, so it is taken out before the members go.
    ~SettingsWrites() { UserDefaults::setWriteObserver({}); }
    SettingsWrites(const SettingsWrites&) = delete;
    SettingsWrites& operator=(const SettingsWrites&) = delete;

    std::vector<UserDefaults::WriteReport> all() const
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

    // The reports about one domain's file.
    std::vector<UserDefaults::WriteReport> of(const QString& suite) const
    {
        // Filters a copy taken by all(), so the lock is not held while comparing; the reports keep
        // their order.
        const QString file = UserDefaults::fileForDomain(suite);
        std::vector<UserDefaults::WriteReport> reports;
        for (const auto& report : all())
            if (report.file == file)
                reports.push_back(report);
        return reports;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<UserDefaults::WriteReport> m_reports;
};

} // namespace vf::test
