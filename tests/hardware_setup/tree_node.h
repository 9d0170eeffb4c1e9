// The node of a device row in the hardware-setup dialog's device tree.
#pragma once

#include "hardware_setup/boardmenu.h"

// The tree index of `row`'s node; -1 when the tree shows no node for it.
inline int TreeNodeOf(int row)
{
    for (int i = 0; i < TreeItemsN; ++i)
        if (TreeRows[i] == row) return TreeItems[i];
    return -1;
}
