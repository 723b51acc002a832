/*
 * Holds the fixed part of each member file's definition and turns a row into either a byte image
 * or a MEMFCBInit. The table is subscripted directly by member number, and each row repeats that
 * number so that a shifted row can be noticed. fillMEMFCBInit joins a row with the record length
 * its caller supplies, while encodeMemberTableRow needs the row alone. The key lengths repeat sums
 * that follow from the segments in the index definitions, so the two tables have to change
 * together.
 */
#include "schema/member_file_table.h"

#include <cstring>

#include "schema/member_record_sizes.h"

namespace schema {

// Columns: name, file mode, index count, key content lengths of indexes 1..,
// spare byte, file number, zero-record size, zero-record name (11
// characters, blank-filled).
constinit const MemberTableRow gMEMFCBInitList[kMemberTableRows] = {
    {"", 0, 0, {}, 0, 0, 0, ""},
    {"misc",  0,  3, {4, 14, 32}, 0,  1, 36, "MiscRecZ   "},
    {"alpha", 4,  1, {4}, 0,  2, 36, "AlphaRecZ  "},
    {"memo",  4,  1, {4}, 0,  3, 36, "MemoRecZ   "},
    {"chacc", 0, 14, {4, 18, 80, 14, 18, 76, 18, 76, 14, 8, 16, 8, 8, 86}, 0,  4, 36, "ChaccRecZ  "},
    {"items", 0, 21, {4, 72, 136, 74, 138, 74, 138, 74, 138, 4, 4, 4, 4, 4, 4, 4, 4, 4, 74, 138, 72}, 0,  5, 36, "ItemsRecZ  "},
    {"ihist", 0,  2, {4, 12}, 0,  6, 36, "IhistRecZ  "},
    {"ctran", 0, 21, {4, 8, 24, 42, 46, 46, 46, 46, 46, 30, 4, 4, 8, 10, 4, 4, 22, 24, 46, 8, 8}, 0,  7, 36, "CtranRecZ  "},
    {"rcash", 0, 15, {4, 8, 76, 78, 80, 4, 4, 4, 4, 6, 4, 8, 4, 4, 4}, 0,  8, 36, "RcashRecZ  "},
    {"jcash", 0,  7, {4, 14, 4, 8, 46, 46, 46}, 0,  9, 36, "JcashRecZ  "},
    {"cal",   0,  2, {4, 2}, 0, 10, 36, "CalRecZ    "},
    {"cards", 0, 19, {4, 118, 42, 120, 44, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 116, 40, 10, 4}, 0, 11, 36, "CardsRecZ  "},
    {"shist", 0,  2, {4, 12}, 0, 12, 36, "ShistRecZ  "},
    {"job",   0,  6, {4, 40, 40, 42, 40, 38}, 0, 13, 36, "JobRecZ    "},
    {"log",   0,  3, {4, 16, 4}, 0, 14, 36, "LogRecZ    "},
    {"inv",   0, 12, {4, 34, 36, 38, 4, 10, 4, 4, 4, 50, 4, 4}, 0, 15, 36, "InvRecZ    "},
    {"iline", 0,  8, {4, 12, 10, 4, 4, 4, 12, 8}, 0, 16, 36, "IlineRecZ  "},
    {"auto",  0,  3, {4, 12, 4}, 0, 17, 36, "AutoRecZ   "},
    {"addr",  4,  2, {4, 8}, 0, 18, 36, "AddrRecZ   "},
    {"tax",   0,  5, {4, 14, 4, 4, 10}, 0, 19, 36, "TaxRecZ    "},
    {"cmnt",  4,  2, {4, 70}, 0, 20, 36, "CmntRecZ   "},
    {"rinv",  0, 11, {4, 4, 70, 4, 4, 4, 4, 8, 4, 4, 4}, 0, 21, 36, "RinvRecZ   "},
    {"ril",   0,  7, {4, 8, 6, 4, 4, 4, 8}, 0, 22, 36, "RilRecZ    "},
    {"prtax", 0,  6, {4, 18, 18, 18, 4, 20}, 0, 23, 36, "PrtaxRecZ  "},
    {"prcat", 0,  4, {4, 74, 4, 4}, 0, 24, 36, "PrcatRecZ  "},
    {"prlst", 0,  2, {4, 12}, 0, 25, 36, "PrlstRecZ  "},
    {"prhst", 0,  5, {4, 14, 14, 18, 8}, 0, 26, 36, "PrhstRecZ  "},
    {"iptxt", 4,  1, {4}, 0, 27, 36, "IptxtRecZ  "},
    {"jhist", 0,  3, {4, 14, 12}, 0, 28, 36, "JhistRecZ  "},
    {"terms", 0,  2, {4, 26}, 0, 29, 36, "TermsRecZ  "},
    {"txcod", 0,  6, {4, 12, 4, 4, 4, 14}, 0, 30, 36, "TxcodRecZ  "},
    {"prtbl", 0,  2, {4, 26}, 0, 31, 36, "PrtblRecZ  "},
    {"slips", 0, 20, {4, 26, 18, 10, 18, 12, 16, 8, 14, 8, 24, 26, 8, 26, 26, 4, 4, 8, 20, 8}, 0, 32, 36, "SlipsRecZ  "},
    {"slpiv", 0,  3, {4, 10, 10}, 0, 33, 36, "SlpivRecZ  "},
    {"curcy", 0, 16, {4, 8, 72, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 0, 34, 36, "CurcyRecZ  "},
    {"curtg", 0,  3, {4, 14, 14}, 0, 35, 36, "CurtgRecZ  "},
    {"contc", 0,  3, {4, 16, 4}, 0, 36, 36, "ContcRecZ  "},
    {"prmsc", 0,  4, {4, 14, 10, 14}, 0, 37, 36, "PrmscRecZ  "},
    {"preoy", 0,  3, {4, 8, 12}, 0, 38, 36, "PreoyRecZ  "},
    {"atalp", 4,  1, {4}, 0, 39, 36, "AtalpRecZ  "},
    {"atent", 0,  4, {4, 78, 78, 8}, 0, 40, 36, "AtentRecZ  "},
    {"locn",  0,  2, {4, 26}, 0, 41, 36, "LocnRecZ   "},
    {"stock", 0,  3, {4, 12, 12}, 0, 42, 36, "StockRecZ  "},
    {"negin", 0,  5, {4, 22, 20, 18, 16}, 0, 43, 36, "NeginRecZ  "},
    {"ibox",  4,  1, {4}, 0, 44, 36, "IboxRecZ   "},
    {"leave", 0,  1, {4}, 0, 45, 36, "LeaveRecZ  "},
    {"ical",  0,  3, {4, 6, 86}, 0, 46, 36, "IcalRecZ   "},
    {"shcut", 0,  2, {4, 132}, 0, 47, 36, "ShcutRecZ  "},
};

// Its one key of 4 content bytes matches the single 4-byte segment of kTransListIndex. It stands
// outside the numbered table, so fillMEMFCBInit never supplies it.
constinit const IsamFCBInit gTransFileIsamFCBInit = {"trnpr", 24, 0, kFileModeVariable, 1, {4}, 0};

void encodeMemberTableRow(const MemberTableRow& row, std::span<std::uint8_t, kMemberTableRowSize> out) {
  std::uint8_t* p = out.data();
  // The whole 6-byte field is copied, terminator and padding included: "tax" gives three letters
  // and three zeros.
  std::memcpy(p, row.fName, kMemberNameSize);
  encodeKeyBlock(row.fFileMode, row.fIndexCount, row.fKeyLengths, row.fSpare, p + kMemberNameSize);
  // The key block takes 24 bytes (mode, count, 21 lengths, spare), so this block begins at 6 + 24
  // = 30 and its 16 bytes end the row at 46.
  encodeZeroRecBlock(row.fFileNumber, row.fZeroRecSize, row.fZeroRecName,
                     p + kMemberNameSize + kKeyBlockSize);
}

bool fillMEMFCBInit(int n, std::uint32_t recordLength, MEMFCBInit* out) {
  if (!isMemberFileNumber(n) || out == nullptr) return false;
  const MemberTableRow& row = gMEMFCBInitList[n];
  // Row position and stored number must agree; a row inserted out of place is refused here instead
  // of describing the wrong file.
  if (row.fFileNumber != n) return false;

  // The result is assembled in a local and assigned whole at the end, so `out` never holds a
  // half-filled definition.
  MEMFCBInit init;
  std::memcpy(init.fName, row.fName, kMemberNameSize);
  init.fName[kMemberNameSize - 1] = '\0';
  init.fRecordLength = recordLength;
  init.fTypicalLength = typicalRecordLength(n, recordLength);
  init.fFileMode = row.fFileMode;
  init.fIndexCount = row.fIndexCount;
  // All 21 one-byte entries are copied; those past fIndexCount are zero in the table.
  std::memcpy(init.fKeyLengths, row.fKeyLengths, kMaxIndexesPerFile);
  init.fSpare = row.fSpare;
  init.fMemberFileNumber = row.fFileNumber;
  init.fZeroRecSize = row.fZeroRecSize;
  std::memcpy(init.fZeroRecName, row.fZeroRecName, kZeroRecNameSize);
  // The 11 characters of a table name and their terminator already fill the 12 bytes; this keeps
  // the field terminated whatever a row holds.
  init.fZeroRecName[kZeroRecNameSize - 1] = '\0';
  *out = init;
  return true;
}

}  // namespace schema
