#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace vf {

class VellFilesCommand;

// A welcome page listing features: a heading, then one row per feature with its symbol, title,
// detail and, when the feature has one, a chip with its key combination.
class FeatureListPage final : public QWidget {
    Q_OBJECT
public:
    struct Feature {
        QString symbol;   // identifies the feature
        QString title;
        QString detail;
        std::optional<QString> shortcut;
    };
    // Whether a feature's command is performed in this program now.
    using Performs = std::function<bool(const VellFilesCommand& command)>;

    FeatureListPage(const QString& title, const std::optional<QString>& subtitle, const std::vector<Feature>& features,
                    QWidget* parent = nullptr);

    // "Made for speed": the features that are built, each with the shortcut its command has now.
    static FeatureListPage* speed(const Performs& performs, QWidget* parent = nullptr);
    static std::vector<Feature> speedFeatures(const Performs& performs);
    // "Private by design".
    static FeatureListPage* privacy(QWidget* parent = nullptr);
    static std::vector<Feature> privacyFeatures();
};

} // namespace vf
