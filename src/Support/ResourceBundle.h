#pragma once

#include "Platform/Error.h"

#include <QString>

namespace vf::ResourceBundle {

// The program's resources (themes, preview scripts) are compiled in with Qt's resource system;
// a bundle is a folder of it, ":/<name>".
class Missing final : public Error {
public:
    explicit Missing(QString name) : name(std::move(name)) {}
    QString name;   // as asked for
    QString message() const override;
};

// The folder of the named bundle; throws Missing when no compiled-in folder has that name.
QString named(const QString& name);

} // namespace vf::ResourceBundle
