/*
 * Judges a typed file name and turns the verdict into a commit, a refusal sheet or a question
 * about the extension. confirm() drives the flow: it compares the URL's last path component with
 * the typed name through decision(), builds the sheet with alert(), and maps the pressed button
 * back to a name with confirmedName(). Names stay byte strings and become QString only for
 * comparison and display. Nothing is kept between calls; the sheet's closure carries what the
 * answer needs.
 */
#include "Browser/BrowserRename.h"

#include "Model/FileEntry.h"
#include "Platform/AlertWindow.h"
#include "Platform/URL.h"

#include <QCoreApplication>

namespace vf {

namespace {

QString text(const std::string& bytes)
{
    return displayString(bytes);
}

} // namespace

std::string BrowserRename::extension(const std::string& name)
{
    // An empty name would otherwise be looked up as the path "/", the root.
    if (name.empty())
        return {};
    return URL::fileURL("/" + name).pathExtension();
}

BrowserRename::Decision BrowserRename::decision(const std::string& oldName, const std::string& newName, bool isFolder)
{
    // The order of the tests counts: a name is refused before its extension is looked at, so
    // "a/b.md" gives ContainsSlash and no slash reaches extension() from here.
    if (newName.empty() || newName == oldName)
        return Unchanged{};
    if (newName.find('/') != std::string::npos)
        return ContainsSlash{};
    // Only a name that newly gains the dot is refused: "profile" to ".profile" stops here,
    // ".profile" to ".login" goes on.
    if (newName.starts_with('.') && !oldName.starts_with('.'))
        return BeginsWithDot{};
    std::string from = extension(oldName);
    std::string to = extension(newName);
    // Case is ignored, so "a.JPG" to "a.jpg" is accepted, while "a.jpg" to "a.jpeg" asks. In a
    // folder's name the part after a dot carries no such meaning and may change freely.
    if (!isFolder && text(from).toLower() != text(to).toLower())
        return ChangesExtension{std::move(from), std::move(to)};
    return Accepted{};
}

std::optional<std::string> BrowserRename::confirmedName(int response, const std::string& proposed,
                                                        const std::string& oldExtension)
{
    // The second button uses the new extension, so the typed name stands as it is.
    if (response == secondButton)
        return proposed;
    if (response != firstButton)
        return std::nullopt;
    // The first button keeps the old extension. "notes.md" typed over "notes.txt" loses "md" and
    // its dot (8 - 2 - 1 = 5 bytes, "notes") and gets ".txt" back.
    std::string base = proposed;
    // A final dot counts as no extension, so it has to go separately: "notes." becomes "notes.txt"
    // and not "notes..txt".
    if (base.ends_with('.')) {
        base.pop_back();
    } else {
        const std::string typed = extension(proposed);
        if (!typed.empty())
            base.resize(base.size() - typed.size() - 1);
    }
    // When the item had no extension, the added one is simply cut off: "notes.md" goes back to
    // "notes".
    if (!oldExtension.empty())
        base += '.' + oldExtension;
    return base;
}

std::optional<Alert> BrowserRename::alert(const Decision& decision, const std::string& name)
{
    if (std::holds_alternative<ContainsSlash>(decision)) {
        return Alert{QCoreApplication::translate("BrowserRename", "The name “%1” can’t be used.").arg(text(name)),
                     QCoreApplication::translate("BrowserRename", "Names can’t contain “/”. Try a different name."),
                     {}};
    }
    if (std::holds_alternative<BeginsWithDot>(decision)) {
        return Alert{QCoreApplication::translate("BrowserRename", "You can’t use a name that begins with a dot “.”."),
                     QCoreApplication::translate("BrowserRename",
                                                 "These names are reserved for the system, and the item would be "
                                                 "hidden. Please choose another name."),
                     {}};
    }
    const auto* change = std::get_if<ChangesExtension>(&decision);
    // Unchanged and Accepted end here, as they need no alert.
    if (!change)
        return std::nullopt;
    const QString from = text(change->from);
    const QString to = text(change->to);
    Alert alert;
    if (!from.isEmpty() && !to.isEmpty())
        alert.message = QCoreApplication::translate(
                            "BrowserRename", "Are you sure you want to change the extension from “.%1” to “.%2”?")
                            .arg(from, to);
    else if (!from.isEmpty())
        alert.message =
            QCoreApplication::translate("BrowserRename", "Are you sure you want to remove the extension “.%1”?").arg(from);
    else
        alert.message = QCoreApplication::translate(
                            "BrowserRename", "Are you sure you want to add the extension “.%1” to the end of the name?")
                            .arg(to);
    alert.informativeText =
        QCoreApplication::translate("BrowserRename", "If you make this change, your document may open in a different app.");
    // The button order is part of the contract with confirmedName(): the first one added keeps the
    // old state (firstButton, 0), the second takes the typed extension (secondButton, 1). Swapping
    // them would reverse the user's answer.
    alert.buttons << (from.isEmpty()
                          ? QCoreApplication::translate("BrowserRename", "Don’t Add",
                                                        "Alert button: don’t add the file extension")
                          : QCoreApplication::translate("BrowserRename", "Keep .%1",
                                                        "Alert button: keep the file extension (“Keep .txt”)")
                                .arg(from));
    alert.buttons << (to.isEmpty()
                          ? QCoreApplication::translate("BrowserRename", "Remove",
                                                        "Alert button: remove the file extension")
                          : QCoreApplication::translate("BrowserRename", "Use .%1",
                                                        "Alert button: use the new file extension (“Use .md”)")
                                .arg(to));
    // Keeping the extension changes least.
    alert.cancelButton = firstButton;
    return alert;
}

void BrowserRename::confirm(const URL& url, const std::string& name, const std::shared_ptr<AlertWindow>& window,
                            Commit commit)
{
    bool isFolder = false;
    // A package counts as a file although it is a directory, so a change of its extension is asked
    // about. An entry that can't be read leaves isFolder false and is treated the same way.
    if (const auto entry = FileEntry::fromURL(url))
        isFolder = entry->isDirectory() && !entry->isPackage();
    const std::string oldName = url.lastPathComponent();
    const Decision verdict = decision(oldName, name, isFolder);
    if (std::holds_alternative<Unchanged>(verdict))
        return;
    if (std::holds_alternative<Accepted>(verdict)) {
        commit(name);
        return;
    }
    if (!window)
        return;
    // The optional always holds an alert here, because Unchanged and Accepted have returned above
    // and the other verdicts each produce one.
    Alert shown = *alert(verdict, name);
    const auto* change = std::get_if<ChangesExtension>(&verdict);
    if (!change) {
        // A refusal offers no choice that could lead to a rename, so the answer is ignored and
        // commit is not called.
        window->showSheet(std::move(shown), [](int) {});
        return;
    }
    std::weak_ptr<AlertWindow> weakWindow = window;
    // The answer comes after this call may have returned, so the closure owns all it uses. The old
    // extension is copied because change points into the local verdict. The window is held weakly,
    // so the sheet's closure doesn't keep it alive, and an answer after its end commits nothing.
    window->showSheet(std::move(shown), [weakWindow, name, old = change->from, commit = std::move(commit)](int response) {
        if (weakWindow.expired())
            return;
        if (const auto confirmed = confirmedName(response, name, old))
            commit(*confirmed);
    });
}

} // namespace vf
