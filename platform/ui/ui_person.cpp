// The program's side of the layer's seams: a person sits at the screen.
// Test programs link the headless harness in this file's place.
#include "platform/ui/ui_internal.h"

namespace ui_detail {

PopupRoute RoutePopup(PopupKind, const std::string&, const std::string&, bool, PopupAnswer*)
{
    // Without a screen nobody could answer: the popup gets the cancelled
    // answer rather than a dialog that would wait for ever.
    return OffscreenPlatform() ? PopupRoute::Cancelled : PopupRoute::ShowDialog;
}

bool PersonAtScreen() { return true; }

QRect ScreenStandIn() { return {}; }

} // namespace ui_detail
