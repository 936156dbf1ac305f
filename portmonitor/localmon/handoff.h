// The hand-off of a finished file to the fax client (EndDocPort's last step)
// and the session route it takes.
#pragma once

#include "records.h"

BOOL HandOffFaxFile(IniPort *pIniPort);
// The window hand-off's outcome (clientwindow.h) traced as the monitor
// traces it, and EndDocPort's result for it.
BOOL ClientWindowResult(DWORD dwOutcome, DWORD dwError);
// The session route: whether the window hand-off goes through the helper,
// and the hand-off through it. KeepJobUser stores the job owner's name (a
// name too long for szJobUser is not kept).
BOOL UsesHandOffHelper(const IniLocalMon *pIniLocalMon);
BOOL HandOffThroughHelper(IniPort *pIniPort);
void KeepJobUser(IniPort *pIniPort, LPCWSTR pUserName);
// The "HandOffRoute" value of the monitor's registry key (HANDOFF_ROUTE_AUTO
// when it is missing or unreadable).
DWORD ReadHandOffRoute(PMONITORINIT pMonitorInit);
