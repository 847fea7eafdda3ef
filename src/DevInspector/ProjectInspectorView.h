#pragma once

#include "Dev/ProjectInfo.h"
#include "Platform/AlertWindow.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vf {

class ArtifactRow;
class CardStack;
class Clipboard;
class ElidedLabel;
class FileCommands;
class GitStatusStore;
class InspectorCard;
class Prefs;
class ScriptRow;
class UndoManager;

// The project card of the inspector: what the folder is as a software project, as a column of
// collapsible cards (its kinds, its git line, its build folders with their clean-up, its
// scripts). Sizes and git changes refresh the cards in place; anything else rebuilds them.
// Main thread.
class ProjectInspectorView final : public QWidget {
    Q_OBJECT
public:
    struct Services {
        Prefs* preferences = nullptr;
        FileCommands* files = nullptr;
        GitStatusStore* git = nullptr;
        Clipboard* clipboard = nullptr;
        std::function<UndoManager*()> undoManager;
        // The window the clean-up asks on; none while the card is not in one.
        std::function<std::shared_ptr<AlertWindow>(QWidget* view)> alertWindow;
    };

    explicit ProjectInspectorView(Services services, QWidget* parent = nullptr);
    ~ProjectInspectorView() override;

    void configure(const std::optional<ProjectInfo>& info);
    const std::optional<ProjectInfo>& info() const noexcept { return m_info; }

    // When set, the clean-up hands the ticked folders here instead of asking and trashing.
    std::function<void(const std::vector<ProjectArtifact>&)> onClean;
    // After build folders went to the Trash, with the folders moved.
    std::function<void(const std::vector<URL>&)> onDidClean;
    // When set, runs scripts instead of the user's terminal.
    std::function<void(const ProjectScript&)> onRunScript;

    // The cards in their order, and one by id ("project", "git", "artifacts", "scripts").
    std::vector<InspectorCard*> cards() const;
    std::vector<QString> cardIDs() const;
    InspectorCard* card(const QString& id) const;

    // Build folders.
    const std::set<std::string>& deselected() const noexcept { return m_deselected; }
    const std::set<std::string>& explicitlySelected() const noexcept { return m_explicitlySelected; }
    bool isTicked(const ProjectArtifact& artifact) const;
    std::vector<ProjectArtifact> selectedArtifacts() const;
    ArtifactRow* artifactRow(const std::string& id) const;
    ElidedLabel* artifactsTotalLabel() const noexcept { return m_artifactsTotalLabel; }
    QPushButton* cleanButton() const noexcept { return m_cleanButton; }
    void toggle(const ProjectArtifact& artifact, bool selected);
    void updateArtifacts();
    void cleanClicked();

    // Scripts.
    bool showsAllScripts() const noexcept { return m_showsAllScripts; }
    std::vector<ScriptRow*> scriptRows() const;
    std::vector<QString> scriptHeadings() const;
    QPushButton* showMoreButton() const noexcept { return m_showMoreButton; }
    void showMoreScripts();
    void run(const ProjectScript& script);
    static constexpr int scriptLimit = 6;

    // Git: the content of the Git card, refilled in place while the upstream stays.
    CardStack* gitContent() const noexcept { return m_gitContent; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    InspectorCard* addCard(const QString& id, const QString& title, const QString& symbol, CardStack* content,
                           QWidget* accessory);
    void buildProject(const std::vector<ProjectKindInfo>& kinds);
    void buildGit(const ProjectGitSummary& git);
    void fillGit(const ProjectGitSummary& git, CardStack& content);
    void buildArtifacts(const std::vector<ProjectArtifact>& artifacts);
    void buildScripts(const std::vector<ProjectScript>& scripts);

    Services m_services;
    std::optional<ProjectInfo> m_info;
    QVBoxLayout* m_stack;
    std::vector<std::pair<QString, InspectorCard*>> m_cards;
    std::set<std::string> m_deselected;
    std::set<std::string> m_explicitlySelected;
    bool m_showsAllScripts = false;
    std::map<std::string, ArtifactRow*> m_artifactRows;
    ElidedLabel* m_artifactsTotalLabel = nullptr;
    QPushButton* m_cleanButton = nullptr;
    CardStack* m_gitContent = nullptr;
    std::optional<QString> m_gitUpstream;
    std::vector<ScriptRow*> m_scriptRows;
    std::vector<QString> m_scriptHeadings;
    QPushButton* m_showMoreButton = nullptr;
};

} // namespace vf
