/*
 * Drives a dispatcher with fake responders and compares who is found, who validates and who acts.
 * Each test hands it a callback that returns the responder chain, front first; Recorder answers
 * from fixed action sets and logs what it performs. The chain holds plain pointers to recorders on
 * the test's stack, so these have to outlive the dispatcher's use.
 */
#include "Platform/CommandDispatcher.h"

#include <gtest/gtest.h>

#include <set>

namespace vf {
namespace {

class Recorder final : public CommandResponder {
public:
    Recorder(std::set<QByteArray> actions, std::set<QByteArray> refused = {})
        : m_actions(std::move(actions)), m_refused(std::move(refused)) {}
    bool respondsTo(const QByteArray& action) const override { return m_actions.contains(action); }
    bool validateCommand(CommandItem& item) override
    {
        // Set before the refusal is looked up, so an item with tag 7 and a refused action comes
        // back checked although the return is false.
        item.checked = item.tag == 7;
        return !m_refused.contains(item.action);
    }
    void performCommand(const CommandItem& item) override { performed.push_back(item.action); }
    std::vector<QByteArray> performed;

private:
    std::set<QByteArray> m_actions;
    std::set<QByteArray> m_refused;
};

TEST(CommandDispatcher, FirstResponderOfTheChainPerforms)
{
    Recorder pane({"reloadFolder:"});
    // Shares reloadFolder: with the pane, yet its log must end up holding goBack: alone, so the
    // search has to stop at the first match. Its refusal of goForward: must not count, as that
    // action is not in its answered set.
    Recorder window({"goBack:", "reloadFolder:"}, {"goForward:"});
    Recorder application({"newWindow:", "goForward:"});
    std::vector<CommandResponder*> chain {&pane, &window, &application};
    CommandDispatcher dispatcher([&] { return chain; });

    struct Case {
        const char* action;
        CommandResponder* target;
        bool performed;
    };
    const Case cases[] = {
        {"reloadFolder:", &pane, true},
        {"goBack:", &window, true},
        {"newWindow:", &application, true},
        // The window does not answer it at all, so the application behind it does.
        {"goForward:", &application, true},
        {"unknown:", nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dispatcher.target(c.action), c.target) << c.action;
        CommandItem item {c.action};
        EXPECT_EQ(dispatcher.validate(item), c.performed) << c.action;
        EXPECT_EQ(item.enabled, c.performed) << c.action;
        EXPECT_EQ(dispatcher.perform(CommandItem {c.action}), c.performed) << c.action;
    }
    EXPECT_EQ(pane.performed, std::vector<QByteArray> {"reloadFolder:"});
    EXPECT_EQ(window.performed, std::vector<QByteArray> {"goBack:"});
    EXPECT_EQ((application.performed), (std::vector<QByteArray> {"newWindow:", "goForward:"}));
}

TEST(CommandDispatcher, RefusedValidationDisablesAndNeverPerformsEvenWhenTheItemSaysEnabled)
{
    Recorder window({"goBack:"}, {"goBack:"});
    CommandDispatcher dispatcher([&] { return std::vector<CommandResponder*> {&window}; });
    CommandItem item {"goBack:", 7};
    EXPECT_FALSE(dispatcher.validate(item));
    EXPECT_TRUE(item.checked);   // validation still ran and set the check mark
    CommandItem stale {"goBack:"};
    // perform has to validate again by itself: going by this flag would put goBack: into
    // window.performed.
    stale.enabled = true;
    EXPECT_FALSE(dispatcher.perform(stale));
    EXPECT_TRUE(window.performed.empty());
}

TEST(CommandDispatcher, ChainIsAskedAgainAtEveryQuestion)
{
    Recorder first({"goBack:"});
    Recorder second({"goBack:"});
    CommandResponder* front = &first;
    // The leading null has to be skipped, and front is read at each call, so the two performs
    // reach different recorders.
    CommandDispatcher dispatcher([&] { return std::vector<CommandResponder*> {nullptr, front}; });
    EXPECT_TRUE(dispatcher.perform(CommandItem {"goBack:"}));
    front = &second;
    EXPECT_TRUE(dispatcher.perform(CommandItem {"goBack:"}));
    EXPECT_EQ(first.performed.size(), 1u);
    EXPECT_EQ(second.performed.size(), 1u);
    EXPECT_EQ(CommandDispatcher({}).target("goBack:"), nullptr);
}

} // namespace
} // namespace vf
