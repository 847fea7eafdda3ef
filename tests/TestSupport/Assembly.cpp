#include "TestSupport/Assembly.h"

#include "App/ServiceAssembly.h"
#include "Containers/ContainerStore.h"
#include "Index/FileIndex.h"
#include "Platform/NotificationCenter.h"
#include "Support/RealPath.h"

#include <QTemporaryDir>

namespace vf::test {

namespace {

// The index of the tests' windows covers an empty folder of its own, not the home of whoever
// runs the tests, and saves nothing. It never says it has data, whichever test of the process
// started it first: the search field then filters the shown folder, as without an index. Tests
// of searching bring an index of their own.
class TestIndex final : public FileIndex {
public:
    using FileIndex::FileIndex;
    bool isReady() const override { return false; }
};

FileIndex& testIndex()
{
    static FileIndex* const index = [] {
        static QTemporaryDir home;
        FileIndex::Setup setup;
        setup.notifications = &NotificationCenter::shared();
        setup.roots = {RealPath::of(home.path().toStdString())};
        return new TestIndex(std::move(setup));
    }();
    return *index;
}

// The tests' windows see no container engine, whatever runs on the machine: a test of the
// engine brings its own store.
ContainerStore& testContainers()
{
    static ContainerStore* const store = new ContainerStore;
    return *store;
}

} // namespace

BrowserServices::Parts assembled(BrowserServices::Parts parts)
{
    if (!parts.index)
        parts.index = &testIndex();
    if (!parts.containerStore)
        parts.containerStore = &testContainers();
    return ServiceAssembly::completed(std::move(parts));
}

BrowserServices& processServices()
{
    static BrowserServices services(assembled());
    return services;
}

} // namespace vf::test
