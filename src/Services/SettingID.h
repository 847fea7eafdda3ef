#pragma once

namespace vf {

// A setting the Settings window can be opened at. Its cases come with the Settings window.
enum class SettingID : int {};

} // namespace vf
