#pragma once

#include "Platform/Alert.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vf {

class AlertWindow;
class URL;

// The rules a new name must pass before any view mode renames an item, and the questions asked
// before a rename changes an item's extension. Main thread only.
class BrowserRename {
public:
    struct Unchanged {
        friend bool operator==(const Unchanged&, const Unchanged&) = default;
    };
    struct ContainsSlash {
        friend bool operator==(const ContainsSlash&, const ContainsSlash&) = default;
    };
    struct BeginsWithDot {
        friend bool operator==(const BeginsWithDot&, const BeginsWithDot&) = default;
    };
    // Extensions without the dot, as typed; either may be empty.
    struct ChangesExtension {
        std::string from;
        std::string to;
        friend bool operator==(const ChangesExtension&, const ChangesExtension&) = default;
    };
    struct Accepted {
        friend bool operator==(const Accepted&, const Accepted&) = default;
    };
    using Decision = std::variant<Unchanged, ContainsSlash, BeginsWithDot, ChangesExtension, Accepted>;

    // The answers to the extension question.
    static constexpr int firstButton = 0;
    static constexpr int secondButton = 1;

    // The new name as bytes.
    using Commit = std::function<void(const std::string& name)>;

    BrowserRename() = delete;

    // Names are bytes.
    static Decision decision(const std::string& oldName, const std::string& newName, bool isFolder);
    // The name to commit after the extension question, none for an answer that is neither button.
    static std::optional<std::string> confirmedName(int response, const std::string& proposed,
                                                    const std::string& oldExtension);
    // Checks the name, refuses it or asks about the extension on the window, and commits the name
    // to use when the rename is to happen. Without a window only an accepted name is committed.
    static void confirm(const URL& url, const std::string& name, const std::shared_ptr<AlertWindow>& window, Commit commit);

    // The alert for a refused name or an extension change; none for the other decisions. Names
    // and extensions appear in their shown form.
    static std::optional<Alert> alert(const Decision& decision, const std::string& name);
    // The extension of a name by the path rule: none for a leading dot only or a final dot.
    static std::string extension(const std::string& name);
};

} // namespace vf
