#pragma once

#include "Plans/PlanModel.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace vf {

class PlanGenerator {
public:
    // What a plan is made from.
    struct Request {
        QString instruction;
        std::vector<PlanItem> items;   // in selection order
        URL baseFolder;
        QDateTime now = QDateTime::currentDateTime();   // relative dates count from here
    };
};

} // namespace vf
