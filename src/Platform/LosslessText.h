#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace vf {

// Text that carries a name from a peer that deals in bytes (an SFTP server) through code that
// holds names as text, losing none: valid UTF-8 is decoded as usual and every other byte becomes
// the lone low surrogate U+DC00 + byte, which no valid UTF-8 decodes to. bytesOfLossless() gives
// the bytes back; for text without such surrogates it is plain UTF-8. Never for showing: shown
// names go through displayString().
QString losslessText(std::string_view bytes);
std::string bytesOfLossless(const QString& text);

} // namespace vf
