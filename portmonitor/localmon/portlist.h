// The monitor's port list: its records made, found, retired and removed.
#pragma once

#include "records.h"

IniPort *LcmCreatePortEntry(IniLocalMon *pIniLocalMon, LPCWSTR pName);
IniPort *FindPortEntry(IniPort *pIniPort, LPCWSTR pName);
BOOL RemovePortEntryByName(IniLocalMon *pIniLocalMon, LPCWSTR pName);
// Takes a deleted port's record out of the list into pRetiredPorts, where
// LcmCreatePortEntry takes it again; the caller holds the monitor lock.
void RetirePortEntry(IniLocalMon *pIniLocalMon, IniPort *pIniPort);
