// The whole of the monitor's internals, for the tests and tools that drive
// it: every concern's header. The monitor's own files include only the
// headers of what they use.
#pragma once

#include <cstring>

#include "deviceio.h"
#include "dosdevice.h"
#include "entry.h"
#include "enumports.h"
#include "handoff.h"
#include "job.h"
#include "jobstate.h"
#include "lists.h"
#include "lock.h"
#include "memutil.h"
#include "openport.h"
#include "portadmin.h"
#include "portlist.h"
#include "records.h"
#include "results.h"
#include "stream.h"
#include "strutil.h"
#include "trace.h"
#include "xcv.h"
