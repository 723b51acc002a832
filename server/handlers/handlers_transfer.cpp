// File transfer: backup (61, 62), copy (112), restore (111) and pictures
// (3, 4). Client paths are resolved with ResolvePartialPath: one name in
// Databases or Graphics, never a reserved name; a refused path is a file
// that does not exist.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/file_reference.h"
#include "foundation/find_file.h"
#include "message/receive_settings.h"
#include "server/handlers/file_transfer.h"
#include "server/handlers/handler_support.h"
#include "serverfolders/server_folders.h"

using namespace server_handlers;

namespace {

// The largest file sent in a reply: what a client accepts, less the
// reply's other bytes (checked again as the reply grows).
std::size_t ReplyLimit() { return GetReceiveSettings().max_message_length; }

// Appends S name and R bytes for the file of the partial path when it reads
// whole with more than 0 bytes and the reply stays within the limit. False
// only when the reply cannot take it (memory, the limit); *added tells
// whether the pair went in.
bool AddFilePair(CMessage& message, const CKVString& partial, const CKVString& answered, bool* added) {
  *added = false;
  PartialPath path;
  std::vector<std::uint8_t> bytes;
  const std::size_t limit = ReplyLimit();
  if (!ResolvePartialPath(partial, &path) || !path.exists || !ReadServerFile(path, limit, &bytes) || bytes.empty()) {
    return true;
  }
  // Type bytes, size words, the longest length prefix of a string.
  constexpr std::uint64_t kPairOverhead = 5 + 7 + 5;
  const std::uint64_t after = std::uint64_t{message.GetLength()} + kPairOverhead +
                              static_cast<std::uint64_t>(answered.GetSizeOfString()) + bytes.size();
  // A writer that fails leaves the message as it was, but the first of
  // the two may have gone in: the caller then drops the whole reply.
  if (after > limit || !message.Add(answered) ||
      !message.Add(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) {
    return false;
  }
  *added = true;
  return true;
}

}  // namespace

void ServerDM::DMBeginBackup(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const bool pictures = Next<bool>(message);
  char path[1024] = {};
  DM& manager = Manager();
  const bool ok = manager.DMBeginBackup(HandleOf(state), path, pictures);
  AnswerBool(message, ok);
  if (!ok) return;

  FileSpec spec;
  spec.Set(path);
  const CKVString name = spec.GetName();
  bool added = false;
  bool whole = AddFilePair(message, name, name, &added) && added;
  if (whole) {
    FileSpec companion(spec);
    companion.SetExtension("box");
    const CKVString boxName = companion.GetName();
    whole = AddFilePair(message, boxName, boxName, &added);
  }
  if (whole && pictures && gServer != nullptr && gServer->GraphicsFolder() != nullptr) {
    CMFindFile finder;
    const std::string pattern = std::string(gServer->GraphicsFolder()->path) + ":*";
    for (bool more = finder.FindFirstFile(pattern.c_str()); more && whole; more = finder.FindNextFile()) {
      const CKVString picture = CKVString(GraphicsSupportFolderName) + ":" + finder.GetFoundFile();
      whole = AddFilePair(message, picture, picture, &added);
    }
  }
  // Without the company file whole there is no backup: the client hears
  // false and the file is no longer held for copying.
  if (!whole) {
    manager.DMEndBackup(HandleOf(state));
    AnswerBool(message, false);
  }
}

void ServerDM::DMEndBackup(DM_GLOBAL* state, CMessage& message) {
  AnswerBool(message, Manager().DMEndBackup(HandleOf(state)));
}

void ServerDM::DMCopyFile(DM_GLOBAL*, CMessage& message) {
  message.ResetCurrentIndex();
  const auto partial = Next<CKVString>(message);
  message.Empty();
  if (partial.IsEmpty()) return;
  PartialPath path;
  if (!ResolvePartialPath(partial, &path)) return;
  bool added = false;
  if (!AddFilePair(message, partial, path.name, &added) || !added) message.Empty();
}

void ServerDM::DMMoveFile(DM_GLOBAL*, CMessage& message) {
  message.ResetCurrentIndex();
  bool written = false;
  CKVString answered;
  do {
    const auto partial = Next<CKVString>(message);
    const auto bytes = Next<CPointer>(message);
    answered = partial;
    PartialPath path;
    CKVString taken;
    if (partial.IsEmpty() || bytes.SizeOf() == 0 || !ResolvePartialPath(partial, &path)) continue;
    if (!WriteRestoredFile(path, static_cast<const void*>(bytes), bytes.SizeOf(), &taken)) continue;
    written = true;
    answered = taken;
  } while (message.CanGetNext());
  AnswerBool(message, written);
  if (written) message.Add(answered);
}

void ServerDM::DMWriteGraphicHandle(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto name = Next<CKVString>(message);
  const auto block = Next<CPointer>(message);
  if (!IsCompanyFileName(name)) {
    AnswerBool(message, false);
    return;
  }
  const OwnedHandle picture(muAllocHandle(static_cast<std::int32_t>(block.SizeOf())));
  if (picture.get() == nullptr) {
    AnswerBool(message, false);
    return;
  }
  if (block.SizeOf() > 0) std::memcpy(*picture.get(), static_cast<const void*>(block), block.SizeOf());
  AnswerBool(message, Manager().DMWriteGraphicHandle(HandleOf(state), name, picture.get()));
}

void ServerDM::DMReadGraphicHandle(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto name = Next<CKVString>(message);
  const OwnedHandle picture(IsCompanyFileName(name) ? Manager().DMReadGraphicHandle(HandleOf(state), name) : nullptr);
  message.Empty();
  const std::int32_t size = muHandleSize(picture.get());
  message.Add(size > 0 ? CPointer(*picture.get(), static_cast<std::uint32_t>(size)) : CPointer());
}
