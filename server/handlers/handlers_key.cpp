// Key requests: the nine key finders 66 to 74, and 81, 35, 75 and 36.
//
// A client's key length is clamped to 0..142 and the buffer handed over
// holds at least 142 bytes (and the client's whole block), so that neither
// a short block nor a long length makes an operation read or write past
// it; the reply's P is as long as the larger of the block and the length.
#include <algorithm>

#include "schema/member_indexes.h"
#include "server/handlers/handler_support.h"

using namespace server_handlers;

namespace {

// Key flags: 0x1 the key given is in value form; 0x2 and 0x4 the key found
// is handed back in value form.
constexpr std::uint16_t kKeyFlagValueIn = 0x1;
constexpr std::uint16_t kKeyFlagsValueOut = 0x2 | 0x4;

using KeyFinder = bool (DM::*)(DMHandle, std::int16_t, std::int16_t, std::uint16_t, void*, std::int16_t,
                               std::int32_t*);

// In: s file; s index; us key flags; P key; s key length; b wantPos.
// Out: b found; P the key buffer; l pos when wantPos.
void FindKey(DM_GLOBAL* state, CMessage& message, KeyFinder finder) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const auto index = Next<std::int16_t>(message);
  const auto flags = Next<std::uint16_t>(message);
  const auto block = Next<CPointer>(message);
  const auto length = static_cast<std::int16_t>(ClampKeyLength(Next<std::int16_t>(message)));
  const bool wantPos = Next<bool>(message);
  KeyBuffer key(block, static_cast<std::uint32_t>(length));
  if (flags & kKeyFlagValueIn) CNetworkToHostByteOrderHelper::IndexKey(file, index, key.data());
  std::int32_t position = 0;
  const bool found =
      (Manager().*finder)(HandleOf(state), file, index, flags, key.data(), length, wantPos ? &position : nullptr);
  if (flags & kKeyFlagsValueOut) CHostToNetworkByteOrderHelper::IndexKey(file, index, key.data());
  message.Empty();
  message.Add(found);
  key.AddTo(message);
  if (wantPos) message.AddLong(found ? position : 0);
}

}  // namespace

void ServerDM::DMGetKey(DM_GLOBAL* state, CMessage& message) { FindKey(state, message, &DM::DMGetKey); }
void ServerDM::DMGTEKey(DM_GLOBAL* state, CMessage& message) { FindKey(state, message, &DM::DMGTEKey); }
void ServerDM::DMGTKey(DM_GLOBAL* state, CMessage& message) { FindKey(state, message, &DM::DMGTKey); }
void ServerDM::DMLTEKey(DM_GLOBAL* state, CMessage& message) { FindKey(state, message, &DM::DMLTEKey); }
void ServerDM::DMLTGetKey(DM_GLOBAL* state, CMessage& message) { FindKey(state, message, &DM::DMLTGetKey); }
void ServerDM::DMFirstKey(DM_GLOBAL* state, CMessage& message) { FindKey(state, message, &DM::DMFirstKey); }
void ServerDM::DMLastKey(DM_GLOBAL* state, CMessage& message) { FindKey(state, message, &DM::DMLastKey); }
void ServerDM::DMNextKey(DM_GLOBAL* state, CMessage& message) { FindKey(state, message, &DM::DMNextKey); }
void ServerDM::DMPrevKey(DM_GLOBAL* state, CMessage& message) { FindKey(state, message, &DM::DMPrevKey); }

void ServerDM::DMGetIndexDupsAllowed(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const auto index = Next<std::int16_t>(message);
  const bool dups = Manager().DMGetIndexDupsAllowed(HandleOf(state), file, index);
  message.Empty();
  message.Add(dups);
}

void ServerDM::DMTransformKey(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const auto index = Next<std::int16_t>(message);
  const auto block = Next<CPointer>(message);
  const std::int32_t length = ClampKeyLength(NextLong(message));
  KeyBuffer key(block, static_cast<std::uint32_t>(length));
  CNetworkToHostByteOrderHelper::IndexKey(file, index, key.data());
  const bool ok = Manager().DMTransformKey(HandleOf(state), file, index, key.data(), length);
  message.Empty();
  message.Add(ok);
  key.AddTo(message);
}

void ServerDM::DMUntransformKey(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const auto index = Next<std::int16_t>(message);
  const auto flags = Next<std::uint16_t>(message);
  const auto block = Next<CPointer>(message);
  const std::int32_t length = ClampKeyLength(NextLong(message));
  KeyBuffer key(block, static_cast<std::uint32_t>(length));
  const bool ok = Manager().DMUntransformKey(HandleOf(state), file, index, flags, key.data(), length);
  CHostToNetworkByteOrderHelper::IndexKey(file, index, key.data());
  message.Empty();
  message.Add(ok);
  key.AddTo(message);
}

void ServerDM::DMBuildKey(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const auto index = Next<std::int16_t>(message);
  const std::int32_t id = NextLong(message);
  const auto block = Next<CPointer>(message);
  // The operation writes the index's whole stored key, whatever the client sent.
  const schema::IndexDefinition* const definition = schema::memberIndex(file, index);
  const std::uint32_t stored = definition != nullptr ? definition->storedKeyLength() : 0;
  KeyBuffer key(block, stored, stored);
  CNetworkToHostByteOrderHelper::IndexKey(file, index, key.data());
  const bool ok = Manager().DMBuildKey(HandleOf(state), file, index, id, key.data());
  message.Empty();
  message.Add(ok);
  key.AddTo(message);
}

// The batch reads that no request reaches.
