// Transaction, identifier and information requests: 49 to 51, 53, 93, 91,
// 45, 5, 55, 92, 54, 120, 56, 34, 43, 63 and 119, and the slots that no
// request reaches.
#include <array>
#include <cstring>

#include "datamanager/state/dm_global.h"
#include "datamanager/transactions/trans_controller.h"
#include "dmtypes/dm_error.h"
#include "server/handlers/connections.h"
#include "server/handlers/handler_support.h"

using namespace server_handlers;

namespace {

// A version record from a Handle that the Data Manager made for the caller:
// its first 24 bytes in network order, zeros when there is none.
void AnswerVersionInfo(CMessage& message, char** handle) {
  VER_INFO info;
  if (muHandleSize(handle) >= static_cast<std::int32_t>(VER_INFO::kSize)) {
    std::memcpy(info.bytes, *handle, VER_INFO::kSize);
    CHostToNetworkByteOrderHelper::VersionInfo(info);
  }
  muDisposeHandle(handle);
  message.Empty();
  message.Add(info.bytes, VER_INFO::kSize);
}

}  // namespace

// ---- transactions ------------------------------------------------------------

void ServerDM::DMBeginTransaction(DM_GLOBAL* state, CMessage& message) {
  // On the loop, the wait for the transaction slot puts the request back
  // rather than hold the one thread every connection is served on.
  const int waited = server_handlers::TimesRequestWaited();
  if (waited < 0) {
    AnswerBool(message, Manager().DMBeginTransaction(HandleOf(state)));
    return;
  }
  if (waited < kTransSlotRetries && state->GetTransController().BeginWouldWait()) {
    server_handlers::RetryRequestLater(kTransSlotRetryInterval);
    return;
  }
  const DMTransSingleSlotAttempt once;
  AnswerBool(message, Manager().DMBeginTransaction(HandleOf(state)));
}
void ServerDM::DMAbortTransaction(DM_GLOBAL* state, CMessage& message) {
  AnswerBool(message, Manager().DMAbortTransaction(HandleOf(state)));
}
void ServerDM::DMCommitTransaction(DM_GLOBAL* state, CMessage& message) {
  AnswerBool(message, Manager().DMCommitTransaction(HandleOf(state)));
}
void ServerDM::DMIsInTransaction(DM_GLOBAL* state, CMessage& message) {
  AnswerBool(message, Manager().DMIsInTransaction(HandleOf(state)));
}

// ---- identifiers and errors ------------------------------------------------------

void ServerDM::DMGetNextSetID(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const std::int32_t id = Manager().DMGetNextSetID(HandleOf(state), file);
  message.Empty();
  message.AddLong(id);
}

void ServerDM::DMGetError(DM_GLOBAL* state, CMessage& message) {
  const std::int16_t code = Manager().DMGetError(HandleOf(state));
  message.Empty();
  message.Add(code);
}

void ServerDM::DMGetLastError(DM_GLOBAL* state, CMessage& message) {
  DMError error{};
  Manager().DMGetLastError(HandleOf(state), &error);
  std::array<std::uint8_t, kDMErrorWireSize> bytes{};
  encodeDMError(error, bytes);
  message.Empty();
  message.Add(bytes.data(), kDMErrorWireSize);
}

// ---- versions, country code, collating sequence, space, events ---------------------

void ServerDM::DMGetVersion(DM_GLOBAL* state, CMessage& message) {
  DMINIT_STRUCT init;
  Manager().DMGetVersion(HandleOf(state), &init);
  CHostToNetworkByteOrderHelper::DMConfig(init);
  message.Empty();
  message.Add(init.bytes, DMINIT_STRUCT::kSize);
}

void ServerDM::DMGetVersionInfo(DM_GLOBAL* state, CMessage& message) {
  AnswerVersionInfo(message, Manager().DMGetVersionInfo(HandleOf(state)));
}

void ServerDM::DMGetVersionInfoForFile(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto name = Next<CKVString>(message);
  // Only a name the Data Manager could open is looked up: one file of the
  // Databases folder.
  AnswerVersionInfo(message,
                    IsCompanyFileName(name) ? Manager().DMGetVersionInfoForFile(HandleOf(state), name) : nullptr);
}

void ServerDM::DMSetVersionInfo(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  // Exactly one record: a longer element would store zeros, a shorter one
  // part of a record.
  const CMessageElement element = message.GetCurrentElement();
  if (!element.IsInside() || element.GetVariableSizedDataSize() != static_cast<std::int64_t>(VER_INFO::kSize)) {
    AnswerBool(message, false);
    return;
  }
  VER_INFO info;
  message.GetNext(info.bytes, VER_INFO::kSize);
  CNetworkToHostByteOrderHelper::VersionInfo(info);
  OwnedHandle handle(muAllocHandle(VER_INFO::kSize));
  if (handle.get() == nullptr) {
    AnswerBool(message, false);
    return;
  }
  std::memcpy(*handle.get(), info.bytes, VER_INFO::kSize);
  AnswerBool(message, Manager().DMSetVersionInfo(HandleOf(state), handle.get()));
}

void ServerDM::DMGetCountryCode(DM_GLOBAL* state, CMessage& message) {
  const int code = Manager().DMGetCountryCode(HandleOf(state));
  message.Empty();
  message.Add(code);
}

void ServerDM::DMSetCountryCode(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto code = Next<std::uint16_t>(message);
  AnswerBool(message, Manager().DMSetCountryCode(HandleOf(state), code));
}

void ServerDM::DMGetAlternateSequence(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const auto index = Next<std::int16_t>(message);
  std::int16_t table[kAlternateSequenceSize / 2] = {};
  const bool ok = Manager().DMGetAlternateSequence(HandleOf(state), file, index, table);
  CHostToNetworkByteOrderHelper::PList(table, kAlternateSequenceSize, 2);
  message.Empty();
  message.Add(ok);
  message.Add(table, kAlternateSequenceSize);
}

void ServerDM::DMHasEnoughFreeSpace(DM_GLOBAL* state, CMessage& message) {
  AnswerBool(message, Manager().DMHasEnoughFreeSpace(HandleOf(state)));
}

// The notification layer is switched off in this server: its refusal is
// success, so the client always hears true.
void ServerDM::DMBroadcastEvents(DM_GLOBAL* state, CMessage& message) {
  Manager().DMBroadcastEvents(HandleOf(state));
  AnswerBool(message, true);
}

void ServerDM::DMSetNotificationsRequested(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const std::int32_t user = NextLong(message);
  const bool requested = Next<bool>(message);
  AnswerBool(message, Manager().DMSetNotificationsRequested(HandleOf(state), user, requested));
}

// Company-file information that no request reaches.
