/*
 * Creates standalone data files, superfile hosts and indexes, and defines the further index
 * members of an index. Each entry point that makes a disk file runs shared checks and then a
 * worker, which builds the header in a local copy, moves it into the number's control block and
 * makes the file. The worker sets a flag as soon as the file is on disk, and that flag decides
 * whether a later error also removes the file. Index creation only reserves the numbers after its
 * own; CREMEM must then be called for each to give it a key and open it.
 */
#include "isam/file_create.h"

#include <cstring>

#include "isam/errors.h"
#include "isam/fcb_io.h"
#include "isam/file_delete.h"
#include "isam/file_growth.h"
#include "isam/header_io.h"
#include "isam/platform/byte_routines.h"
#include "isam/platform/file_open.h"
#include "isam/registry.h"
#include "isam/resource_space.h"
#include "isam/resources.h"

namespace {

constexpr uint16_t kKeptCreateBits = 0x7FF6;       // without shared and read-only
constexpr uint16_t kDataPermanentBits = 0x86F4;
constexpr uint16_t kIndexPermanentBits = 0x06F4;
constexpr uint32_t kDataFeatures = 0x6F;
constexpr uint32_t kIndexFeatures = 0x68;
constexpr uint8_t kKeyTypeIndexBit = 0x10;
constexpr uint8_t kKeyTypeRefused = 0x03;
constexpr uint16_t kFlagsCarried = 0x0020;
constexpr uint16_t kHostExtension = 32768;
constexpr uint16_t kHostOwnExtension = 0x8000;
constexpr uint16_t kMemberExtension = 0xFFFF;
constexpr uint32_t kNoEnd = 0xFFFFFFFFu;
constexpr int kNodeHeader = 18;
constexpr int kSpaceKey = 12;              // key of a variable-length file's space index
constexpr int kSmallestSpaceEntries = 48;
constexpr int kStandaloneSpaceNode = 512;
constexpr int kFewSectors = 4;
constexpr int kMinRecord = 5;
constexpr int kStandaloneNameBound = 255;
constexpr uint32_t kHeaderStride = 128;
constexpr uint8_t kKeyPad = 0x20;
constexpr uint8_t kLead = 0x04;
constexpr uint8_t kTrail = 0x08;

bool in_table(int filno) { return filno >= 0 && filno < ixWNGV->nfils; }

// Gives a new header its version, the instance's layout defaults and empty counts and links. The
// name bound is chosen from superfile_kind, so the kind must be in the header before the call.
// File type, ends and extension size are not touched; the workers set them afterwards.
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
  if (mbcrat(file, file.hdr.file_mode) >= 0) return 0;
  // An existing name comes back from mbcrat under the data file's code whatever is being created,
  // so it is translated for an index. Every other failure becomes the general creation error of
  // the kind.
  if (ixWNGV->uerr_cod == IX_DAT_EXISTS) return index ? IX_IDX_EXISTS : IX_DAT_EXISTS;
  return index ? IX_IDX_CREATE_FAILED : IX_DAT_CREATE_FAILED;
}

// Fill, headers, the list of files and the counts: the last steps of every
// standalone creation.
int finish_creation(ixinstblk& inst, wfils& file, int numbers) {
  isam::FileHeader& h = file.hdr;
  // logical_end is the offset of the last byte, so the fill covers logical_end + 1 bytes from 0.
  // It has to come before the header writes, which would otherwise be overwritten by it.
  if (int rc = ixfillff(file, 0, h.logical_end + 1); rc != 0) return rc;
  if (h.file_type != IX_TYPE_FIXED)
    if (int rc = filhdr(file); rc != 0) return rc;
  if (int rc = wrthdr(file); rc != 0) return rc;
  if (!file.permanent) ixlruadd(file);
  ++inst.fils_open;
  if (h.file_type != IX_TYPE_INDEX) ++inst.dat_open;
  // A data file takes one number. An index takes its members' numbers too, though it counts as one
  // open file, so an index with 2 members adds 3 here and 1 to fils_open.
  inst.filnos_used = static_cast<int16_t>(inst.filnos_used + numbers);
  return 0;
}

// Removes a file whose creation failed after this creation made it on disk:
// closed without writing, its numbers freed, its name deleted. The number's
// counts were never raised, since counting is the last step of a creation.
void remove_failed(int filno) {
  wfils* f = ixfcbat(filno);
  if (f == nullptr) return;
  // The name is kept in the control block, which is reset before the delete, so it is copied out
  // first.
  char name[sizeof f->name];
  std::memcpy(name, f->name, sizeof name);
  if (ixlruon(*f)) ixlrudrop(*f);
  ixlclose(*f);
  // Only blocks that point back to this host are reset, so a number belonging to another file is
  // left alone. The loop reads the host's header and therefore runs before the host's own reset.
  for (int i = f->hdr.member_count; i >= 1; --i)
    if (wfils* m = ixfcbat(filno + i); m != nullptr && m->host == f) ixfcbreset(*m);
  ixfcbreset(*f);
  dltfil(name);
}

// After a creation: resources are enabled unless the mode holds 0x0800. A
// creation that failed once its file existed on disk is undone: a file that
// never got as far as being counted open is taken apart here, one that
// failed to get its resources is deleted as any open file is; a file this
// call did not make (the name existed, the number was taken) is never
// touched.
int ixsetres(int filno, int rc, bool made, uint16_t mode) {
  if (rc != 0) {
    if (made) remove_failed(filno);
    return rc;
  }
  if (mode & IX_FM_NO_RESOURCES) return 0;
  wfils* f = ixfcbat(filno);
  // Variable-length records are the resource space of the other files.
  if (f == nullptr || !ixresgrid(*f)) return 0;
  // The caller gets the error of ENARES; the result of the delete is not looked at.
  if (int e = ENARES(filno); e != 0) {
    DELFIL(filno);
    return e;
  }
  return 0;
}

// Worker for data files and superfile hosts. Up to the creation on disk an error leaves at most a
// reset control block. Once `made` is true the block holds an open file, and cleaning up is left
// to ixsetres.
int icredat(int filno, const char* name, uint16_t reclen, uint16_t xtdsiz, uint16_t mode, bool& made) {
  ixinstblk& inst = *ixWNGV;
  const bool superfile = (mode & IX_FM_SUPERFILE) != 0;
  uint16_t kept = mode & kKeptCreateBits;
  // A host is itself a variable-length file and permanent, whatever the caller's mode says.
  if (superfile) kept |= IX_FM_PERMANENT | IX_FM_VARIABLE;
  if (mode & IX_FM_LOG1) return IX_LOG_MODE;
  if (!in_table(filno)) return IX_FILNO_RANGE;
  wfils* f = ixgetfcb(filno);
  if (f == nullptr) return inst.uerr_cod;
  if (f->state != IX_FCB_FREE) return IX_FILNO_IN_USE;

  isam::FileHeader h;
  h.superfile_kind = superfile ? IX_KIND_HOST : IX_KIND_STANDALONE;
  const bool variable = (kept & IX_FM_VARIABLE) != 0;
  if (variable) {
    // Node size of the space index: a host uses the instance's, a standalone file 128 bytes a
    // sector up to 3 sectors and 512 from 4 on. With 2 sectors that is 256.
    int node = superfile ? inst.node_size
                         : (inst.sectors < kFewSectors ? inst.sectors * 128 : kStandaloneSpaceNode);
    if (node - kNodeHeader < kSmallestSpaceEntries) return IX_NODE_TOO_SMALL;
    h.node_size = static_cast<uint16_t>(node);
    h.nonleaf_key_space = static_cast<uint16_t>(node - kNodeHeader);
    h.leaf_entry_limit = static_cast<uint16_t>(node / 4);
    // Whole 12-byte entries that fit after the node header, less one. For a 512-byte node, 494 /
    // 12 gives 41 entries, 492 bytes, and the limit becomes 480.
    h.leaf_key_space = static_cast<uint16_t>(((node - kNodeHeader) / kSpaceKey) * kSpaceKey - kSpaceKey);
    h.key_type_bit10 = 2;
  } else if (reclen < kMinRecord) {
    return IX_RECLEN_TOO_SMALL;
  }
  h.record_length = reclen;
  h.file_mode = kept;
  h.permanent_mode = kept & kDataPermanentBits;
  h.features = kDataFeatures;

  ixfcbreset(*f);
  f->hdr = h;
  f->host = f;
  f->permanent = (kept & IX_FM_PERMANENT) != 0;
  cpynbuf(f->name, name, sizeof f->name);
  if (int rc = ixlcreate(*f, false); rc != 0) {
    ixfcbreset(*f);
    return rc;
  }
  // From here on the file on disk is this call's own, so an error makes ixsetres remove it.
  made = true;
  f->state = IX_FCB_OPEN;
  setver(*f);

  isam::FileHeader& fh = f->hdr;
  if (variable) {
    if (int rc = ixgetkbf(*f, kSpaceKey); rc != 0) return rc;
    fh.file_type = IX_TYPE_VARIABLE;
    f->write_pos = isam::kShortHeaderSize;
    fh.logical_end = fh.node_size - 1u;
    fh.key_length = kSpaceKey;
  } else {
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
  return finish_creation(inst, *f, 1);
}

// Worker for an index and the numbers of its further members. The members' keys are not known yet:
// their blocks are only chained to the host here and marked reserved at the end, and icremem fills
// them in.
int icreidx(int filno, const char* name, uint16_t keylen, uint8_t keytype, uint8_t dup, int members,
            uint16_t xtdsiz, uint16_t mode, bool& made) {
  ixinstblk& inst = *ixWNGV;
  if (members < 0 || members > IX_MAX_MEMBERS) return IX_BAD_MEMBER;
  if (filno < 0 || filno + members >= inst.nfils) return IX_FILNO_RANGE;
  if (mode & IX_FM_LOG1) return IX_LOG_MODE;
  // The index and its members take consecutive numbers, so all of them must be free before any
  // block is changed.
  for (int i = 0; i <= members; ++i) {
    wfils* f = ixgetfcb(filno + i);
    if (f == nullptr) return inst.uerr_cod;
    if (f->state != IX_FCB_FREE) return IX_FILNO_IN_USE;
  }

  isam::FileHeader h;
  h.key_type_bit10 = (keytype & kKeyTypeIndexBit) ? 1 : 0;
  h.features = kIndexFeatures;
  h.node_size = static_cast<uint16_t>(inst.node_size);
  h.superfile_kind = IX_KIND_STANDALONE;
  if (int rc = ixidxcap(h, keylen, dup, keytype & static_cast<uint8_t>(~kKeyTypeIndexBit), mode & IX_FM_LOGGING);
      rc != 0)
    return rc;
  h.file_mode = mode & kKeptCreateBits;
  h.permanent_mode = h.file_mode & kIndexPermanentBits;

  wfils* host = ixfcbat(filno);
  ixfcbreset(*host);
  host->hdr = h;
  host->host = host;
  host->write_pos = isam::kShortHeaderSize;
  host->permanent = (h.file_mode & IX_FM_PERMANENT) != 0;
  cpynbuf(host->name, name, sizeof host->name);
  if (int rc = ixlcreate(*host, true); rc != 0) {
    ixfcbreset(*host);
    return rc;
  }
  made = true;
  host->state = IX_FCB_OPEN;
  wfils* previous = host;
  for (int i = 1; i <= members; ++i) {
    wfils* m = ixfcbat(filno + i);
    ixfcbreset(*m);
    m->host = host;
    // The chain runs in member order from the host; the last step below walks it to reserve the
    // numbers.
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
  // Room for 1 + members headers of 128 bytes, rounded up to whole nodes. With 512-byte nodes, 3
  // members fit in one node and the end is 511; 4 members need 640 bytes, so two nodes and 1023.
  fh.logical_end = node * ((members * kHeaderStride + node + 127) / node) - 1;
  fh.physical_end = fh.logical_end;
  // IX_FM_LOG1 is refused when the caller passes it; IX_FM_LOG2 brings it in here.
  if (mode & IX_FM_LOG2) {
    fh.file_mode |= IX_FM_LOG1;
    fh.permanent_mode |= IX_FM_LOGGING;
  }
  if (fh.permanent_mode & IX_FM_LOG2) fh.extension_size = static_cast<uint16_t>(ixsetextsiz(xtdsiz, node));
  host->hash_shift = ixhash_shift(*host);
  if (int rc = finish_creation(inst, *host, 1 + members); rc != 0) return rc;
  // Reserved is the state icremem demands, so members can be defined only after the host was
  // created completely.
  for (wfils* m = host->next_member; m != nullptr; m = m->next_member) m->state = IX_FCB_RESERVED;
  return 0;
}

// Defines member `m` of an open index whose number is still reserved. Node size, superfile kind
// and logging come from the host, since both share one file. A refused key or a failed key buffer
// leaves the number reserved, so the call can be repeated.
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
  // Member headers follow the host's at 128-byte steps: with the host's header at 0, member 2 has
  // its header at 256.
  h.header_position = hh.header_position + kHeaderStride * static_cast<uint32_t>(m);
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
  // The member keeps no file ends of its own; both are set to all ones, after setver.
  mh.logical_end = mh.physical_end = kNoEnd;
  mh.extension_size = kMemberExtension;
  mh.file_mode = hh.file_mode;
  mh.flags = hh.flags & kFlagsCarried;
  mh.file_type = IX_TYPE_INDEX;
  member->state = IX_FCB_OPEN;
  return wrthdr(*member);
}

// The first pass of a creation: a name with the member separator names a
// superfile member, made by the superfile layer inside its open host.
int member_name_refusal(const char* name, uint16_t mode) {
  if (std::strchr(name, ixWNGV->member_sep) == nullptr) return 0;
  if (mode & IX_FM_SUPERFILE) return IX_SUPER_IN_SUPER;
  return IX_SUPER_NOT_OPEN;
}

// The checks every creation entry point makes before its worker.
int creation_prologue(int filno, const char*& name) {
  uerr(0);
  if (ixWNGV == nullptr || !ixWNGV->initialised()) return IX_NOT_INITIALISED;
  // The table is grown for `filno` alone. Whether the number, and an index's members after it,
  // really fit is checked by the workers, which also refuse negative numbers.
  if (filno >= ixWNGV->nfils) redofils(filno);
  if (name == nullptr) name = "";
  // A longer name would have to be cut, and the cut name is another file.
  if (std::strlen(name) > IX_FILE_NAME_MAX) return IX_NAME_TOO_LONG;
  return 0;
}

}  // namespace

// Works out how many key bytes a node may hold. The header is partly filled in even when the key
// is refused, so the workers here pass a local copy.
int ixidxcap(isam::FileHeader& index, uint16_t keylen, uint8_t dup, uint8_t keytype, uint16_t logging) {
  index.key_length = keylen;
  index.key_type = keytype;
  index.duplicates = dup;
  index.key_pad = kKeyPad;
  const int node = index.node_size;
  // Each of the two key type bits adds one byte to the stored key, and an entry of a unique index
  // adds 4 more. Key length 10 with both bits gives k = 12 and e = 16.
  const int k = keylen + ((keytype & kLead) ? 1 : 0) + ((keytype & kTrail) ? 1 : 0);
  const int e = k + 4;
  const int space = node - kNodeHeader;
  index.nonleaf_key_space = static_cast<uint16_t>(space > 0 ? space : 0);
  if (space <= 0 || space / e <= 2) return IX_NODE_TOO_SMALL;
  // A duplicates key ends in the 4-byte record position.
  if (keylen >= 256 || keylen == 0 || (dup && keylen < 4)) return IX_KEY_TOO_LONG;
  if (keytype & kKeyTypeRefused) return IX_KEY_TYPE;
  // Without a logging facility the capacity search stops at the full space.
  if (logging != 0 && ixWNGV->logging_support == 0) return IX_LOG_MODE;
  // Leaf entries of a duplicates index count without the extra 4 bytes, as their key already ends
  // in the position. The length check above also keeps k from being 0 in this division.
  const int n = dup ? space / k : space / e;
  if (n <= 2) return IX_NODE_TOO_SMALL;
  // Both forms stay short of the full n entries. With 494 bytes of space and k = 10, unique keys
  // give n = 35 and 14 * 35 - 10 = 480; duplicates give n = 49 and 10 * 48 = 480.
  index.leaf_key_space = static_cast<uint16_t>(dup ? k * (n - 1) : e * n - k);
  index.leaf_entry_limit = static_cast<uint16_t>(node / 4);
  return 0;
}

int CREDAT(int filno, const char* name, uint16_t reclen, uint16_t xtdsiz, uint16_t mode) {
  if (int rc = creation_prologue(filno, name); rc != 0) return uerr(rc);
  if (mode & IX_FM_SUPERFILE) {
    mode |= IX_FM_PERMANENT;
    reclen = 0;
    // A host keeps the caller's extension size only when its top bit is set: 4096 becomes 32768,
    // while 40000 stays.
    if (!(xtdsiz & kHostOwnExtension)) xtdsiz = kHostExtension;
  }
  if (int rc = member_name_refusal(name, mode); rc != 0) return uerr(rc);
  bool made = false;
  int rc = icredat(filno, name, reclen, xtdsiz, mode, made);
  return uerr(ixsetres(filno, rc, made, mode));
}

int CREDATX(int filno, const char* name, uint16_t reclen, uint16_t xtdsiz, uint16_t mode) {
  return CREDAT(filno, name, reclen, xtdsiz, mode);
}

int CREIDX(int filno, const char* name, uint16_t keylen, uint8_t keytype, uint8_t dup, int members,
           uint16_t xtdsiz, uint16_t mode) {
  if (int rc = creation_prologue(filno, name); rc != 0) return uerr(rc);
  // An index whose name has the separator is refused whatever the mode, before anything is made.
  if (std::strchr(name, ixWNGV->member_sep) != nullptr) return uerr(IX_SUPER_NOT_OPEN);
  bool made = false;
  int rc = icreidx(filno, name, keylen, keytype, dup, members, xtdsiz, mode, made);
  return uerr(ixsetres(filno, rc, made, mode));
}

int CREIDXX(int filno, const char* name, uint16_t keylen, uint8_t keytype, uint8_t dup, int members,
            uint16_t xtdsiz, uint16_t mode) {
  return CREIDX(filno, name, keylen, keytype, dup, members, xtdsiz, mode);
}

// Does without the shared checks: there is no name, and the table need not grow, because the
// member's number was reserved when the index was created.
int CREMEM(int filno, uint16_t keylen, uint8_t keytype, uint8_t dup, int m) {
  uerr(0);
  if (ixWNGV == nullptr || !ixWNGV->initialised()) return uerr(IX_NOT_INITIALISED);
  return uerr(icremem(filno, keylen, keytype, dup, m));
}
