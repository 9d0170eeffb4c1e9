// The kinds of popup the layer shows: the popup service hands the kind of
// each popup to its interceptor, and the test harness names them to tests.
#pragma once

namespace ui_detail {

enum class PopupKind { Message, Confirm, Prompt, FileSelect, DirSelect, Color, Generic };

} // namespace ui_detail
