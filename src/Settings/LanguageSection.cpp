#include "Settings/LanguageSection.h"

#include "Prefs/Prefs.h"
#include "Settings/SettingsForm.h"

#include <QCollator>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <QVBoxLayout>

#include <unicode/uloc.h>

#include <algorithm>
#include <array>

namespace vf {

namespace {

const QString ownName = QStringLiteral("vellfiles_");
const QString sourceLanguage = QStringLiteral("en");

// ICU spells locales with "_" where a file name may use "-".
QByteArray icuLocale(const QString& code)
{
    QString id = code;
    id.replace(QLatin1Char('-'), QLatin1Char('_'));
    return id.toLatin1();
}

// The code's display name in another locale; empty when ICU has none.
QString displayName(const QString& code, const QByteArray& inLocale)
{
    std::array<UChar, 256> buffer {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uloc_getDisplayName(icuLocale(code).constData(), inLocale.constData(), buffer.data(), buffer.size(), &status);
    if (U_FAILURE(status) || length <= 0 || length > static_cast<int32_t>(buffer.size()))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data()), length);
}

// A code as a file name may carry it: letters, digits, "_", "-" and "@" only.
bool plausibleCode(const QString& code)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z]{2,3}([_@-][A-Za-z0-9]+)*$"));
    return pattern.match(code).hasMatch();
}

// The first of the system's languages that the folder has a translation for, before any English
// one; empty for English texts.
QString systemLanguage(const QString& folder)
{
    for (QString ui : QLocale::system().uiLanguages()) {
        ui.replace(QLatin1Char('-'), QLatin1Char('_'));
        for (const QString& candidate : {ui, ui.section(QLatin1Char('_'), 0, 0)}) {
            // Our texts are English: a later language must not win over an English one.
            if (candidate == sourceLanguage)
                return {};
            if (QFileInfo::exists(folder + QLatin1Char('/') + ownName + candidate + QStringLiteral(".qm")))
                return candidate;
        }
    }
    return {};
}

} // namespace

LanguageSection::LanguageSection(Prefs& preferences, QStringList languages, std::function<void()> relaunch,
                                 QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_languages(std::move(languages)), m_relaunch(std::move(relaunch)),
      m_chosen(preferences.language())
{
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* section = SettingsForm::section(tr("Language"), *rows, this);
    m_picker = new QComboBox(this);
    m_picker->addItem(tr("System Default"), QString());
    // Each name in its own language, whatever the program's language is.
    for (const QString& code : m_languages)
        m_picker->addItem(name(code), code);
    // A code stored by another tool matches no entry: none shows as chosen.
    m_picker->setCurrentIndex(m_picker->findData(m_chosen));
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { choose(m_picker->itemData(index).toString()); });
    section->addWidget(SettingsForm::labelledRow(tr("Language"), m_picker, this));
}

QString LanguageSection::translationsFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/vellfiles/translations"));
}

QStringList LanguageSection::availableLanguages(const QString& folder)
{
    QStringList codes;
    if (!folder.isEmpty()) {
        const QStringList files = QDir(folder).entryList({ownName + QStringLiteral("*.qm")}, QDir::Files | QDir::Readable);
        for (const QString& file : files) {
            const QString code = file.mid(ownName.size()).chopped(3);
            if (plausibleCode(code) && code != sourceLanguage && !codes.contains(code))
                codes << code;
        }
    }
    QCollator collator(QLocale().collation());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::ranges::sort(codes, [&collator](const QString& a, const QString& b) { return collator.compare(name(a), name(b)) < 0; });
    codes.prepend(sourceLanguage);
    return codes;
}

QString LanguageSection::name(const QString& code)
{
    QString native = displayName(code, icuLocale(code));
    if (native.isEmpty())
        native = code;
    QString local = displayName(code, icuLocale(QLocale().name()));
    if (local.isEmpty())
        local = code;
    if (native.compare(local, Qt::CaseInsensitive) == 0)
        return native;
    return native + QStringLiteral(" (") + local + QLatin1Char(')');
}

std::vector<std::unique_ptr<QTranslator>> LanguageSection::useLanguage(const QString& code, const QString& folder)
{
    std::vector<std::unique_ptr<QTranslator>> installed;
    const QString found = code.isEmpty() ? systemLanguage(folder) : code;
    // English is the texts' own language: only its locale to take.
    if (found == sourceLanguage) {
        QLocale::setDefault(QLocale(code));
        return installed;
    }
    if (found.isEmpty())
        return installed;
    auto own = std::make_unique<QTranslator>();
    // A stored code that is not shipped (another tool wrote it) changes nothing: English texts
    // in the system's locale.
    if (!own->load(ownName + found, folder) || !QCoreApplication::installTranslator(own.get()))
        return installed;
    installed.push_back(std::move(own));
    if (!code.isEmpty())
        QLocale::setDefault(QLocale(code));
    // Qt's own texts (standard buttons) only where ours are translated too, so a window never
    // mixes two languages.
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(QStringLiteral("qtbase_") + found, QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(qt.get()))
        installed.push_back(std::move(qt));
    return installed;
}

void LanguageSection::choose(const QString& code)
{
    if (code == m_chosen)
        return;
    m_chosen = code;
    // Stored before the question: "Later" keeps it for the next start.
    m_preferences.setLanguage(code);
    askToRestart();
}

void LanguageSection::askToRestart()
{
    auto* alert = new QMessageBox(window());
    m_alert = alert;
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setObjectName(QStringLiteral("VellFiles.RestartAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setText(tr("Restart VellFiles to switch languages?"));
    alert->setInformativeText(tr("The new language is used when VellFiles starts again."));
    QPushButton* restart = alert->addButton(tr("Restart Now"), QMessageBox::AcceptRole);
    QPushButton* later = alert->addButton(tr("Later", "Alert button: restart VellFiles later"), QMessageBox::RejectRole);
    alert->setDefaultButton(restart);
    alert->setEscapeButton(later);
    alert->setWindowModality(Qt::ApplicationModal);
    connect(alert, &QMessageBox::buttonClicked, this, [this, restart](QAbstractButton* clicked) {
        if (clicked == restart && m_relaunch)
            m_relaunch();
    });
    // Shown, not run: a nested event loop would resume waiting tasks inside this call.
    alert->show();
}

} // namespace vf
