#pragma once

#include "AI/LanguageModel.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

namespace vf {

// Whether the on-device model can be used now, and what the user is told about it. Asked afresh
// every time; nothing is cached.
namespace AIModel {

enum class Status { available, deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady, unsupportedLanguage, disabled };

// The variable that switches every model feature off when its value is exactly "1".
inline constexpr const char* disabledVariable = "VELLFILES_AI_DISABLED";

Status status(const LanguageModel& model = *LanguageModel::system());
bool isAvailable(const LanguageModel& model = *LanguageModel::system());
bool isSupported(const LanguageModel& model = *LanguageModel::system());
bool canOpenSettings(const LanguageModel& model = *LanguageModel::system());
// Tokens; 0 unless available, 4096 when the model does not report its size.
int contextSize(const LanguageModel& model = *LanguageModel::system());
QString shortStatus(const LanguageModel& model = *LanguageModel::system());
std::optional<QString> explanation(const LanguageModel& model = *LanguageModel::system());
QString onDeviceLabel();

QString shortStatus(Status status);
std::optional<QString> explanation(Status status);

} // namespace AIModel

// The user's message for any error a model request ends with.
namespace AIErrorText {
QString describe(const std::exception& error);
QString describe(const std::exception_ptr& error);
} // namespace AIErrorText

namespace AIText {
// "1,234 files": the count grouped for the current locale, then the noun.
QString count(std::int64_t n, const QString& singular, const QString& plural);
} // namespace AIText

} // namespace vf
