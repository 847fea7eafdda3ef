#pragma once

#include "Platform/Error.h"
#include "Theme/ColorTheme.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vf::ThemeCatalog {

// A theme file or catalogue that breaks the format's rules.
class Invalid final : public Error {
public:
    explicit Invalid(QString description) : description(std::move(description)) {}
    QString description;
    QString message() const override { return description; }
};

// A theme file that could not be read, that the JSON reader refused, or with a value of the
// wrong JSON type; the reader's or the file system's own text.
class DecodingError final : public Error {
public:
    explicit DecodingError(QString description) : description(std::move(description)) {}
    QString description;
    QString message() const override { return description; }
};

struct File {
    QString name;  // with its extension
    QByteArray data;
};

// The themes of the given files, sorted by their order; all or nothing.
QList<ColorTheme> load(const QList<File>& files);
// The themes of the bundled folder (folder()).
QList<ColorTheme> loadBundled();
// The process's catalogue, loaded on first use; empty, after one log line, when it failed.
QList<ColorTheme> bundled();

// The folder the catalogue reads: the program's resource folder ":/Themes" unless a test pointed
// it elsewhere. Pointing it elsewhere forgets the loaded catalogue and every theme found in it.
QString folder();
void setFolder(const QString& folder);

} // namespace vf::ThemeCatalog
