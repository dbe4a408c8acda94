#pragma once

#include <QLoggingCategory>

// One logging category per subsystem: scoutrel.platform, .discovery, .config, .http, .flow and
// .ui. Their debug lines are off until switched on, by QT_LOGGING_RULES
// ("scoutrel.http.debug=true", "scoutrel.*.debug=true") or by scoutrel-cli --verbose. No line
// of any of them ever holds a password, a key text, a digest input or a query value that may
// carry one (URLs are redacted first).
namespace scoutrel {

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)
Q_DECLARE_LOGGING_CATEGORY(lcConfig)
Q_DECLARE_LOGGING_CATEGORY(lcHttp)
Q_DECLARE_LOGGING_CATEGORY(lcFlow)
Q_DECLARE_LOGGING_CATEGORY(lcUi)

// Switches the debug lines of every category on, as "scoutrel.*.debug=true" does; rules of
// QT_LOGGING_RULES still take precedence.
void enableDebugLogging();

} // namespace scoutrel
