#pragma once

// The services a bench window needs, with settings, visits and the queue kept under one folder.

#include "App/ServiceAssembly.h"
#include "Browser/BrowserServices.h"
#include "Copies/CopyProviders.h"
#include "History/OperationLog.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"

#include <memory>
#include <string>

namespace vf::bench {

class BenchServices {
public:
    // index and centre may be null: the window then runs without an index of its own.
    BenchServices(const std::string& root, FileIndex* index = nullptr, NotificationCenter* centre = nullptr)
        : m_suite(QString::fromStdString(root + "/prefs"))
        , m_prefs(std::make_shared<UserDefaults>(m_suite), m_suite)
        , m_visitsDefaults(QString::fromStdString(root + "/visits"))
        , m_visits(m_visitsDefaults)
        , m_queue(m_prefs, ServiceAssembly::history(), CopyProviders())
        , m_services(ServiceAssembly::completed(parts(index, centre)))
    {
    }

    BrowserServices& services() { return m_services; }

private:
    BrowserServices::Parts parts(FileIndex* index, NotificationCenter* centre)
    {
        BrowserServices::Parts parts;
        parts.transfers = &m_queue;
        parts.visits = &m_visits;
        if (index)
            parts.index = index;
        if (centre)
            parts.notifications = centre;
        return parts;
    }

    QString m_suite;
    Prefs m_prefs;
    UserDefaults m_visitsDefaults;
    Frecency m_visits;
    TransferQueue m_queue;
    BrowserServices m_services;
};

} // namespace vf::bench
