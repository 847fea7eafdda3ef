/*
 * Turns a bundle name into its resource folder after checking both the name and the folder.
 */
#include "Support/ResourceBundle.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace vf::ResourceBundle {

QString Missing::message() const
{
    return QCoreApplication::translate("ResourceBundle", "The resources “%1” are missing.").arg(name);
}

QString named(const QString& name)
{
    // An empty name would match the resource root, and a slash or ".." could reach another level.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".."))
        throw Missing(name);
    const QString folder = QStringLiteral(":/") + name;
    if (!QFileInfo(folder).isDir())
        throw Missing(name);
    return folder;
}

} // namespace vf::ResourceBundle
