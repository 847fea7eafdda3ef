#pragma once

#include "Platform/NotificationCenter.h"
#include "Prefs/PreviewTextSettings.h"

namespace vf::test {

// Preview settings held in memory, for previews made in tests.
struct TestPreviewSettings final : PreviewTextSettings {
    mutable NotificationCenter center;
    bool wrap = true;
    bool previewWrapLines() const override { return wrap; }
    void setPreviewWrapLines(bool value) override { wrap = value; }
    NotificationCenter& notifications() const override { return center; }
};

} // namespace vf::test
