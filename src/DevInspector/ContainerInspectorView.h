#pragma once

#include "ContainerEngine/ContainerAction.h"
#include "ContainerEngine/ContainerInfo.h"
#include "Copies/ContainerCopyStore.h"
#include "Desktop/OpenWithApp.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <variant>
#include <vector>

class QAction;
class QVBoxLayout;

namespace vf {

class ContainerStore;
class ElidedLabel;
class InspectorCard;
class Prefs;

// The inspector's container cards: for an item inside a container's copy the container card and
// its mounts card, for a Compose stack folder of the copies the stack card; hidden for anything
// else. The cards are rebuilt only when what they show changed. Whether mounted folders and the
// stack's folder exist here is looked up in the background, once per question. Main thread.
class ContainerInspectorView final : public QWidget {
    Q_OBJECT
public:
    // What is asked of this computer: a stack's folder, or a container's bind-mount sources.
    struct Asked {
        std::optional<URL> directory;
        std::vector<QString> sources;
        friend bool operator==(const Asked&, const Asked&) = default;
    };
    struct OnThisMac {
        Asked asked;
        std::optional<URL> folder;
        std::set<QString> sources;
        std::vector<OpenWithApp> editors;
        friend bool operator==(const OnThisMac&, const OnThisMac&) = default;
    };
    // One container behind a copy; `container` is none when the engine does not list it.
    struct Shown {
        ContainerSource source;
        URL top;
        std::optional<ContainerInfo> container;
        std::optional<ContainerAction> busy;
        std::optional<OnThisMac> onThisMac;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    // One Compose stack: its containers by name, never none.
    struct StackShown {
        QString project;
        QString engine;
        std::optional<URL> directory;
        std::vector<ContainerInfo> containers;
        std::optional<ContainerAction> busy;
        std::optional<OnThisMac> onThisMac;
        friend bool operator==(const StackShown&, const StackShown&) = default;
    };
    using Display = std::variant<Shown, StackShown>;

    // The colours of the cards' texts.
    enum class Tone { secondary, tertiary, warning, success, link };

    // How the cards reach the user's terminal and the desktop; tests replace them.
    struct Actions {
        // A shell inside a container: writes and opens the command file.
        std::function<QCoro::Task<bool>(QString name, std::string body)> openCommandFile;
        // A terminal whose working folder is `folder`; false when none could be started.
        std::function<QCoro::Task<bool>(URL folder)> openTerminalIn;
    };

    ContainerInspectorView(Prefs& preferences, const ContainerCopyStore& copies, ContainerStore& store,
                           Actions actions = {}, QWidget* parent = nullptr);
    ~ContainerInspectorView() override;

    // Opens a folder in the browser; the cards' links call it.
    std::function<void(const URL&)> onOpen;

    void configure(const std::optional<URL>& url);
    // How often the store's list is read again while a card is shown; tests shorten it.
    void setAgingRefresh(std::chrono::milliseconds interval) { m_aging.setInterval(interval); }
    // Whether the list is read again now and then (only while a card is shown).
    bool followsAging() const noexcept { return m_aging.isActive(); }

    const std::optional<URL>& url() const noexcept { return m_url; }
    const std::optional<Display>& display() const noexcept { return m_display; }
    const std::optional<OnThisMac>& found() const noexcept { return m_found; }
    const std::optional<Asked>& asking() const noexcept { return m_asking; }
    // Background reads started so far, and times the cards were built.
    int readsStarted() const noexcept { return m_readsStarted; }
    int rebuilds() const noexcept { return m_rebuilds; }
    std::vector<InspectorCard*> cards() const;
    InspectorCard* card(const QString& id) const;

    // The "Open With" choice of the stack card: the item carries the application's entry.
    void openStackWith(QAction* item);

    // Texts and labels the cards share with the Compose card.
    static QString ports(const std::vector<ContainerPort>& ports);
    static ElidedLabel* small(const QString& text, const QColor& color);
    static QColor color(Tone tone, const QWidget& on);
    ElidedLabel* stateLabel(const ContainerInfo& container) const;

    // The default ways out: the program's command files and terminal.
    static Actions liveActions(const Prefs& preferences);

protected:
    void changeEvent(QEvent* event) override;

private:
    std::optional<Display> stackDisplay(const URL& url);
    std::optional<OnThisMac> onThisMac(const Asked& asked);
    void read(const Asked& asked);
    void stopReading();
    static QCoro::Task<void> reading(QPointer<ContainerInspectorView> self, Asked asked, CancelToken token);
    static QCoro::Task<std::set<QString>> present(std::vector<QString> paths);
    void rebuild();

    InspectorCard* containerCard(const Shown& shown);
    InspectorCard* mountsCard(const Shown& shown);
    InspectorCard* stackCard(const StackShown& shown);
    QWidget* actions(const ContainerInfo& container, const std::optional<ContainerAction>& busy);
    QWidget* stackActions(const StackShown& shown);
    QWidget* progressRow(ContainerAction busy) const;
    InspectorCard* makeCard(const QString& id, const QString& title, const QString& symbol, QWidget* content,
                            QWidget* accessory);
    void open(const URL& url);

    Prefs& m_preferences;
    const ContainerCopyStore& m_copies;
    QPointer<ContainerStore> m_store;
    Actions m_actions;
    QVBoxLayout* m_stack;
    std::vector<std::pair<QString, InspectorCard*>> m_cards;
    std::optional<Display> m_display;
    std::optional<URL> m_url;
    std::optional<OnThisMac> m_found;
    std::optional<Asked> m_asking;
    CancelSource m_reading;
    int m_readsStarted = 0;
    int m_rebuilds = 0;
    // The engine words a state relative to now ("Exited (137) 5 minutes ago") and sends no event
    // while it merely ages.
    QTimer m_aging;
};

} // namespace vf
