#pragma once

#include <string>

namespace vf::Account {

// The user's home folder: $HOME when it is an absolute path, else the account's entry, else "/".
std::string homeFolder();
// The home folder of the account's entry, ignoring $HOME ("/" when there is none).
std::string accountHomeFolder();
// The account's login name ($USER when the account has no entry; empty when neither exists).
std::string userName();

} // namespace vf::Account
