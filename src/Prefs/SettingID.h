#pragma once

namespace vf {

// Stand-in for the settings the Settings window can be opened at: its cases come with that window.
enum class SettingID : int {};

} // namespace vf
