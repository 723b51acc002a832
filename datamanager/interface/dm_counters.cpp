/*
 * Copies out or zeroes the calling thread's counters, without locking.
 */
#include "datamanager/interface/dm_counters.h"

DMCounters DMReadCounters() { return dm_counters_detail::tCounters; }

void DMResetCounters() { dm_counters_detail::tCounters = DMCounters{}; }
