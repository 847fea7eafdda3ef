/*
 * Turns a list of build folders into a question on a window and, on consent, a move to the Trash.
 * cleanAlert composes the text; confirmClean shows it and keeps the artifacts, the window and the
 * completion inside the answer callback, which hands them on to the moveToTrash coroutine. The
 * completion is moved along that path, so whichever step ends it reports the outcome. An empty
 * list stands for both a refusal and a failure.
 */
#include "Dev/ProjectClean.h"

#include "Platform/Error.h"
#include "Platform/ResumeContext.h"
#include "Platform/Spawn.h"
#include "Platform/UndoManager.h"
#include "Queue/FileCommands.h"
#include "Support/Format.h"
#include "Support/Saturating.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

#include <exception>
#include <utility>

namespace vf::ProjectActions {

namespace {

using Completion = std::function<void(std::vector<URL>)>;

QString text(const char* source, const char* comment = nullptr)
{
    return QCoreApplication::translate("ProjectActions", source, comment);
}

// An artifact with three folders and no measured size reads "• __pycache__ (3 folders)"; a single
// folder gets no count.
QString artifactLine(const ProjectArtifact& artifact)
{
    QString line = QStringLiteral("• ") + QString::fromStdString(artifact.name);
    if (artifact.urls.size() >= 2)
        line += QStringLiteral(" (") + text("%1 folders", "plural").arg(qint64(artifact.urls.size())) + u')';
    if (artifact.bytes)
        line += QStringLiteral(" — ") + Format::bytes(*artifact.bytes);
    return line;
}

// One unmeasured artifact turns the total into a lower bound. If nothing was measured above zero
// the result is empty, and cleanAlert then leaves the sentence out.
QString sizeSentence(std::int64_t total, bool unmeasured)
{
    if (unmeasured)
        return total >= 1 ? text("Frees at least %1.", "Placeholder: a size, e.g. 1.2 GB").arg(Format::bytes(total))
                          : QString();
    return text("Frees %1.", "Placeholder: a size, e.g. 1.2 GB").arg(Format::bytes(total));
}

// The error as the user reads it, shown on the window without a question.
Alert failureAlert(const std::exception_ptr& error)
{
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const Error& failed) {
        message = failed.message();
    } catch (const std::exception& failed) {
        message = QString::fromUtf8(failed.what());
    } catch (...) {
    }
    return Alert {message, QString(), {}};
}

// The alert window only points at its widget, so holding it keeps no closed window alive; a
// closed one is not visible.
bool isShown(const std::shared_ptr<AlertWindow>& window)
{
    return window && window->isVisible();
}

// The parameters are values because the coroutine goes on after its caller has returned; `files`
// is a plain pointer and must outlive the move.
QCoro::Task<void> moveToTrash(std::vector<URL> urls, std::shared_ptr<AlertWindow> window, FileCommands* files,
                              QPointer<UndoManager> undo, Completion completion)
{
    std::exception_ptr failure;
    // The error is kept and dealt with after the handlers, and the completion runs outside the
    // try, so an exception from the completion is not mistaken for a failed move.
    try {
        co_await files->trash(urls, undo.data());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        completion(std::move(urls));
        co_return;
    }
    if (isShown(window))
        window->showSheet(failureAlert(failure), [](int) {});
    completion({});
}

} // namespace

Alert cleanAlert(const std::vector<ProjectArtifact>& artifacts)
{
    std::int64_t total = 0;
    std::int64_t folders = 0;
    bool hasEnvironment = false;
    bool unmeasured = false;
    QStringList lines;
    for (const ProjectArtifact& artifact : artifacts) {
        if (artifact.bytes)
            total = saturatingAdd(total, *artifact.bytes);
        else
            unmeasured = true;
        folders += qint64(artifact.urls.size());
        hasEnvironment = hasEnvironment || artifact.role == ProjectArtifact::Role::environment;
        lines.push_back(artifactLine(artifact));
    }

    // Folders are counted, not artifacts: one artifact with three folders gets the plural question
    // with 3, and its name shows up just in the list.
    const QString message = folders == 1 && !artifacts.empty()
        ? text("Move “%1” to the Trash?").arg(QString::fromStdString(artifacts.front().name))
        : text("Move %1 build folders to the Trash?", "plural").arg(folders);
    QStringList sentences;
    if (const QString size = sizeSentence(total, unmeasured); !size.isEmpty())
        sentences.push_back(size);
    sentences.push_back(hasEnvironment
                            ? text("They’re rebuilt by the next install or build; virtual environments need to be recreated.")
                            : text("They’re rebuilt by the next install or build."));
    sentences.push_back(text("You can undo this with Ctrl+Z."));

    Alert alert;
    alert.message = message;
    alert.informativeText = lines.join(u'\n') + QStringLiteral("\n\n") + sentences.join(u' ');
    alert.buttons = {text("Move to Trash"), text("Cancel")};
    // Both are positions in `buttons`, and confirmClean tests for 0: a new order has to change all
    // three places.
    alert.destructiveButton = 0;
    alert.cancelButton = 1;
    return alert;
}

void confirmClean(std::vector<ProjectArtifact> artifacts, const std::shared_ptr<AlertWindow>& window,
                  FileCommands& files, UndoManager* undo, std::function<void(std::vector<URL>)> completion)
{
    assertMainThread();
    if (artifacts.empty() || !window) {
        completion({});
        return;
    }
    // Built before the callback below takes the artifacts by move.
    Alert alert = cleanAlert(artifacts);
    QPointer<UndoManager> undoManager(undo);
    // Saying yes moves the completion out of the callback, so it is good for one answer; hence
    // `mutable`.
    auto answered = [artifacts = std::move(artifacts), window, files = &files, undoManager,
                     completion = std::move(completion)](int button) mutable {
        // The window may have closed while the question was open, so consent counts only if it is
        // still visible.
        if (button != 0 || !isShown(window)) {
            completion({});
            return;
        }
        std::vector<URL> urls;
        for (const ProjectArtifact& artifact : artifacts)
            urls.insert(urls.end(), artifact.urls.begin(), artifact.urls.end());
        spawn(moveToTrash(std::move(urls), window, files, undoManager, std::move(completion)),
              "ProjectActions.confirmClean");
    };
    window->showSheet(std::move(alert), std::move(answered));
}

} // namespace vf::ProjectActions
