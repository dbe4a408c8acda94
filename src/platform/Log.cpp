#include "platform/Log.h"

namespace scoutrel {

// Warnings and information by default; debug lines only when switched on.
Q_LOGGING_CATEGORY(lcPlatform, "scoutrel.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDiscovery, "scoutrel.discovery", QtInfoMsg)
Q_LOGGING_CATEGORY(lcConfig, "scoutrel.config", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHttp, "scoutrel.http", QtInfoMsg)
Q_LOGGING_CATEGORY(lcFlow, "scoutrel.flow", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "scoutrel.ui", QtInfoMsg)

void enableDebugLogging()
{
    QLoggingCategory::setFilterRules(QStringLiteral("scoutrel.*.debug=true"));
}

} // namespace scoutrel
