#pragma once

#include <QIcon>
#include <QImage>

// The application icon, painted in code from the same drawing as resources/scoutrel.svg, so
// the window needs no SVG image plug-in: a recorder under broadcast waves on the title blue.
namespace scoutrel {

class AppIcon {
public:
    static QImage image(int side);
    static QIcon icon();
};

} // namespace scoutrel
