#pragma once

#include "Desktop/OpenWithApp.h"
#include "Inspector/InfoEditorParts.h"
#include "Platform/URL.h"

#include <QComboBox>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QWidget;

namespace vf {

// The Open With pop-up; tells its owner before its list opens, so the full list can be read then.
class InfoEditorAppMenu final : public InfoEditorChoice {
    Q_OBJECT
public:
    using InfoEditorChoice::InfoEditorChoice;
    std::function<void()> aboutToShow;
    void showPopup() override;
};

// The Open With card of the inspector's editor: the app that opens the file first, the full list
// read when the menu opens; a choice is stored for this file only, "Change All…" makes it the
// default of every document of its kind in the user's mimeapps.list. Main thread.
class InfoEditorOpenWith final : public QObject {
    Q_OBJECT
public:
    static constexpr int appListLimit = 40;

    explicit InfoEditorOpenWith(InfoEditorHost& host, QObject* parent = nullptr);
    ~InfoEditorOpenWith() override;

    QWidget* content() const noexcept { return m_content; }

    // Another item: nothing listed, no message.
    void clear();
    // The app that opens the shown item now, its kind name and content type.
    void show(const std::optional<OpenWithApp>& current, const std::optional<QString>& typeName,
              const QString& contentType, const InfoEditorPinning& item);
    bool isEmpty() const noexcept { return m_apps.empty(); }
    void forget();
    void setEnabled(bool enabled);

    // What is shown, for tests.
    QComboBox* menu() const noexcept { return m_menu; }
    QPushButton* changeAll() const noexcept { return m_changeAll; }
    QLabel* note() const noexcept { return m_note; }
    QLabel* message() const noexcept { return m_message; }
    const std::vector<OpenWithApp>& apps() const noexcept { return m_apps; }
    bool isComplete() const noexcept { return m_complete; }
    bool isChanging() const noexcept { return m_changes > 0; }

private:
    void fill();
    void menuNeedsUpdate();
    void listed(std::vector<OpenWithApp> apps);
    void selectCurrent();
    void chosen(int index);
    void changeAllClicked();
    void finish(const std::optional<QString>& error);
    static QCoro::Task<void> readList(QPointer<InfoEditorOpenWith> self, std::uint64_t generation, URL url);
    static QCoro::Task<void> storeForFile(QPointer<InfoEditorOpenWith> self, URL url, URL app, InfoEditorPinning item);
    static QCoro::Task<void> storeForKind(QPointer<InfoEditorOpenWith> self, URL url, URL app, QString type);

    InfoEditorHost& m_host;
    QWidget* m_content;
    InfoEditorAppMenu* m_menu;
    QPushButton* m_changeAll;
    QLabel* m_note;
    QLabel* m_message;
    std::vector<OpenWithApp> m_apps;
    std::optional<URL> m_currentApp;
    std::optional<QString> m_typeName;
    QString m_contentType;
    std::optional<InfoEditorPinning> m_item;
    std::uint64_t m_generation = 0;
    bool m_reading = false;
    bool m_complete = false;
    bool m_enabled = false;
    int m_changes = 0;
};

} // namespace vf
