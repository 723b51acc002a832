#include "datamanager/interface/dm_entry.h"

#include "datamanager/interface/dm_counters.h"

// How an entry function answers the call it makes (the entry column of
// dm_operations.def).
#define DM_ENTRY_plain(call) call
#define DM_ENTRY_key(call) DMCountKeyStep(call)
// The operation's `count` parameter holds the keys it answered.
#define DM_ENTRY_keys(call) DMCountKeySteps(call, count)
#define DM_ENTRY_record(call) DMCountRecordRead(call)
#define DM_ENTRY_view(call) DMCountRecordView(call)
// The operation's `records` parameter holds the reads it was asked for.
#define DM_ENTRY_views(call) DMCountRecordViews(call, records)
#define DM_ENTRY_call(call) (DMCountCall(), call)
// The list engine asks with whatever handle it holds; none is not a file.
#define DM_ENTRY_nonNull(call) (handle != 0 && (call))

#define DM_OPERATION(result, name, entry, parameters, arguments) \
  result name parameters { return DM_ENTRY_##entry(GetExternalDM()->name arguments); }
#define DM_OPERATION_WITHOUT_ENTRY(result, name, parameters)
#include "datamanager/interface/dm_operations.def"
