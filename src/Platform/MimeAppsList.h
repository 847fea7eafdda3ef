#pragma once

#include "Platform/MimeApplications.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>

// The user's own "mimeapps.list" edited in place: only the line of one content type in
// [Default Applications] changes, every other line (comments, other groups, odd spacing) stays
// byte for byte. Blocking: own threads.
namespace vf::MimeAppsList {

// The user's list: $XDG_CONFIG_HOME/mimeapps.list.
std::string path(const MimeApplications::Environment& environment = MimeApplications::Environment::current());

// `text` with the default of `type` set to `id`: the group's first line for the type replaced
// (later ones for it dropped, as they would win), else a line added at the group's end, else the
// group added at the end.
QByteArray withDefault(const QByteArray& text, const QString& type, const QString& id);

// Sets the default in the user's list. A link is written through to its target, whose mode stays;
// the new text replaces the old at once (written beside it, then renamed). Throws vf::PosixError.
void setDefault(const QString& type, const QString& id,
                const MimeApplications::Environment& environment = MimeApplications::Environment::current());

// `text` with `id` first among the type's defaults, the others kept after it ("ours;theirs;").
QByteArray withFirst(const QByteArray& text, const QString& type, const QString& id);
// `text` without `id` among the type's defaults; the line goes when no other is left.
QByteArray without(const QByteArray& text, const QString& type, const QString& id);

// The same in the user's list, written as setDefault writes it (nothing when unchanged).
void putFirst(const QString& type, const QString& id,
              const MimeApplications::Environment& environment = MimeApplications::Environment::current());
void remove(const QString& type, const QString& id,
            const MimeApplications::Environment& environment = MimeApplications::Environment::current());
void rewrite(const MimeApplications::Environment& environment,
             const std::function<QByteArray(const QByteArray&)>& change);

} // namespace vf::MimeAppsList
