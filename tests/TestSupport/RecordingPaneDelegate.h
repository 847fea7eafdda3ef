/*
 * Takes the calls a view mode makes to its pane and keeps them for a test to inspect. Callbacks
 * append their arguments to public lists or raise a counter, in call order, and those that must
 * answer do so from fields the test sets or with a fixed value. Nothing here empties the lists, so
 * they grow over the object's life.
 */
#pragma once

#include "GridView/FileCollectionViewDelegate.h"

#include <QObject>

#include <string>
#include <utility>
#include <vector>

namespace vf::test {

// Stands for the pane behind a view mode: records what the mode reports and takes the keys it is told to.
class RecordingPaneDelegate final : public QObject, public FileCollectionViewDelegate {
public:
    std::vector<std::vector<URL>> selections;
    int reports = 0;
    // Whether each report's selection is read and kept in `selections`.
    bool readsSelections = true;
    std::vector<std::vector<FileEntry>> opened;
    std::vector<FileViewKey> keys;
    std::vector<URL> renameClicks;
    std::vector<std::pair<URL, std::string>> renames;
    bool takesKeys = false;
    std::optional<URL> targetDirectory;
    std::vector<std::pair<std::vector<URL>, std::optional<URL>>> drops;
    std::vector<URL> sprung;
    int menus = 0;

    void fileViewSelectionDidChange(FileCollectionController& controller) override
    {
        // Counted even when the selection is not read, so a test can see how often the mode
        // reports without calling selectedURLs().
        ++reports;
        if (readsSelections)
            selections.push_back(controller.selectedURLs());
    }
    void openEntries(std::vector<FileEntry> entries) override { opened.push_back(std::move(entries)); }
    bool handleFileViewKey(const FileViewKey& key) override
    {
        // Recorded whether or not it is then reported as taken.
        keys.push_back(key);
        return takesKeys;
    }
    QMenu* fileViewContextMenu() override
    {
        ++menus;
        return nullptr;
    }
    void fileViewRenameClicked(const URL& url) override { renameClicks.push_back(url); }
    void fileViewRename(const URL& url, const std::string& name) override { renames.emplace_back(url, name); }
    std::optional<URL> fileViewTargetDirectory() const override { return targetDirectory; }
    bool fileViewDrop(const std::vector<URL>& urls, const std::optional<URL>& onto, const FileDrop::DragInfo&) override
    {
        // Every drop is accepted but only noted: no file is touched.
        drops.emplace_back(urls, onto);
        return true;
    }
    void fileViewSpringLoadTo(const URL& folder, int) override { sprung.push_back(folder); }
};

} // namespace vf::test
