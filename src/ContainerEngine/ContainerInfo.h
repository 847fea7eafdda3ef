#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace vf {

// A volume, bind or tmpfs seen inside a container.
struct ContainerMount {
    enum class Kind { bind, volume, tmpfs, other };

    Kind kind = Kind::other;
    std::optional<QString> name {};
    QString source {};        // the path on the engine's host, may be empty
    QString destination {};   // always absolute
    bool isWritable = true;

    friend bool operator==(const ContainerMount&, const ContainerMount&) = default;
};

// A port a container listens on and, when published, where the host forwards it from.
struct ContainerPort {
    int containerPort = 0;
    std::optional<int> hostPort {};
    std::optional<QString> hostIP {};
    QString proto = QStringLiteral("tcp");

    friend bool operator==(const ContainerPort&, const ContainerPort&) = default;
};

// The labels Compose gives the containers of one project.
struct ComposeLabels {
    QString project {};
    QString service {};
    std::optional<QString> workingDirectory {};   // only an absolute path

    friend bool operator==(const ComposeLabels&, const ComposeLabels&) = default;
};

// One container as the engine lists it, its texts already cleaned and bounded.
struct ContainerInfo {
    enum class State { running, paused, restarting, created, exited, dead, removing, unknown };

    QString id {};   // 64 lower-case hexadecimal digits
    QString name {};
    QString image {};
    State state = State::unknown;
    QString status {};
    std::optional<QDateTime> created {};
    std::vector<ContainerMount> mounts {};
    std::vector<ContainerPort> ports {};   // sorted, without repeats
    std::optional<ComposeLabels> compose {};

    bool isRunning() const noexcept { return state == State::running; }
    QString shortID() const { return id.left(12); }

    friend bool operator==(const ContainerInfo&, const ContainerInfo&) = default;
};

// The state whose word the engine sent, in any letter case; unknown for any other word.
ContainerInfo::State containerState(const QString& word);
QString rawValue(ContainerInfo::State state);
ContainerMount::Kind mountKind(const QString& word);
QString rawValue(ContainerMount::Kind kind);

} // namespace vf
