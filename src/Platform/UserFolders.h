#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vf {

// The user's folders as the desktop names them (xdg-user-dirs): a user-dirs.dirs file may move
// Desktop, Documents and Downloads elsewhere or give them localised names. Paths are bytes.
class UserFolders {
public:
    enum class Kind { desktop, documents, downloads };

    // The folders of the user: home from the environment, the file read from
    // $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when unset or relative). A missing or unreadable
    // file sets nothing. Reads the file: blocks.
    static UserFolders read();
    // The folders a user-dirs.dirs with `text` sets, "$HOME" meaning `home`.
    static UserFolders parse(std::string_view text, std::string home);

    // The folder the file sets for `kind`, else home + "/Desktop", "/Documents" or "/Downloads".
    std::string path(Kind kind) const;
    const std::string& home() const noexcept { return m_home; }

    friend bool operator==(const UserFolders&, const UserFolders&) = default;

private:
    explicit UserFolders(std::string home);

    std::string m_home;
    std::map<Kind, std::string> m_set;
};

} // namespace vf
