/*
 * Builds the errors a preview can end with and the sentence each one reports. The static `message`
 * creates an error, while the member `message` reads one and falls back to a general sentence for
 * `unsupported`.
 */
#include "Previews/PreviewError.h"

#include <QCoreApplication>

namespace vf {

PreviewError PreviewError::message(QString text, QString symbol)
{
    return PreviewError(Kind::message, std::move(text), std::move(symbol));
}

PreviewError PreviewError::unsupported()
{
    return PreviewError(Kind::unsupported, {}, {});
}

PreviewError PreviewError::empty()
{
    return message(QCoreApplication::translate("PreviewView", "This file is empty."), QStringLiteral("doc"));
}

QString PreviewError::message() const
{
    if (m_kind == Kind::message)
        return m_text;
    return QCoreApplication::translate("PreviewView", "No Preview Available");
}

} // namespace vf
