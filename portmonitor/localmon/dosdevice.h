// The port's DOS device name: the open's check of where it points, and the
// removal of the redirection the open made.
#pragma once

#include "records.h"

BOOL ValidateDosDevicePort(IniPort *pIniPort);
BOOL RemoveNonspooledDevice(IniPort *pIniPort);
