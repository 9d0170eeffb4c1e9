// What the spectrum and histogram side windows share: the way their
// settings dialogs open, follow each edit and close, and the value displays
// and time borders of the side window itself. Each window keeps its own
// panel, texts and settings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <variant>

#include "shared/language_uir.h"

// A dialog control that edits one setting as it stands.
struct SideOptionField {
    int control;
    std::variant<std::int32_t*, double*> setting;
};

// A side window's settings dialog. The three steps are the window's own:
// `show` writes the settings into the open dialog (its fields, then what
// the window adds), `take` reads them back, `dim` dims what does not apply.
struct SideOptionsDialog {
    int panel_number; // in "velmora.uir"
    const LanguageItemStr* texts;
    std::span<const SideOptionField> fields;
    void (*show)();
    void (*take)();
    void (*dim)();
    int panel = 0; // the open dialog, 0 while it is closed
};

// Loads the dialog's panel in the user's language, fills and dims it and
// shows it as a modal popup; nothing when the panel cannot be loaded.
void OpenSideOptions(SideOptionsDialog& dialog);
// An edit in the dialog (on commit): take, show again, dim.
int UpdateSideOptions(const SideOptionsDialog& dialog, int event);
// EXIT (on commit): takes the settings, closes the dialog and rebuilds the
// graph panel, which draws the side window with them.
int CloseSideOptions(SideOptionsDialog& dialog, int event);

// The dialog's fields, settings into controls and back.
void ShowSideOptionFields(const SideOptionsDialog& dialog);
void TakeSideOptionFields(const SideOptionsDialog& dialog);
void DimSideOptions(const SideOptionsDialog& dialog, std::initializer_list<int> controls, bool dimmed);

// The side window's graph (the second graph of the graph page).
int SideGraph();
// Shows `value` in entry `entry` of SpektrCtrlHandle when the side window
// has that control.
void ShowSideValue(int entry, double value);
// A Time Left or Time Right control: its value in the display time unit
// becomes `border` in native units and is shown back as stored; then the
// graphs are redrawn.
int TakeSideTimeBorder(int panel, int control, std::int64_t& border);

// A channel's texts are drawn in the channel's colour, so that they are
// found beside its curve: `colour` itself, or, where it would melt into
// `background`, the nearest colour that can be read on it.
int ReadableOn(int colour, int background);
