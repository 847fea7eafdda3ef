/*
 * Turns a chosen action on containers into a question, a store call and a failure report, and
 * builds the script that opens a shell inside a container. An action enters through run: targets
 * filters the containers, confirmation decides whether to ask, and the coroutine perform calls the
 * store and passes the text of failureAlert to the presenter. A shell enters through
 * openTerminalOrBeep: openShell checks the container, terminalScript writes the script and the
 * caller's opener receives it. No state is kept here between calls.
 */
#include "Containers/ContainerControl.h"

#include "ContainerEngine/ContainerAPI.h"
#include "Platform/Plural.h"
#include "Platform/Spawn.h"
#include "Support/ShellQuote.h"
#include "Support/Sounds.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace vf::ContainerControl {

namespace {

// Free functions have no class to supply a translation context, so it is passed by hand; the
// comment tells apart equal source texts.
QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("ContainerControl", text, comment);
}

// How many targets a confirmation names before "…".
constexpr std::size_t namedTargets = 8;

// Takes everything by value, since the coroutine outlives the call that spawned it. An empty
// presenter is allowed: the action still runs, but its failures go unreported.
QCoro::Task<void> perform(ContainerAction action, std::vector<ContainerInfo> targets, Present present,
                          QPointer<ContainerStore> store)
{
    // The store may have been destroyed while the confirmation was open; the QPointer is then null
    // and nothing runs.
    if (!store)
        co_return;
    const std::vector<ContainerStore::Failure> failures = co_await store->perform(action, std::move(targets));
    if (!failures.empty() && present)
        present(failureAlert(failures), [](int) {});
}

QCoro::Task<void> openShell(ContainerInfo container, std::string path, ContainerEngine engine, OpenCommandFile open)
{
    // The id check must come before terminalScript, which writes the id into shell code unquoted.
    // Calling an empty opener would throw, so that case beeps too.
    if (!container.isRunning() || !ContainerAPI::isContainerID(QStringView(container.id)) || !open) {
        Sounds::beep();
        co_return;
    }
    std::string body = terminalScript(container.id, path, engine.socket);
    const bool opened = co_await open(container.name + QStringLiteral(" — Terminal"), std::move(body));
    if (!opened)
        Sounds::beep();
}

} // namespace

QString symbol(ContainerAction action)
{
    // With no default label, a compiler can warn when an action is added but not handled here; the
    // return after the switch only serves values outside the enum.
    switch (action) {
    case ContainerAction::start:
        return QStringLiteral("play.fill");
    case ContainerAction::stop:
        return QStringLiteral("stop.fill");
    case ContainerAction::restart:
        return QStringLiteral("arrow.clockwise");
    case ContainerAction::pause:
        return QStringLiteral("pause.fill");
    case ContainerAction::unpause:
        return QStringLiteral("playpause.fill");
    }
    return {};
}

QString title(ContainerAction action)
{
    switch (action) {
    case ContainerAction::start:
        return tr("Start", "Container action");
    case ContainerAction::stop:
        return tr("Stop", "Container action");
    case ContainerAction::restart:
        return tr("Restart", "Container action");
    case ContainerAction::pause:
        return tr("Pause", "Container action");
    case ContainerAction::unpause:
        return tr("Resume", "Container action: unpause");
    }
    return {};
}

QString progress(ContainerAction action)
{
    switch (action) {
    case ContainerAction::start:
        return tr("Starting…", "A container being started");
    case ContainerAction::stop:
        return tr("Stopping…", "A container being stopped");
    case ContainerAction::restart:
        return tr("Restarting…", "A container being restarted");
    case ContainerAction::pause:
        return tr("Pausing…", "A container being paused");
    case ContainerAction::unpause:
        return tr("Resuming…", "A paused container being resumed");
    }
    return {};
}

// Busy containers count here but not in targets, so an action can be offered and still end in a
// beep from run. An empty set offers nothing.
std::vector<ContainerAction> actions(const std::vector<ContainerInfo>& containers)
{
    std::vector<ContainerAction> offered;
    for (ContainerAction action : allContainerActions) {
        if (std::any_of(containers.begin(), containers.end(),
                        [action](const ContainerInfo& container) { return applies(action, container.state); }))
            offered.push_back(action);
    }
    return offered;
}

std::vector<ContainerInfo> targets(ContainerAction action, const std::vector<ContainerInfo>& containers,
                                   const ContainerStore& store)
{
    std::vector<ContainerInfo> chosen;
    for (const ContainerInfo& container : containers) {
        if (applies(action, container.state) && !store.isBusy(container.id))
            chosen.push_back(container);
    }
    return chosen;
}

// Expects the filtered list from targets: with three containers selected and two of them busy, one
// target is left and no question is asked.
std::optional<Alert> confirmation(ContainerAction action, const std::vector<ContainerInfo>& targets)
{
    if (targets.size() < 2)
        return std::nullopt;
    const qint64 count = qint64(targets.size());
    Alert alert;
    switch (action) {
    case ContainerAction::stop:
        alert.message = tr("Stop %1 containers?", "plural").arg(count);
        break;
    case ContainerAction::restart:
        alert.message = tr("Restart %1 containers?", "plural").arg(count);
        break;
    case ContainerAction::pause:
        alert.message = tr("Pause %1 containers?", "plural").arg(count);
        break;
    case ContainerAction::start:
    case ContainerAction::unpause:
        return std::nullopt;
    }
    QStringList names;
    // The question counts all targets while the list stops early: ten targets give "Stop 10
    // containers?", eight names and then "…".
    for (std::size_t index = 0; index < targets.size() && index < namedTargets; ++index)
        names << targets[index].name;
    alert.informativeText = QLocale().createSeparatedList(names);
    if (targets.size() > namedTargets)
        alert.informativeText += QStringLiteral("…");
    // The order matters: run takes button 0 as consent, and cancelButton is the index of Cancel in
    // this list.
    alert.buttons = {title(action), tr("Cancel")};
    alert.cancelButton = 1;
    return alert;
}

// A single failure gets its name in the headline and its message below; several get a count and
// one "name: message" line each.
Alert failureAlert(const std::vector<ContainerStore::Failure>& failures)
{
    Alert alert;
    if (failures.size() == 1) {
        alert.message = tr("“%1” couldn’t be changed.", "A container action (start, stop…) failed").arg(failures.front().name);
        alert.informativeText = failures.front().message;
        return alert;
    }
    alert.message = tr("%1 containers couldn’t be changed.", "plural").arg(qint64(failures.size()));
    QStringList lines;
    for (const ContainerStore::Failure& failure : failures)
        lines << failure.name + QStringLiteral(": ") + failure.message;
    alert.informativeText = lines.join(QLatin1Char('\n'));
    return alert;
}

void run(ContainerAction action, std::vector<ContainerInfo> containers, Present present, ContainerStore& store)
{
    // The targets are settled before the question opens, so the containers it names are the ones
    // acted on.
    std::vector<ContainerInfo> chosen = targets(action, containers, store);
    if (chosen.empty()) {
        Sounds::beep();
        return;
    }
    std::optional<Alert> ask = confirmation(action, chosen);
    QPointer<ContainerStore> held(&store);
    if (!ask) {
        spawn(perform(action, std::move(chosen), std::move(present), held), "ContainerControl.run");
        return;
    }
    // Without a presenter the question can't be asked, so an action that needs one doesn't run.
    if (!present)
        return;
    // The closure is const when called, so the list sits behind a shared pointer to be moved out
    // without a copy. The response is therefore good for one call.
    auto shared = std::make_shared<std::vector<ContainerInfo>>(std::move(chosen));
    Present report = present;
    // Cancel (1) and a dismissed alert (-1) both fall through without doing anything.
    present(std::move(*ask), [action, shared, report, held](int button) {
        if (button == 0)
            spawn(perform(action, std::move(*shared), report, held), "ContainerControl.run");
    });
}

// The path, address and message are quoted because they end up as shell words. To find the user's
// PATH, the script runs the login shell with no input and marks the wanted line with
// VELLFILES_PATH=, so that text printed by startup files is filtered out. If that yields nothing,
// "${login:+$login:}" adds no empty entry, which would mean the current directory.
std::string terminalScript(const QString& id, std::string_view path, std::string_view socket)
{
    const std::string address = ShellQuote::quote(std::string("unix://") + std::string(socket));
    const std::string dir = ShellQuote::quote(path.empty() ? std::string_view("/") : path);
    // Quoted as one word, so that it is the container's sh that looks for bash, not the script on
    // the host.
    const std::string inner = ShellQuote::quote("command -v bash >/dev/null 2>&1 && exec bash || exec sh");
    const std::string message =
        ShellQuote::quote(tr("VellFiles needs the docker command for this.", "Shown in Terminal when docker isn't installed")
                              .toStdString());
    const std::string container = id.toStdString();
    std::string script;
    script += "#!/bin/sh\n";
    script += "# Written by VellFiles to open a shell in a container. Deletes itself; safe to remove.\n";
    // Removal comes first because every path below ends in an exec, after which no further line of
    // the script would run.
    script += "rm -f -- \"$0\"\n";
    // Debian has no zsh by default: the fallback shell is /bin/sh.
    script += "login=$(\"${SHELL:-/bin/sh}\" -l -i -c '/usr/bin/printenv PATH | /usr/bin/sed \"s/^/VELLFILES_PATH=/\"' "
              "</dev/null 2>/dev/null | /usr/bin/sed -n 's/^VELLFILES_PATH=//p' | /usr/bin/tail -n 1)\n";
    // Where Linux installs put user tools come after the usual places.
    script += "PATH=\"${login:+$login:}$HOME/.orbstack/bin:$HOME/.rd/bin:/opt/homebrew/bin:/usr/local/bin:/opt/podman/bin:"
              "/Applications/Docker.app/Contents/Resources/bin:/usr/bin:/bin:$HOME/.local/bin:$HOME/bin:/snap/bin\"\n";
    script += "export PATH\n";
    // Both clients get the same socket, docker through DOCKER_HOST and podman through --url. Each
    // exec replaces the script, so the message is reached only when neither command is found.
    script += "if command -v docker >/dev/null 2>&1; then\n";
    script += "  DOCKER_HOST=" + address + " exec docker exec -it -w " + dir + " " + container + " /bin/sh -c " + inner + "\n";
    script += "elif command -v podman >/dev/null 2>&1; then\n";
    script += "  exec podman --url " + address + " exec -it -w " + dir + " " + container + " /bin/sh -c " + inner + "\n";
    script += "fi\n";
    script += "echo " + message + "\n";
    // Leaves a login shell running, so the message stays readable instead of the script ending at
    // once.
    script += "exec \"${SHELL:-/bin/sh}\" -l\n";
    return script;
}

void openTerminalOrBeep(ContainerInfo container, std::string path, ContainerEngine engine, OpenCommandFile open)
{
    // The arguments move into the coroutine, which keeps them alive after this function has
    // returned.
    spawn(openShell(std::move(container), std::move(path), std::move(engine), std::move(open)),
          "ContainerControl.openTerminal");
}

} // namespace vf::ContainerControl
