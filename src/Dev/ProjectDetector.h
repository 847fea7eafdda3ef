#pragma once

#include "Dev/ProjectInfo.h"
#include "Platform/URL.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vf::ProjectDetector {

// What a folder is as a project, from its own entry names, the manifests it holds and a few
// bounded looks around it. Never runs a tool and never measures. No git digest.
QCoro::Task<ProjectInfo> detect(URL folder);
// The same, blocking on the file system: run it on an own thread.
ProjectInfo detectSync(const URL& folder);
// lstat says directory: a link never is one, whatever it points to.
bool isRealDirectory(const std::string& path);
// Real folders of that name whose parent is `under` or a folder at most depth - 1 levels below
// it, in walk order. Dependency, build, hidden and virtual-environment folders are not entered.
std::vector<URL> findFolders(std::string_view named, const URL& under, int depth);

// The script readers. Each looks at most at the first 1 MiB of its file, wants strict UTF-8, and
// answers no scripts for anything it cannot read. Names beginning with "-" are left out: the
// runner would take them as options ("make -C../other" runs another folder's Makefile).
struct PackageJSON {
    std::optional<QJsonObject> object;   // absent unless the file is a JSON object
    QString text;                        // the file decoded, invalid bytes as U+FFFD
};
// Empty when unreadable or longer than the limit.
PackageJSON readJSON(const URL& file);
// In the order the file writes them: QJsonObject keeps its members sorted.
std::vector<ProjectScript> packageScripts(const PackageJSON& package, ProjectScript::Runner runner,
                                          const URL& directory);
std::vector<ProjectScript> cargoAliases(const URL& folder);
// At most 60 targets, cut after the rule line that reached them.
std::vector<ProjectScript> makeTargets(const URL& file, const URL& directory, const QString& source);
std::vector<ProjectScript> justRecipes(const URL& file, const URL& directory, const QString& source);

} // namespace vf::ProjectDetector
