/*
 * Reads a folder of JSON theme files into a list of ColorTheme sorted by their order value.
 * loadFolder() finds and reads the files, load() decodes and checks them, and one bad file fails
 * the whole set with an exception. bundled() keeps the outcome in one shared Catalogue and turns a
 * failure into a warning and an empty list, whereas loadBundled() loads afresh and lets the
 * exception through. One mutex guards the folder and the kept list, and setFolder() drops the list
 * so that the next bundled() reads the new folder.
 */
#include "Theme/ThemeCatalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <optional>

Q_LOGGING_CATEGORY(lcTheme, "vellfiles.theme")

namespace vf::ThemeCatalog {

namespace {

constexpr qsizetype maximumFiles = 128;
constexpr qsizetype maximumFileSize = 16384;

struct Catalogue {
    std::mutex lock;
    QString folder = QStringLiteral(":/Themes");
    // No value means not loaded yet. An empty list means loading failed, which is not tried again
    // until setFolder() resets it.
    std::optional<QList<ColorTheme>> themes;
};

Catalogue& catalogue()
{
    static Catalogue instance;
    return instance;
}

ThemeDefinition decode(const File& file)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.data, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(error.errorString());
    if (!document.isObject())
        throw DecodingError(QCoreApplication::translate("ThemeCatalog", "A theme file holds one JSON object"));
    return ThemeDefinition::fromJson(document.object());
}

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DecodingError(file.errorString());
    QByteArray data = file.readAll();
    // readAll() can return part of a file when reading fails, so the error is checked before the
    // data is used.
    if (file.error() != QFileDevice::NoError)
        throw DecodingError(file.errorString());
    return data;
}

QString printed(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

QList<ColorTheme> load(const QList<File>& files)
{
    if (files.size() > maximumFiles)
        throw Invalid(QStringLiteral("Too many theme files"));
    QList<ThemeDefinition> definitions;
    QSet<QString> ids, names;
    QSet<qint64> orders;
    for (const File& file : files) {
        if (file.data.size() > maximumFileSize)
            throw Invalid(QStringLiteral("Theme file is larger than 16 KiB: ") + file.name);
        ThemeDefinition definition = decode(file);
        // The id fixes the file name: the id "blue" must come from blue.json.
        if (file.name != definition.id + QStringLiteral(".json") || ids.contains(definition.id)
            || names.contains(definition.name) || orders.contains(definition.order))
            throw Invalid(QStringLiteral("Theme filename, ID, name and order must be unique: ") + file.name);
        ids.insert(definition.id);
        names.insert(definition.name);
        orders.insert(definition.order);
        definitions.append(std::move(definition));
    }
    // Orders are unique by now, so the result does not depend on the sequence of the files.
    std::stable_sort(definitions.begin(), definitions.end(),
                     [](const ThemeDefinition& a, const ThemeDefinition& b) { return a.order < b.order; });
    QList<ColorTheme> themes;
    for (ThemeDefinition& definition : definitions)
        themes.append(ColorTheme(std::move(definition)));
    return themes;
}

namespace {

QList<ColorTheme> loadFolder(const QString& path)
{
    const QDir dir(path);
    if (!dir.exists())
        throw Invalid(QStringLiteral("Missing bundled theme folder"));
    QList<File> files;
    // Hidden entries, system entries and folders are listed too, so one with the suffix json
    // counts and must be readable instead of being skipped.
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        if (entry.suffix() == QLatin1String("json"))
            files.append({entry.fileName(), {}});
    if (files.isEmpty() || files.size() > maximumFiles)
        throw Invalid(QStringLiteral("Expected 1–128 theme files"));
    for (File& file : files)
        file.data = readWhole(dir.filePath(file.name));
    return load(files);
}

} // namespace

QList<ColorTheme> loadBundled()
{
    return loadFolder(folder());
}

QList<ColorTheme> bundled()
{
    Catalogue& state = catalogue();
    const std::lock_guard guard(state.lock);
    if (!state.themes) {
        try {
            // loadFolder() is called directly because loadBundled() goes through folder(), which
            // would lock this mutex a second time, and std::mutex is not recursive.
            state.themes = loadFolder(state.folder);
        } catch (const std::exception& error) {
            state.themes = QList<ColorTheme>();
            qCWarning(lcTheme).noquote() << QStringLiteral("VellFiles could not load its color themes: ") + printed(error);
        }
    }
    // The returned copy is made while the lock is still held, so setFolder() cannot reset the list
    // during it.
    return *state.themes;
}

QString folder()
{
    Catalogue& state = catalogue();
    const std::lock_guard guard(state.lock);
    return state.folder;
}

void setFolder(const QString& folder)
{
    Catalogue& state = catalogue();
    const std::lock_guard guard(state.lock);
    state.folder = folder;
    state.themes.reset();
}

} // namespace vf::ThemeCatalog
