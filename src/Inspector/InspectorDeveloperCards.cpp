/*
 * Keeps the card interface's destructor definition in its own source file.
 */
#include "Inspector/InspectorDeveloperCards.h"

namespace vf {

InspectorDeveloperCards::~InspectorDeveloperCards() = default;

} // namespace vf
