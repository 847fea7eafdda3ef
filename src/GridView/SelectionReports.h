#pragma once

#include "Platform/URL.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vf {

// Tells the pane of a view's selection once per turn of the event loop, and only when it may have
// changed since the last report. A selection of a few items is compared item by item; a bigger
// one by its count and the view's count of the changes that can change it, where its URLs made
// and compared at each report held the window for a second with a million items selected.
class SelectionReports final : public QObject {
    Q_OBJECT
public:
    struct State {
        std::size_t count = 0;
        std::optional<std::int64_t> revision;   // a big selection's
        std::vector<URL> urls;                  // a small selection's
        friend bool operator==(const State&, const State&) = default;
    };
    // Selections up to this many items are compared item by item.
    static constexpr std::size_t kCompared = 1024;
    SelectionReports(std::function<State()> source, std::function<void()> reporter, QObject* parent = nullptr);

    // After the current turn, however often it is asked in it.
    void soon();
    // At once, as before a menu is built for the selection.
    void now();

private:
    std::function<State()> m_source;
    std::function<void()> m_reporter;
    std::optional<State> m_last;
    bool m_pending = false;
};

} // namespace vf
