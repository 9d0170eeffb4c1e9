#pragma once
// A control's value in one call, for the dialogs that read many controls.
#include <algorithm>

#include "platform/ui/userint.h"

inline int CtrlInt(int panel, int control)
{
    int v = 0;
    GetCtrlVal(panel, control, &v);
    return v;
}

inline double CtrlDouble(int panel, int control)
{
    double v = 0.0;
    GetCtrlVal(panel, control, &v);
    return v;
}

// Dims a control, or makes it usable again.
inline void SetDimmed(int panel, int control, bool dimmed)
{
    SetCtrlAttribute(panel, control, ATTR_DIMMED, dimmed ? 1 : 0);
}

// The index of a ring's or list's current entry; 0 for an empty one.
inline int CtrlIndex(int panel, int control)
{
    int v = 0;
    GetCtrlIndex(panel, control, &v);
    return std::max(v, 0);
}
