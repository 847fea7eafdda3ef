#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <string>

namespace vf {

// The engine in use: where its socket is, what to call it and the API version that prefixes
// every request path.
struct ContainerEngine {
    // As it stood among the candidates (links not resolved); bytes, as every local path.
    std::string socket;
    QString name;
    // Two groups of digits, "1.41"; used unchanged in request paths.
    QString apiVersion;

    // "/v" + apiVersion + path: "/containers/json?all=1" → "/v1.41/containers/json?all=1".
    QByteArray path(QByteArrayView path) const { return "/v" + apiVersion.toLatin1() + path.toByteArray(); }

    bool operator==(const ContainerEngine&) const = default;
};

} // namespace vf
