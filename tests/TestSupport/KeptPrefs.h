#pragma once

#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"

#include <QVariantMap>

namespace vf::test {

// Puts every value of a preferences store back as it was when this was made, and removes the
// keys added since. Tests over the process's shared store change its settings ("Return opens",
// where new windows open), which the next test in the same process would otherwise read.
class KeptPrefs {
public:
    explicit KeptPrefs(Prefs& prefs) : m_prefs(prefs), m_values(values()) {}
    ~KeptPrefs()
    {
        UserDefaults& defaults = m_prefs.defaults();
        const QVariantMap now = values();
        for (auto it = now.begin(); it != now.end(); ++it) {
            if (!m_values.contains(it.key()))
                defaults.remove(it.key());
        }
        for (auto it = m_values.begin(); it != m_values.end(); ++it) {
            if (now.value(it.key()) != it.value())
                defaults.set(it.key(), it.value());
        }
    }
    KeptPrefs(const KeptPrefs&) = delete;
    KeptPrefs& operator=(const KeptPrefs&) = delete;

private:
    QVariantMap values() const { return m_prefs.defaults().persistentDomain(m_prefs.domainName()); }

    Prefs& m_prefs;
    QVariantMap m_values;
};

} // namespace vf::test
