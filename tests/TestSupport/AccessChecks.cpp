#include "TestSupport/AccessChecks.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vf::test {

namespace {

constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool readCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool writeCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

AccessChecks::AccessChecks()
{
    __user_cap_data_struct data[2] {};
    if (!readCapabilities(data))
        return;
    if ((data[0].effective & kOverrides) == 0) {
        m_active = true;
        return;
    }
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    data[0].effective &= ~kOverrides;
    if (!writeCapabilities(data))
        return;
    m_restore = true;
    m_active = true;
}

AccessChecks::~AccessChecks()
{
    if (!m_restore)
        return;
    __user_cap_data_struct data[2] {};
    if (!readCapabilities(data))
        return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    writeCapabilities(data);
}

} // namespace vf::test
