#include "TestSupport/Assembly.h"

#include "App/ServiceAssembly.h"

namespace vf::test {

BrowserServices::Parts assembled(BrowserServices::Parts parts)
{
    return ServiceAssembly::completed(std::move(parts));
}

BrowserServices& processServices()
{
    static BrowserServices services(assembled());
    return services;
}

} // namespace vf::test
