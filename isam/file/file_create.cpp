/*
 * Makes data files, index files, index members and superfile members, each left open under its
 * file number. The public calls run shared checks, send a name with a member separator to cresmem,
 * and otherwise hand over to a worker. The worker refuses bad arguments while nothing is taken
 * yet, builds a header in a local variable, claims the control block through take_place, and then
 * completes the header inside the block. Filling, header writing and counting come last, so a
 * failure before the counts can be undone without correcting them. The `made` flag carries from
 * worker to caller whether a file on disk has to be removed again.
 */
#include "isam/file/file_create.h"

#include <cstring>

#include "isam/control/fcb_io.h"
#include "isam/control/file_growth.h"
#include "isam/control/header_io.h"
#include "isam/control/var_header.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/file/file_delete.h"
#include "isam/file/file_open_close.h"
#include "isam/file/superfile.h"
#include "isam/platform/byte_routines.h"
#include "isam/platform/file_open.h"
#include "isam/store/resources.h"
#include "isam/tree/node_header.h"

namespace {

constexpr uint16_t kKeptCreateBits = 0x7FF6;       // without shared and read-only
constexpr uint16_t kDataPermanentBits = 0x86F4;
constexpr uint16_t kIndexPermanentBits = 0x06F4;
constexpr uint32_t kDataFeatures = 0x6F;
constexpr uint32_t kIndexFeatures = 0x68;
// This bit of the caller's key type is stored as key_type_bit10 and stripped before ixidxcap sees
// the rest.
constexpr uint8_t kKeyTypeIndexBit = 0x10;
constexpr uint8_t kKeyTypeRefused = 0x03;
constexpr uint16_t kFlagsCarried = 0x0020;
constexpr uint16_t kHostExtension = 32768;
constexpr uint16_t kHostOwnExtension = 0x8000;
constexpr uint16_t kMemberExtension = 0xFFFF;
// Stands in both end fields of superfile members and of members defined by CREMEM, in place of a
// real end offset.
constexpr uint32_t kNoEnd = 0xFFFFFFFFu;
constexpr int kSpaceKey = 12;              // key of a variable-length file's space index
constexpr int kSmallestSpaceEntries = 48;
constexpr int kStandaloneSpaceNode = 512;
constexpr int kFewSectors = 4;
constexpr int kMinRecord = 5;
constexpr int kStandaloneNameBound = 255;
constexpr uint8_t kKeyPad = 0x20;
// Each of these two key type bits makes ixidxcap reckon one more byte per key.
constexpr uint8_t kLead = 0x04;
constexpr uint8_t kTrail = 0x08;

bool in_table(int filno) { return filno >= 0 && filno < ixWNGV->nfils; }

// Stamps version, layout defaults and cleared links into a header already in its control block.
// superfile_kind must be set by then, because the name length bound depends on it.
// header_position, member_ordinal and member_count are left as they are.
void setver(wfils& file) {
  const ixinstblk& inst = *ixWNGV;
  isam::FileHeader& h = file.hdr;
  h.update_state = isam::kUpdateClean;
  h.version = isam::kHeaderVersion;
  h.layout_default1 = inst.layout_defaults[0];
  h.record_alignment = inst.layout_defaults[1];
  h.layout_default3 = inst.layout_defaults[2];
  h.name_length_bound = h.superfile_kind == IX_KIND_STANDALONE ? kStandaloneNameBound
                                                               : static_cast<uint16_t>(inst.member_name_len);
  h.deleted_head = h.resource_anchor = h.member_link = h.serial_number = 0;
  h.active_count = h.root_node = h.zero32 = h.zero36 = h.leftmost_leaf = h.zero88 = 0;
}

// Makes the file on disk: 19 / 18 when the name exists, else 17 / 16.
int ixlcreate(wfils& file, bool index) {
  // mbcrat reports its reason through uerr_cod, which is read here before anything else can
  // overwrite it.
  if (mbcrat(file, file.hdr.file_mode) >= 0) return 0;
  if (ixWNGV->uerr_cod == IX_DAT_EXISTS) return index ? IX_IDX_EXISTS : IX_DAT_EXISTS;
  return index ? IX_IDX_CREATE_FAILED : IX_DAT_CREATE_FAILED;
}

// Fill, headers, the list of files and the counts: the last steps of every
// standalone creation.
int finish_creation(ixinstblk& inst, wfils& file, int numbers) {
  // logical_end is the offset of the last byte, so the fill length is one more: an end of 149
  // means 150 bytes.
  isam::FileHeader& h = file.hdr;
  // A member's space is its host record, filled when the host grew.
  if (!ixsupmember(file))
    if (int rc = ixfillff(file, 0, h.logical_end + 1); rc != 0) return rc;
  if (int rc = wrthdrall(file); rc != 0) return rc;
  // The counts rise only once fill and header have succeeded. An earlier failure therefore leaves
  // them untouched, which is why ixcrefree does not lower them.
  if (!file.permanent) ixlruadd(file);
  ++inst.fils_open;
  if (h.file_type != IX_TYPE_INDEX) ++inst.dat_open;
  // An index takes its own number and those of its reserved members together, so icremem adds
  // nothing here later.
  inst.filnos_used = static_cast<int16_t>(inst.filnos_used + numbers);
  return 0;
}

// Removes a file whose creation failed after this creation made it on disk:
// closed without writing, its numbers freed, its name deleted.
void remove_failed(int filno) {
  wfils* f = ixfcbat(filno);
  if (f == nullptr) return;
  // The name is copied out first because ixcrefree resets the block that holds it, and dltfil
  // needs it after the close.
  char name[sizeof f->name];
  std::memcpy(name, f->name, sizeof name);
  ixcrefree(filno);
  dltfil(name);
}

bool superfile_member(const ixmemberplace* member) { return member != nullptr; }

// A member's name must not be listed already in its host's member-name
// index (the member-name index itself has no name to list).
bool member_listed(const ixmemberplace* member) {
  return member != nullptr && member->name != nullptr && ixfndmem(*member->host, member->name) != 0;
}

// Gives a new file's control block its header and name and its place: a
// member's inside its host (refused with 19 / 18 when its name is listed),
// else a new file on disk, which `made` then reports.
int take_place(wfils& f, const isam::FileHeader& h, const char* name, const ixmemberplace* member, bool index,
               bool& made) {
  // The reset comes before the header is copied in, and from here on the block's own header is the
  // one to change; the caller's local copy no longer counts.
  ixfcbreset(f);
  f.hdr = h;
  // A file is its own host; only the further members of an index point to another block.
  f.host = &f;
  f.permanent = (h.file_mode & IX_FM_PERMANENT) != 0;
  cpynbuf(f.name, name, sizeof f.name);
  if (superfile_member(member)) {
    if (member_listed(member)) {
      ixfcbreset(f);
      return index ? IX_IDX_EXISTS : IX_DAT_EXISTS;
    }
    f.super = member->host;
    f.hdr.header_position = member->header_position;
    f.hdr.member_ordinal = member->ordinal;
    // A permanent file is kept off the LRU list by finish_creation. `made` stays false for a
    // member, since no file of its own was made on disk.
    f.permanent = true;
    return 0;
  }
  if (int rc = ixlcreate(f, index); rc != 0) {
    ixfcbreset(f);
    return rc;
  }
  made = true;
  return 0;
}

// After a creation: a creation that failed once its file existed on disk
// is undone here, a file this call did not make (the name existed, the
// number was taken) is never touched; a new file gets its resources.
int after_creation(int filno, int rc, bool made, uint16_t mode) {
  if (rc != 0) {
    if (made) remove_failed(filno);
    return rc;
  }
  return ixsetres(filno, mode);
}

}  // namespace

int ixsetres(int filno, uint16_t mode) {
  if (mode & IX_FM_NO_RESOURCES) return 0;
  if (int e = ENARES(filno); e != 0) {
    // A file without the resources it was made to have is no file: it goes.
    DELFIL(filno);
    // DELFIL leaves its own result in the instance, so the resource error is stored after it.
    return uerr(e);
  }
  return 0;
}

// Takes the block off the LRU list, closes the descriptor and then resets blocks, members first.
// The host goes last because the loop reads member_count from it and compares each member's host
// link with it; a number that belongs to another file is passed over.
void ixcrefree(int filno) {
  wfils* f = ixfcbat(filno);
  if (f == nullptr) return;
  if (ixlruon(*f)) ixlrudrop(*f);
  ixlclose(*f);
  for (int i = f->hdr.member_count; i >= 1; --i)
    if (wfils* m = ixfcbat(filno + i); m != nullptr && m->host == f) ixfcbreset(*m);
  ixfcbreset(*f);
}

// Arguments are refused before take_place, so those errors leave neither a file nor a claimed
// block. After it, a failure is left to the caller, which undoes it according to `made`.
int icredat(int filno, const char* name, uint16_t reclen, uint16_t xtdsiz, uint16_t mode, bool& made,
            const ixmemberplace* member) {
  ixinstblk& inst = *ixWNGV;
  const bool superfile = (mode & IX_FM_SUPERFILE) != 0;
  uint16_t kept = mode & kKeptCreateBits;
  // A superfile host is a permanent variable-length file whatever the mode says, so it takes the
  // space index branch below.
  if (superfile) kept |= IX_FM_PERMANENT | IX_FM_VARIABLE;
  if (mode & IX_FM_LOG1) return IX_LOG_MODE;
  if (!in_table(filno)) return IX_FILNO_RANGE;
  wfils* f = ixgetfcb(filno);
  if (f == nullptr) return inst.uerr_cod;
  if (f->state != IX_FCB_FREE) return IX_FILNO_IN_USE;

  isam::FileHeader h;
  h.superfile_kind = superfile ? IX_KIND_HOST : superfile_member(member) ? IX_KIND_MEMBER : IX_KIND_STANDALONE;
  const bool variable = (kept & IX_FM_VARIABLE) != 0;
  if (variable) {
    // A member's node and its host record header fill one node of the host.
    int node = superfile                  ? inst.node_size
               : superfile_member(member) ? inst.node_size - static_cast<int>(IX_VHDR_SUPER)
                                          : (inst.sectors < kFewSectors ? inst.sectors * 128 : kStandaloneSpaceNode);
    // The limit is in bytes: 48 hold four 12-byte keys, which leaves 36 bytes of leaf key space by
    // the formula below.
    if (node - isam::kNodeHeaderSize < kSmallestSpaceEntries) return IX_NODE_TOO_SMALL;
    h.node_size = static_cast<uint16_t>(node);
    h.nonleaf_key_space = static_cast<uint16_t>(node - isam::kNodeHeaderSize);
    h.leaf_entry_limit = static_cast<uint16_t>(node / 4);
    // Whole 12-byte keys that fit, less one. With 100 usable bytes, 8 keys fit and the result is
    // 96 - 12 = 84.
    h.leaf_key_space = static_cast<uint16_t>(((node - isam::kNodeHeaderSize) / kSpaceKey) * kSpaceKey - kSpaceKey);
    h.key_type_bit10 = 2;
  } else if (reclen < kMinRecord) {
    // Only fixed-length files have a smallest record; CREDAT passes 0 for a superfile host.
    return IX_RECLEN_TOO_SMALL;
  }
  h.record_length = reclen;
  h.file_mode = kept;
  h.permanent_mode = kept & kDataPermanentBits;
  h.features = kDataFeatures;

  if (int rc = take_place(*f, h, name, member, false, made); rc != 0) return rc;
  f->state = IX_FCB_OPEN;
  ixfcbchanged();
  // Has to follow take_place, which overwrites the whole header, and precede the fields set below.
  setver(*f);

  isam::FileHeader& fh = f->hdr;
  f->write_pos = fh.header_position;
  if (variable) {
    if (int rc = ixgetkbf(*f, kSpaceKey); rc != 0) return rc;
    fh.file_type = IX_TYPE_VARIABLE;
    f->write_pos += isam::kShortHeaderSize;
    fh.logical_end = fh.node_size - 1u;
    fh.key_length = kSpaceKey;
  } else {
    // For a record length of 50, 177 / 50 gives 3 records and an end of 149; for 200, 327 / 200
    // gives 1 and an end of 199.
    fh.file_type = IX_TYPE_FIXED;
    // The header takes the space of the first whole records, at least 128 bytes.
    fh.logical_end = uint32_t{reclen} * ((reclen + 127u) / reclen) - 1;
  }
  fh.key_type = 0;
  fh.key_pad = 0;
  fh.duplicates = 1;
  fh.physical_end = fh.logical_end;
  f->hash_shift = ixhash_shift(*f);
  fh.extension_size = (kept & IX_FM_LOG2) ? static_cast<uint16_t>(ixsetextsiz(xtdsiz, reclen)) : xtdsiz;
  if (superfile_member(member)) {
    // Replaces the ends and extension set above. The space belongs to the host, and
    // finish_creation skips the fill for a member, where logical_end + 1 would wrap to 0.
    fh.physical_end = fh.logical_end = kNoEnd;
    fh.extension_size = 0;
  }
  return finish_creation(inst, *f, 1);
}

// Claims filno for the host index and the next `members` numbers as a block. The members get
// linked control blocks now, but their key layouts come later through icremem.
int icreidx(int filno, const char* name, uint16_t keylen, uint8_t keytype, uint8_t dup, int members,
            uint16_t xtdsiz, uint16_t mode, bool& made, const ixmemberplace* member) {
  ixinstblk& inst = *ixWNGV;
  if (members < 0 || members > IX_MAX_MEMBERS) return IX_BAD_MEMBER;
  // The last number needed is filno + members: file 10 with 3 members needs 10 to 13, so a table
  // of at least 14.
  if (filno < 0 || filno + members >= inst.nfils) return IX_FILNO_RANGE;
  if (mode & IX_FM_LOG1) return IX_LOG_MODE;
  // All numbers are checked before the first is claimed, so a clash in the middle of the range
  // changes no block.
  for (int i = 0; i <= members; ++i) {
    wfils* f = ixgetfcb(filno + i);
    if (f == nullptr) return inst.uerr_cod;
    if (f->state != IX_FCB_FREE) return IX_FILNO_IN_USE;
  }

  isam::FileHeader h;
  h.key_type_bit10 = (keytype & kKeyTypeIndexBit) ? 1 : 0;
  h.features = kIndexFeatures;
  h.node_size = static_cast<uint16_t>(inst.node_size);
  h.superfile_kind = !superfile_member(member)       ? IX_KIND_STANDALONE
                     : (mode & IX_FM_MEMBER_INDEX) != 0 ? IX_KIND_NAME_INDEX
                                                        : IX_KIND_MEMBER;
  // Tests the bit rather than the whole kind. The node shrinks so that it and the record header in
  // the host together fill one host node.
  if (h.superfile_kind & IX_KIND_MEMBER) h.node_size = static_cast<uint16_t>(h.node_size - IX_VHDR_SUPER);
  // The key layout is settled on the local header, so an impossible key is refused before a file
  // exists on disk.
  if (int rc = ixidxcap(h, keylen, dup, keytype & static_cast<uint8_t>(~kKeyTypeIndexBit), mode & IX_FM_LOGGING);
      rc != 0)
    return rc;
  h.file_mode = mode & kKeptCreateBits;
  h.permanent_mode = h.file_mode & kIndexPermanentBits;

  wfils* host = ixfcbat(filno);
  if (int rc = take_place(*host, h, name, member, true, made); rc != 0) return rc;
  host->write_pos = host->hdr.header_position + isam::kShortHeaderSize;
  host->state = IX_FCB_OPEN;
  ixfcbchanged();
  wfils* previous = host;
  // Chains the member blocks from the host through next_member in number order; the final loop of
  // this function walks that chain.
  for (int i = 1; i <= members; ++i) {
    wfils* m = ixfcbat(filno + i);
    ixfcbreset(*m);
    m->host = host;
    m->super = host->super;
    previous->next_member = m;
    previous = m;
  }
  if (int rc = ixgetkbf(*host, keylen); rc != 0) return rc;
  setver(*host);
  isam::FileHeader& fh = host->hdr;
  fh.member_count = static_cast<uint16_t>(members);
  fh.extension_size = xtdsiz;
  fh.file_type = IX_TYPE_INDEX;
  const uint32_t node = fh.node_size;
  // Rounds the member headers plus 128 bytes up to whole nodes. Without members and with a node of
  // 512, 639 / 512 gives 1 and the end is 511.
  fh.logical_end = node * ((members * isam::kMemberHeaderStride + node + 127) / node) - 1;
  fh.physical_end = fh.logical_end;
  // A caller may not pass IX_FM_LOG1 itself; it is derived here from IX_FM_LOG2, and icremem hands
  // it on by copying the host's file mode.
  if (mode & IX_FM_LOG2) {
    fh.file_mode |= IX_FM_LOG1;
    fh.permanent_mode |= IX_FM_LOGGING;
  }
  if (superfile_member(member)) {
    fh.extension_size = 0;
    fh.physical_end = fh.logical_end = kNoEnd;
  } else if (fh.permanent_mode & IX_FM_LOG2) {
    fh.extension_size = static_cast<uint16_t>(ixsetextsiz(xtdsiz, node));
  }
  host->hash_shift = ixhash_shift(*host);
  if (int rc = finish_creation(inst, *host, 1 + members); rc != 0) return rc;
  // Members become reserved only after the host is complete. icremem accepts no other state.
  for (wfils* m = host->next_member; m != nullptr; m = m->next_member) m->state = IX_FCB_RESERVED;
  ixfcbchanged();
  return 0;
}

namespace {

// Turns a reserved block into an open member, taking node size, kind, mode and place from the
// host. Until the key buffer is obtained only a local header is changed, so after a refused key
// layout the number is still reserved and can be defined again.
int icremem(int filno, uint16_t keylen, uint8_t keytype, uint8_t dup, int m) {
  wfils* host = tstfnm(filno);
  if (host == nullptr) return ixWNGV->uerr_cod;
  if (host->hdr.file_type != IX_TYPE_INDEX) return IX_WRONG_FILE_TYPE;
  if (m < 1 || m > host->hdr.member_count) return IX_BAD_MEMBER;
  wfils* member = ixfcbat(filno + m);
  if (member == nullptr || member->state != IX_FCB_RESERVED || member->host != host) return IX_FILNO_IN_USE;

  const isam::FileHeader& hh = host->hdr;
  isam::FileHeader h;
  h.member_ordinal = hh.member_ordinal;
  h.node_size = hh.node_size;
  h.superfile_kind = hh.superfile_kind;
  h.key_type_bit10 = (keytype & kKeyTypeIndexBit) ? 1 : 0;
  h.member_number = static_cast<uint16_t>(m);
  // Member headers follow the host's at a fixed stride, so member 2 lies two strides behind it.
  h.header_position = hh.header_position + isam::kMemberHeaderStride * static_cast<uint32_t>(m);
  h.features = kIndexFeatures;
  if (int rc = ixidxcap(h, keylen, dup, keytype & static_cast<uint8_t>(~kKeyTypeIndexBit),
                        hh.file_mode & IX_FM_LOGGING);
      rc != 0)
    return rc;
  if (int rc = ixgetkbf(*member, keylen); rc != 0) return rc;
  member->hdr = h;
  member->hash_shift = host->hash_shift;
  member->super = host->super;
  member->permanent = host->permanent;
  member->write_pos = h.header_position + isam::kShortHeaderSize;
  setver(*member);
  isam::FileHeader& mh = member->hdr;
  mh.logical_end = mh.physical_end = kNoEnd;
  mh.extension_size = kMemberExtension;
  mh.file_mode = hh.file_mode;
  mh.flags = hh.flags & kFlagsCarried;
  mh.file_type = IX_TYPE_INDEX;
  member->state = IX_FCB_OPEN;
  ixfcbchanged();
  return wrthdr(*member);
}

// The open superfile host a member name names: its file number, or -1
// with 413 when it is not open even after opening it automatically.
int member_host(int filno, const char* name, int mode) {
  const int sep = ixsname(name, nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    char host[IX_FILE_NAME_MAX + 1];
    cpynbuf(host, name, static_cast<std::size_t>(sep) + 1);
    if (const int open = chkopn(host, 0); open >= 0) return open;
    if (pass == 0 && ixhstopn(filno, name, mode) != 0) break;
  }
  // Replaces whatever error the opening left, so callers return the code without storing it again.
  uerr(IX_SUPER_NOT_OPEN);
  return -1;
}

// The checks every creation entry point makes before its worker.
int creation_prologue(int filno, const char*& name) {
  uerr(0);
  if (ixWNGV == nullptr || !ixWNGV->initialised()) return IX_NOT_INITIALISED;
  // The outcome is not checked here: if the table is still too small, the worker's range check
  // refuses the number.
  if (filno >= ixWNGV->nfils) redofils(filno);
  if (name == nullptr) name = "";
  // A longer name would have to be cut, and the cut name is another file.
  if (std::strlen(name) > IX_FILE_NAME_MAX) return IX_NAME_TOO_LONG;
  return 0;
}

}  // namespace

// Fills the key fields as it goes, even when it then refuses, so callers pass a local header and
// drop it on error. Several faults at once yield the first in the order tested.
int ixidxcap(isam::FileHeader& index, uint16_t keylen, uint8_t dup, uint8_t keytype, uint16_t logging) {
  index.key_length = keylen;
  index.key_type = keytype;
  index.duplicates = dup;
  index.key_pad = kKeyPad;
  const int node = index.node_size;
  const int k = keylen + ((keytype & kLead) ? 1 : 0) + ((keytype & kTrail) ? 1 : 0);
  const int e = k + 4;
  const int space = node - isam::kNodeHeaderSize;
  index.nonleaf_key_space = static_cast<uint16_t>(space > 0 ? space : 0);
  // e is at least 4 even for a key length of 0, so this division is sound before the length has
  // been checked.
  if (space <= 0 || space / e <= 2) return IX_NODE_TOO_SMALL;
  // A duplicates key ends in the 4-byte record position.
  if (keylen >= 256 || keylen == 0 || (dup && keylen < 4)) return IX_KEY_TOO_LONG;
  if (keytype & kKeyTypeRefused) return IX_KEY_TYPE;
  // Without a logging facility the capacity search stops at the full space.
  if (logging != 0 && ixWNGV->logging_support == 0) return IX_LOG_MODE;
  // Unique keys are reckoned with 4 more bytes each, duplicates without, as their key already
  // holds the position. With 100 usable bytes and a plain 10-byte key, unique keys give n = 7 and
  // a leaf space of 14 * 7 - 10 = 88; duplicates give n = 10 and 10 * 9 = 90.
  const int n = dup ? space / k : space / e;
  if (n <= 2) return IX_NODE_TOO_SMALL;
  index.leaf_key_space = static_cast<uint16_t>(dup ? k * (n - 1) : e * n - k);
  index.leaf_entry_limit = static_cast<uint16_t>(node / 4);
  return 0;
}

int CREDAT(int filno, const char* name, uint16_t reclen, uint16_t xtdsiz, uint16_t mode) {
  if (int rc = creation_prologue(filno, name); rc != 0) return uerr(rc);
  if (mode & IX_FM_SUPERFILE) {
    // The member-name index takes the number after the host's, so the table must reach that far
    // too.
    if (filno + 1 >= ixWNGV->nfils) redofils(filno + 1);
    mode |= IX_FM_PERMANENT;
    reclen = 0;
    // An extension with the top bit set is the caller's own choice and stays, such as 40000; a
    // smaller one such as 4096 becomes 32768.
    if (!(xtdsiz & kHostOwnExtension)) xtdsiz = kHostExtension;
  }
  if (ixsname(name, nullptr) != 0) {
    if (mode & IX_FM_SUPERFILE) return uerr(IX_SUPER_IN_SUPER);
    const int host = member_host(filno, name, mode);
    if (host < 0) return IX_SUPER_NOT_OPEN;
    // IX_CRESMEM_DATA goes where CREIDX passes a key type and marks a data member. The extension
    // size is not handed on, as members have none.
    return uerr(cresmem(host, filno, name, std::strchr(name, ixWNGV->member_sep) + 1, reclen, IX_CRESMEM_DATA, 0, 0,
                        mode));
  }
  bool made = false;
  int rc = icredat(filno, name, reclen, xtdsiz, mode, made, nullptr);
  rc = after_creation(filno, rc, made, mode);
  if (rc == 0 && (mode & IX_FM_SUPERFILE)) {
    // Runs only once the host is open with its resources, because the index is made as a member
    // inside it.
    if (rc = ixcresi(filno, mode); rc != 0) {
      // The host stands complete and counted: it is closed, then removed.
      CLSFIL(filno, 0);
      dltfil(name);
      return uerr(rc);
    }
  }
  return uerr(rc);
}

int CREDATX(int filno, const char* name, uint16_t reclen, uint16_t xtdsiz, uint16_t mode) {
  return CREDAT(filno, name, reclen, xtdsiz, mode);
}

// Follows the path of CREDAT without the superfile steps. `members` only reserves numbers; each
// one is unusable until CREMEM defines it.
int CREIDX(int filno, const char* name, uint16_t keylen, uint8_t keytype, uint8_t dup, int members,
           uint16_t xtdsiz, uint16_t mode) {
  if (int rc = creation_prologue(filno, name); rc != 0) return uerr(rc);
  if (ixsname(name, nullptr) != 0) {
    const int host = member_host(filno, name, mode);
    if (host < 0) return IX_SUPER_NOT_OPEN;
    return uerr(cresmem(host, filno, name, std::strchr(name, ixWNGV->member_sep) + 1, keylen, keytype, dup, members,
                        mode));
  }
  bool made = false;
  int rc = icreidx(filno, name, keylen, keytype, dup, members, xtdsiz, mode, made, nullptr);
  return uerr(after_creation(filno, rc, made, mode));
}

int CREIDXX(int filno, const char* name, uint16_t keylen, uint8_t keytype, uint8_t dup, int members,
            uint16_t xtdsiz, uint16_t mode) {
  return CREIDX(filno, name, keylen, keytype, dup, members, xtdsiz, mode);
}

// Needs neither the name checks nor a larger table, since the host must already be open and its
// member numbers reserved.
int CREMEM(int filno, uint16_t keylen, uint8_t keytype, uint8_t dup, int m) {
  uerr(0);
  if (ixWNGV == nullptr || !ixWNGV->initialised()) return uerr(IX_NOT_INITIALISED);
  return uerr(icremem(filno, keylen, keytype, dup, m));
}
