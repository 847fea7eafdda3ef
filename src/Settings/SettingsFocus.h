#pragma once

#include "Prefs/SettingsCatalog.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <optional>

namespace vf {

// The setting a window is showing now: which row is scrolled to and ringed, and for how long.
// One per window that shows settings. Main thread only.
class SettingsFocus final : public QObject {
    Q_OBJECT
public:
    struct Request {
        QUuid token;  // new for each reveal, so the same setting twice is two requests
        SettingEntry entry;
    };
    static constexpr std::chrono::milliseconds highlightDuration {3000};
    static constexpr int ringWidth = 2;
    static constexpr int ringRadius = 5;

    explicit SettingsFocus(QObject* parent = nullptr);
    ~SettingsFocus() override;

    // "VellFiles.Setting." + the raw value.
    static QString objectName(SettingID id);

    const std::optional<Request>& request() const noexcept { return m_request; }
    // Ends the current request and starts one for the entry; its row is scrolled to and ringed.
    void reveal(const SettingEntry& entry);
    // Cancels the highlight; windows call it when they are about to close.
    void clear();

    // Names the widget after the setting, makes it the setting's anchor (a later one wins) and
    // gives it the ring; scrolls to it at once when it is the one requested.
    void mark(QWidget* widget, SettingID id);
    void registerAnchor(QWidget* widget, SettingID id);
    // Removes the anchor only while it still is this widget.
    void unregisterAnchor(QWidget* widget, SettingID id);
    QWidget* anchor(SettingID id) const;

    // The token of the request whose highlight timer runs, if one runs; it starts with the first
    // successful scroll of a request.
    std::optional<QUuid> clearingToken() const;
    const QTimer& clearingTimer() const noexcept { return m_clearing; }
    // Tests shorten the highlight to see it end.
    void setHighlightDuration(std::chrono::milliseconds duration);

Q_SIGNALS:
    void requestAboutToChange();
    void requestChanged();

private:
    void setRequest(std::optional<Request> request);
    void scrollLater(SettingID id);
    void scrollTo(const QUuid& token, QWidget* anchor);
    void startClearing(const QUuid& token);

    std::optional<Request> m_request;
    QHash<SettingID, QPointer<QWidget>> m_anchors;
    QTimer m_clearing;
    std::optional<QUuid> m_clearingToken;
};

} // namespace vf
