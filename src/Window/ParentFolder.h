#pragma once

#include "Platform/URL.h"

#include <functional>
#include <optional>
#include <variant>

namespace vf {

class ContainerCopyStore;

// The path rules for moving a pane up and down the folder hierarchy: where Enclosing Folder goes
// and what it selects there, and which child to select when history leads to an ancestor.
namespace ParentFolder {

// Where Enclosing Folder leads.
struct Step {
    struct To {
        URL folder;
        URL selecting;
        friend bool operator==(const To&, const To&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    // The folder must not be left upward.
    struct Refused {
        friend bool operator==(const Refused&, const Refused&) = default;
    };

    static Step to(URL folder, URL selecting) { return Step {To {std::move(folder), std::move(selecting)}}; }
    static Step none() { return Step {None {}}; }
    static Step refused() { return Step {Refused {}}; }

    const To* target() const noexcept { return std::get_if<To>(&value); }
    bool isNone() const noexcept { return std::holds_alternative<None>(value); }
    bool isRefused() const noexcept { return std::holds_alternative<Refused>(value); }

    std::variant<To, None, Refused> value;
    friend bool operator==(const Step&, const Step&) = default;
};

// An archive opened as a folder: the archive file and the top folder of its unpacked copy.
struct ArchiveCopy {
    URL archive;
    URL top;
};

// The top folder of the server copy that holds a URL; none outside server copies.
using ServerCopyTop = std::function<std::optional<URL>(const URL&)>;
// The archive copy that holds a URL; none outside the cache of archives opened as folders.
using ArchiveCopyOf = std::function<std::optional<ArchiveCopy>(const URL&)>;

// The Enclosing Folder step from `folder`. An empty lookup finds nothing.
Step up(const URL& folder, const ContainerCopyStore& containers, const ServerCopyTop& servers,
        const ArchiveCopyOf& archives = {});

// The direct child of `folder` on the way down to `target`; none when the target is not below it.
std::optional<URL> child(const URL& folder, const URL& target);

} // namespace ParentFolder

} // namespace vf
