#include "ContainerEngine/ContainerAPI.h"

#include "ContainerEngine/ContainerText.h"
#include "ContainerEngine/RawContainer.h"
#include "ContainerEngine/UnixHTTP.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <span>

namespace vf::ContainerAPI {

namespace {

constexpr std::size_t listedContainers = 1000;

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

} // namespace

bool isContainerID(QStringView text)
{
    return text.size() == 64 && std::ranges::all_of(text, [](QChar c) { return isHexDigit(c.unicode()); });
}

bool isContainerID(QByteArrayView text)
{
    return text.size() == 64 && std::ranges::all_of(text, [](char c) { return isHexDigit(char16_t(c)); });
}

std::vector<ContainerInfo> parseContainers(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw ContainerAPIError(ContainerAPIError::Code::malformed);
    const QJsonArray array = document.array();
    std::vector<RawContainer> raw;
    raw.reserve(std::size_t(array.size()));
    for (const QJsonValue& element : array) {
        std::optional<RawContainer> decoded = RawContainer::decode(element);
        if (!decoded)
            throw ContainerAPIError(ContainerAPIError::Code::malformed);
        raw.push_back(std::move(*decoded));
    }
    std::vector<ContainerInfo> infos;
    for (const RawContainer& element : std::span(raw).first(std::min(raw.size(), listedContainers)))
        if (std::optional<ContainerInfo> info = element.info())
            infos.push_back(std::move(*info));
    return infos;
}

} // namespace vf::ContainerAPI
