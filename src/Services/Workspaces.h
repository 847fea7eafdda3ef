#pragma once

#include <QString>

#include <chrono>

namespace vf {

class BrowserServices;

// Saved window arrangements. Stand-in until workspaces exist: it keeps the settings it is made
// with and lists nothing.
class Workspaces {
public:
    static inline const QString defaultsKey = QStringLiteral("workspaces");

    Workspaces(BrowserServices& services, std::chrono::milliseconds patience)
        : m_services(&services)
        , m_patience(patience)
    {
    }
    BrowserServices* services() const noexcept { return m_services; }
    std::chrono::milliseconds patience() const noexcept { return m_patience; }

private:
    BrowserServices* m_services;   // the container outlives its members
    std::chrono::milliseconds m_patience;
};

} // namespace vf
