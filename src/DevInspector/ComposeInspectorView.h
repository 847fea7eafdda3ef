#pragma once

#include "ContainerEngine/ContainerAction.h"
#include "ContainerEngine/ContainerInfo.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QVBoxLayout;

namespace vf {

class ActionButton;
class BusyIndicator;
class ContainerStore;
class FlowView;
class InspectorCard;
class Prefs;
class ServiceRow;

// The inspector's Compose card: for a local folder that holds a Compose project (a compose file,
// or containers started from it) a row per service with its containers and a start or stop
// button, and buttons that start or stop the whole project; hidden otherwise. The folder is read
// in the background, one read at a time plus one repeat asked for meanwhile; the card is rebuilt
// only when what it shows changed. Main thread.
class ComposeInspectorView final : public QWidget {
    Q_OBJECT
public:
    // What tells one version of a compose file from another: Linux stamps times from a coarse
    // clock, so two saves in one tick keep the time; size and inode tell them apart.
    struct Stamp {
        std::int64_t seconds = 0;
        std::uint32_t nanoseconds = 0;
        std::uint64_t size = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    // Names read from a compose file as it was then.
    struct Cached {
        std::optional<Stamp> modified;
        std::vector<QString> names;
        friend bool operator==(const Cached&, const Cached&) = default;
    };
    // What one background read found.
    struct Read {
        std::string real;                         // the folder, links resolved and folded
        std::map<QString, std::string> resolved;  // working-directory label → its folder, the same way
        std::optional<URL> file;
        std::optional<Stamp> modified;
        std::vector<QString> names;
        friend bool operator==(const Read&, const Read&) = default;
    };
    struct Service {
        QString name;
        std::vector<ContainerInfo> containers;
        friend bool operator==(const Service&, const Service&) = default;
    };
    struct Shown {
        QString project;
        std::vector<Service> services;
        std::vector<QString> busy;   // ids of the project's containers with an action under way
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    // Copies of what a read needs, taken on the main thread.
    struct Inputs {
        std::set<QString> directories;
        std::map<QString, std::string> resolved;
        std::map<std::string, Cached> cached;
    };
    // How working directories are resolved: each label by one thread at a time across the
    // program, and a read waits for them at most `limit` (a dead mount must not stall the card).
    struct Resolving {
        std::function<std::string(const std::string& path)> resolve;   // default: links resolved
        std::chrono::milliseconds limit {2000};
    };
    using Reader = std::function<QCoro::Task<Read>(URL folder, Inputs inputs)>;

    // Looked for in this order.
    static constexpr std::array<std::string_view, 4> fileNames {"compose.yaml", "compose.yml", "docker-compose.yaml",
                                                                "docker-compose.yml"};
    static constexpr std::int64_t readLimit = 1'048'576;
    static constexpr std::size_t nameLimit = 200;         // names taken from one file
    static constexpr std::size_t nameLengthLimit = 200;   // characters of one name
    static constexpr std::size_t servicesCacheLimit = 200;
    static constexpr std::size_t resolvedCacheLimit = 500;

    // Process-wide; main thread only.
    static inline std::map<std::string, Cached> servicesCache;   // candidate path → names
    static inline std::map<QString, std::string> resolvedCache;   // label as the engine spells it → folder

    // `reader` replaces the background read (tests).
    ComposeInspectorView(Prefs& preferences, ContainerStore& store, Reader reader = {}, QWidget* parent = nullptr);
    ~ComposeInspectorView() override;

    // Called with a container's id when its link is clicked.
    std::function<void(const QString& id)> onOpenContainer;

    void configure(const std::optional<URL>& folder);
    using QWidget::show;
    void show(const std::optional<Shown>& shown);

    const std::optional<URL>& folder() const noexcept { return m_folder; }
    const std::optional<Shown>& shown() const noexcept { return m_shown; }
    bool isReading() const noexcept { return m_reading.has_value(); }
    bool readAgain() const noexcept { return m_readAgain; }
    int readsStarted() const noexcept { return m_readsStarted; }
    InspectorCard* card() const noexcept { return m_card; }
    std::vector<ServiceRow*> rows() const;
    // "Start All" and "Stop All" as shown, and the spinner in their place.
    std::vector<ActionButton*> projectButtons() const;
    BusyIndicator* spinner() const noexcept { return m_spinner; }
    FlowView* projectFlow() const noexcept { return m_flow; }
    QString headerText() const;

    // The reading of a folder.
    static Inputs inputs(const URL& folder, const ContainerStore& store);
    static QCoro::Task<Read> read(URL folder, std::set<QString> directories, std::map<QString, std::string> resolved,
                                  std::map<std::string, Cached> cached);
    static QCoro::Task<Read> read(URL folder, std::set<QString> directories, std::map<QString, std::string> resolved,
                                  std::map<std::string, Cached> cached, Resolving resolving);
    static void remember(const Read& read);
    static std::optional<Shown> compose(const URL& folder, const Read& read, const ContainerStore& store);
    static std::vector<QString> serviceNames(const QString& text);
    // The text of a compose file's first bytes: UTF-8 with every invalid sequence and NUL as U+FFFD.
    static QString decode(const QByteArray& bytes);
    // The whole read, blocking; `read` runs it on an own thread.
    static Read readNow(const URL& folder, const std::set<QString>& directories, std::map<QString, std::string> resolved,
                        const std::map<std::string, Cached>& cached, const Resolving& resolving);

protected:
    void changeEvent(QEvent* event) override;

private:
    static QCoro::Task<void> reading(QPointer<ComposeInspectorView> self, Reader reader, URL folder, Inputs inputs,
                                     CancelToken token);
    void finished(const Read& read);
    void act(ContainerAction action, std::vector<ContainerInfo> containers);

    Prefs& m_preferences;
    QPointer<ContainerStore> m_store;
    Reader m_reader;
    QVBoxLayout* m_stack;
    std::optional<Shown> m_shown;
    std::optional<URL> m_folder;
    std::optional<CancelSource> m_reading;
    bool m_readAgain = false;
    int m_readsStarted = 0;
    InspectorCard* m_card = nullptr;
    std::vector<QPointer<ServiceRow>> m_rows;
    std::vector<QPointer<ActionButton>> m_projectButtons;
    BusyIndicator* m_spinner = nullptr;
    FlowView* m_flow = nullptr;
    QWidget* m_accessory = nullptr;
};

} // namespace vf
