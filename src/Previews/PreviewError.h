#pragma once

#include "Platform/Error.h"

#include <QString>

namespace vf {

// What a preview's work throws to choose what the user sees: a sentence under a symbol, or
// `unsupported` (the host shows its fallback instead). Carries no file text.
class PreviewError final : public Error {
public:
    enum class Kind { message, unsupported };

    static PreviewError message(QString text, QString symbol = QStringLiteral("exclamationmark.triangle"));
    static PreviewError unsupported();
    // A file without content.
    static PreviewError empty();

    Kind kind() const noexcept { return m_kind; }
    // Both empty for `unsupported`.
    const QString& text() const noexcept { return m_text; }
    const QString& symbol() const noexcept { return m_symbol; }

    QString message() const override;

private:
    PreviewError(Kind kind, QString text, QString symbol)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_symbol(std::move(symbol))
    {
    }
    Kind m_kind;
    QString m_text;
    QString m_symbol;
};

} // namespace vf
