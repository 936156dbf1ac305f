// The monitor lock: guards the port list, the transceive list and the
// fields that OpenPort's device check shares with a job.
#pragma once

void EnterMonitorLock(void);
void LeaveMonitorLock(void);
