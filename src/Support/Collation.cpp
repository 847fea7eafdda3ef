#include "Support/Collation.h"

#include <QCollator>
#include <QLocale>

// A sort key's bytes are only in its private part.
#include <QtCore/private/qcollator_p.h>

#include <unicode/ucol.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

namespace vf::Collation {

namespace {

std::atomic<std::uint64_t> made {0};

QLocale collationLocale()
{
    // Qt's collator for the C locale (a bare machine, CI) is a plain comparison without a
    // numeric mode; the root order of English stands in for it.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QCollator& threadCollator()
{
    // QCollator is reentrant, not thread-safe: one per thread.
    thread_local QCollator collator = [] {
        QCollator c(collationLocale());
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setIgnorePunctuation(false);
        return c;
    }();
    return collator;
}

struct KeyBytes : QCollatorSortKey {
    static std::string_view of(const QCollatorSortKey& key)
    {
        const auto& d = key.*(&KeyBytes::d);
        return d ? std::string_view(d->m_key.constData(), std::size_t(d->m_key.size())) : std::string_view();
    }
};

// ICU's own collator, set as QCollator sets its one up from threadCollator()'s settings, so that
// its keys are byte for byte QCollator's: a listing makes a key per file, and QCollator's key
// costs two allocations and may run the collation twice to size them.
class KeyMaker {
public:
    KeyMaker()
        : m_collator(open(true))
        , m_plain(m_collator ? open(false) : nullptr)
    {
    }
    KeyMaker(const KeyMaker&) = delete;
    KeyMaker& operator=(const KeyMaker&) = delete;
    ~KeyMaker()
    {
        if (m_collator)
            ucol_close(m_collator);
        if (m_plain)
            ucol_close(m_plain);
    }

    std::string_view keyOf(const QString& text)
    {
        // Without a collator of its own, QCollator's key says what the key is.
        if (!m_collator) {
            m_fallback = threadCollator().sortKey(text);
            return KeyBytes::of(*m_fallback);
        }
        const auto* chars = reinterpret_cast<const UChar*>(text.constData());
        const auto length = std::int32_t(text.size());
        UCollator* collator = m_plain && needsNoNormalizing(text) ? m_plain : m_collator;
        std::int32_t size = ucol_getSortKey(collator, chars, length, m_room.get(), m_roomSize);
        if (size > m_roomSize) {
            m_roomSize = size + size / 2;
            m_room = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(m_roomSize));
            size = ucol_getSortKey(collator, chars, length, m_room.get(), m_roomSize);
        }
        return std::string_view(reinterpret_cast<const char*>(m_room.get()), std::size_t(size));
    }

private:
    // Set up as QCollator sets its collator up; without normalizing, for text that needs none.
    static UCollator* open(bool normalizing)
    {
        UErrorCode status = U_ZERO_ERROR;
        const QByteArray name = collationLocale().bcp47Name().toLatin1().replace('-', '_');
        UCollator* collator = ucol_open(name.constData(), &status);
        if (U_FAILURE(status))
            return nullptr;
        ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, normalizing ? UCOL_ON : UCOL_OFF, &status);
        // Secondary strength: accents count, case does not.
        ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
        if (U_FAILURE(status)) {
            ucol_close(collator);
            return nullptr;
        }
        return collator;
    }

    // Below U+0300 no character combines with the one before it, so the text is in the form ICU
    // collates correctly without normalizing it (about a seventh of a key's time): nearly every
    // file name.
    static bool needsNoNormalizing(const QString& text)
    {
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; });
    }

    UCollator* m_collator = nullptr;
    UCollator* m_plain = nullptr;
    // Long enough for nearly any file name's key: one pass of the collation per key.
    std::int32_t m_roomSize = 1024;
    std::unique_ptr<std::uint8_t[]> m_room = std::make_unique_for_overwrite<std::uint8_t[]>(1024);
    std::optional<QCollatorSortKey> m_fallback;
};

} // namespace

int localizedStandardCompare(const QString& a, const QString& b)
{
    return threadCollator().compare(a, b);
}

QCollatorSortKey sortKey(const QString& text)
{
    made.fetch_add(1, std::memory_order_relaxed);
    return threadCollator().sortKey(text);
}

std::string_view sortKeyBytes(const QString& text)
{
    made.fetch_add(1, std::memory_order_relaxed);
    thread_local KeyMaker maker;
    return maker.keyOf(text);
}

std::uint64_t keysMade() noexcept
{
    return made.load(std::memory_order_relaxed);
}

} // namespace vf::Collation
