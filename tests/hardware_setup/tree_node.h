// The hardware-setup dialog opened on a device row, and the node of a row
// in its device tree.
#pragma once

#include <gtest/gtest.h>

#include "hardware_setup/boardmenu.h"
#include "platform/ui/userint.h"

// Opens the dialog on `row` at page `tab` and checks it is up on that row.
inline void OpenHardwareSetupOn(int row, int tab)
{
    ASSERT_GE(row, 0);
    RunHardwareSetup(row, tab);
    ASSERT_GT(HardwarePanel, 0) << GetLastUILoadError();
    ASSERT_EQ(HardwareActiveRow.load(), row);
}

// The tree index of `row`'s node; -1 when the tree shows no node for it.
inline int TreeNodeOf(int row)
{
    for (int i = 0; i < TreeItemsN; ++i)
        if (TreeRows[i] == row) return TreeItems[i];
    return -1;
}
