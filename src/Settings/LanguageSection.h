#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QTranslator;

namespace vf {

class Prefs;

// The language of the program's texts: the system's, or one of the translations the program
// ships. A choice is stored at once and applies at the next start; the section then offers to
// restart. Main thread only.
class LanguageSection final : public QWidget {
    Q_OBJECT
public:
    // `languages` as availableLanguages() gives them; `relaunch` quits the program and starts it
    // again.
    LanguageSection(Prefs& preferences, QStringList languages, std::function<void()> relaunch,
                    QWidget* parent = nullptr);

    // The folder of the shipped translations, "vellfiles_<code>.qm": the program's data folder
    // beside its own ("<prefix>/bin" → "<prefix>/share/vellfiles/translations"); the build tree
    // has the same layout.
    static QString translationsFolder();
    // "en" first (the texts' own language), then the code of each translation in the folder,
    // ordered by name in the user's locale, ignoring case.
    static QStringList availableLanguages(const QString& folder);
    // The code's name in its own language, then in the user's when the two differ:
    // "Deutsch (German)"; the code itself where the names are unknown.
    static QString name(const QString& code);
    // What a start does before it makes any window: the translations of the chosen code (the
    // system's languages for none) from the folder and Qt's own, and the chosen code's locale as
    // the default when it is English or shipped. The translators stay installed while the
    // returned objects live.
    static std::vector<std::unique_ptr<QTranslator>> useLanguage(const QString& code, const QString& folder);

    const QStringList& languages() const noexcept { return m_languages; }
    // The code shown as chosen; empty for the system's default.
    const QString& chosen() const noexcept { return m_chosen; }
    QComboBox* picker() const noexcept { return m_picker; }
    // The restart question while it shows.
    QMessageBox* restartAlert() const noexcept { return m_alert; }

private:
    void choose(const QString& code);
    void askToRestart();

    Prefs& m_preferences;
    QStringList m_languages;
    std::function<void()> m_relaunch;
    QString m_chosen;
    QComboBox* m_picker = nullptr;
    QPointer<QMessageBox> m_alert;
};

} // namespace vf
