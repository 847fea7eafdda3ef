#pragma once

#include "ContainerEngine/ContainerInfo.h"
#include "Platform/URL.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace vf {

class LinkButton;

// One mount of a container in the mounts card: its path inside as a link to the copy's folder
// for it, then where it comes from (a folder here, a volume, memory) and whether it is read-only.
// Main thread.
class MountRow final : public QWidget {
    Q_OBJECT
public:
    // `top` is the copy's top folder; `onThisMac` whether a bind mount's source exists here.
    MountRow(const ContainerMount& mount, const URL& top, bool onThisMac, std::function<void(const URL&)> open,
             QWidget* parent = nullptr);

    LinkButton* path() const noexcept { return m_path; }
    // The items of the second line, in order; the first is cut first when they do not fit.
    const std::vector<QWidget*>& details() const noexcept { return m_details; }

private:
    LinkButton* m_path;
    std::vector<QWidget*> m_details;
};

} // namespace vf
