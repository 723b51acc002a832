// The workload on this system's own ISAM engine.
//
// Built only when the build is configured with -DZV_BENCH_ENGINE=ON, which
// also defines ZV_BENCH_ENGINE=1 for the benchmark program and links the
// `isam` library (the default); the ratio report then has its engine columns.
//
// How the backend maps the interface of bench/backend.h onto the engine:
//   create   INTISAMX with the data manager's own settings, then CREIFIL of
//            one fixed-length data file of 200-byte records, keeping no stored
//            definition, with the three
//            indexes of bench/workload.h (id and day number as unsigned
//            integer segments, the name as plain bytes, the day-number index
//            with duplicates);
//   insert   ADDREC inside the data manager's lock span: lock mode 2
//            (LKISAM) before the change, mode 0 after it, which frees the
//            record locks the change took;
//   find     EQLREC on the unique indexes; on the duplicates index GTEREC
//            with a check that the user key found is the one asked for,
//            because a duplicates key carries the record position after the
//            user key and an equal-match on the user key alone finds nothing;
//   scan     GTEREC, then NXTREC until the count is read or 101 (the end);
//   rewrite  EQLREC by identifier to make the record current, then RWTREC,
//            inside the lock span;
//   remove   EQLREC by identifier, then DELREC, inside the lock span;
//   close    CLIFIL and CLISAM.
// Every record operation writes through to the file without an fsync, which
// is the durability the peers are configured to match.
#pragma once

#include <memory>

#include "bench/backend.h"

namespace bench {

std::unique_ptr<BenchBackend> make_engine_backend();

}  // namespace bench
