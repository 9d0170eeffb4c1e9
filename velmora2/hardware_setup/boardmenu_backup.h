// What the hardware-setup dialog backs up besides the device rows, so that
// "Exit without saving" puts everything that moves with a row back.
#pragma once

// At opening: the option rows and the record length.
void BackupDialogTables();
// Before a row is deleted: keeps its plug-in record (a plug-in row).
void KeepPluginRecordOf(int row);
// Cancel, after the device rows were copied back.
void RestoreDialogTables();
// OK: the kept plug-in records go with their deleted rows.
void ForgetDialogTables();
