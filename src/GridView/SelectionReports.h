#pragma once

#include "Platform/URL.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

namespace vf {

// Tells the pane of a view's selection once per turn of the event loop, and only when it changed
// since the last report.
class SelectionReports final : public QObject {
    Q_OBJECT
public:
    SelectionReports(std::function<std::vector<URL>()> source, std::function<void(const std::vector<URL>&)> reporter,
                     QObject* parent = nullptr);

    // After the current turn, however often it is asked in it.
    void soon();
    // At once, as before a menu is built for the selection.
    void now();

private:
    std::function<std::vector<URL>()> m_source;
    std::function<void(const std::vector<URL>&)> m_reporter;
    std::optional<std::vector<URL>> m_last;
    bool m_pending = false;
};

} // namespace vf
