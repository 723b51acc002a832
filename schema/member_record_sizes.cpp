#include "schema/member_record_sizes.h"

#include "schema/member_file_table.h"

namespace schema {
namespace {

// Columns: base record length (the fixed part for variable members), then
// the member file it belongs to.
constexpr std::uint32_t kBaseRecordLengths[kMemberTableRows] = {
      0,  //  0 no member
    772,  //  1 "misc"
     22,  //  2 "alpha"
     22,  //  3 "memo"
    566,  //  4 "chacc"
    546,  //  5 "items"
    334,  //  6 "ihist"
    200,  //  7 "ctran"
    186,  //  8 "rcash"
     68,  //  9 "jcash"
     68,  // 10 "cal"
    436,  // 11 "cards"
    292,  // 12 "shist"
    806,  // 13 "job"
     40,  // 14 "log"
    200,  // 15 "inv"
    144,  // 16 "iline"
     36,  // 17 "auto"
     22,  // 18 "addr"
     72,  // 19 "tax"
     66,  // 20 "cmnt"
    162,  // 21 "rinv"
    116,  // 22 "ril"
    116,  // 23 "prtax"
    136,  // 24 "prcat"
    108,  // 25 "prlst"
    272,  // 26 "prhst"
     22,  // 27 "iptxt"
    276,  // 28 "jhist"
     38,  // 29 "terms"
     94,  // 30 "txcod"
     68,  // 31 "prtbl"
    140,  // 32 "slips"
     42,  // 33 "slpiv"
    158,  // 34 "curcy"
     34,  // 35 "curtg"
     28,  // 36 "contc"
    124,  // 37 "prmsc"
    302,  // 38 "preoy"
     22,  // 39 "atalp"
     72,  // 40 "atent"
     70,  // 41 "locn"
     48,  // 42 "stock"
     92,  // 43 "negin"
     20,  // 44 "ibox"
     48,  // 45 "leave"
    102,  // 46 "ical"
     92,  // 47 "shcut"
};

}  // namespace

std::uint32_t baseRecordLength(int n) { return isMemberFileNumber(n) ? kBaseRecordLengths[n] : 0; }

std::uint32_t defaultRecordLength(int n) {
  const std::uint32_t base = baseRecordLength(n);
  if (base == 0 || (gMEMFCBInitList[n].fFileMode & kFileModeVariable) != 0) return base;
  return (base + 15u) & ~15u;
}

std::uint32_t typicalRecordLength(int n, std::uint32_t recordLength) {
  switch (n) {
    case 2: case 3: case 18: return 110;   // "alpha", "memo", "addr"
    case 20: case 39: return 72;           // "cmnt", "atalp"
    case 27: return 180;                   // "iptxt"
    default: return recordLength;
  }
}

}  // namespace schema
