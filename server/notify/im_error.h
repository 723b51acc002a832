// The notification layer's result record, its codes and its step numbers.
//
// Every entry point of the layer fills an IMError; nothing throws. The code
// says what went wrong, fIMFunction which step of the layer found it, and
// for a system failure (kIMSystemError) fNativeFunction and fNativeErrorCode
// name the system call and its errno.
#pragma once

#include <array>
#include <cstdint>

struct IMError {
  std::int32_t fErrorCode = 0;        // kIM... code, 0 success
  std::int32_t fIMFunction = 0;       // kIMFn... step, 0 when none
  std::int32_t fNativeFunction = 0;   // kIMNative... system call, 0 when none
  std::int16_t fNativeErrorCode = 0;  // errno; meaningful with kIMSystemError

  bool IsError() const { return fErrorCode != 0; }
  bool operator==(IMError const&) const = default;
};

// fErrorCode values.
inline constexpr std::int32_t kIMNoErr = 0;
inline constexpr std::int32_t kIMBadHandle = 1;        // not a live notification handle
inline constexpr std::int32_t kIMNoMemory = 2;         // also: a list failed to grow
inline constexpr std::int32_t kIMNotEnabled = 3;       // messaging is switched off
inline constexpr std::int32_t kIMBufferTooSmall = 4;   // for the waiting message
inline constexpr std::int32_t kIMQueueFull = 5;        // incoming message queue
inline constexpr std::int32_t kIMNoEvent = 10;
inline constexpr std::int32_t kIMNoUser = 11;          // no user registered on this handle
inline constexpr std::int32_t kIMBadQueueType = 13;    // a received message names no queue
inline constexpr std::int32_t kIMNodeDead = 18;        // a node failed five sends in a row
inline constexpr std::int32_t kIMFileLocked = 19;      // lock slot 60 held by another user
inline constexpr std::int32_t kIMSystemError = 9998;   // fNativeErrorCode holds errno
inline constexpr std::int32_t kIMInternal = 9999;      // bad state, argument or message

// fIMFunction: the layer's steps.
inline constexpr std::int32_t kIMFnGlobalRegisterEventQueue = 1021;
inline constexpr std::int32_t kIMFnManagerAddNotifyMessage = 1040;
inline constexpr std::int32_t kIMFnManagerGetNotifyMessage = 1041;
inline constexpr std::int32_t kIMFnMQueueAddLastMessage = 1100;
inline constexpr std::int32_t kIMFnMQueueInitialize = 1101;
inline constexpr std::int32_t kIMFnMQueueGetFirstMessage = 1102;
inline constexpr std::int32_t kIMFnFieldChangedAddEventToQueue = 1160;
inline constexpr std::int32_t kIMFnFieldChangedBuildOutgoingMessage = 1161;
inline constexpr std::int32_t kIMFnFieldChangedGetEvent = 1162;
inline constexpr std::int32_t kIMFnFieldChangedHandleIncomingMessage = 1163;
inline constexpr std::int32_t kIMFnFieldChangedInitialize = 1164;
inline constexpr std::int32_t kIMFnFieldChangedPurge = 1165;
inline constexpr std::int32_t kIMFnCondUpdateBuildOutgoingMessage = 1180;
inline constexpr std::int32_t kIMFnCondUpdateHandleIncomingMessage = 1181;
inline constexpr std::int32_t kIMFnCondUpdateAddEventToQueue = 1182;
inline constexpr std::int32_t kIMFnCondUpdateGetEvent = 1183;
inline constexpr std::int32_t kIMFnCondUpdateInitialize = 1184;
inline constexpr std::int32_t kIMFnCondUpdatePurge = 1185;
inline constexpr std::int32_t kIMFnRouterBroadcastEvents = 1201;
inline constexpr std::int32_t kIMFnRouterProcessEvents = 1202;
inline constexpr std::int32_t kIMFnRouterGetLocalNode = 1203;  // also SetNotificationsRequested
inline constexpr std::int32_t kIMFnRouterInitialize = 1204;
inline constexpr std::int32_t kIMFnRouterPreProcessEvents = 1205;
inline constexpr std::int32_t kIMFnRouterRegisterEventQueue = 1206;
inline constexpr std::int32_t kIMFnRouterRegisterUser = 1207;
inline constexpr std::int32_t kIMFnRouterSetIMEnabled = 1208;
inline constexpr std::int32_t kIMFnRouterSyncWithNodeStoredList = 1209;
inline constexpr std::int32_t kIMFnRouterUnregisterUser = 1210;
inline constexpr std::int32_t kIMFnSocketServerInitialize = 1242;
inline constexpr std::int32_t kIMFnManagerTCPCreateNewNodeFromStored = 1301;
inline constexpr std::int32_t kIMFnManagerTCPGetLocalNode = 1302;
inline constexpr std::int32_t kIMFnManagerTCPInitialize = 1303;
inline constexpr std::int32_t kIMFnManagerTCPPreProcessNewNotifyMessages = 1304;
inline constexpr std::int32_t kIMFnManagerTCPVerifyExistingNode = 1306;
inline constexpr std::int32_t kIMFnNotifyTCPCancelListen = 1320;
inline constexpr std::int32_t kIMFnNotifyTCPInitialize = 1321;
inline constexpr std::int32_t kIMFnNotifyTCPListenMessage = 1322;
inline constexpr std::int32_t kIMFnNotifyTCPSendMessage = 1323;
inline constexpr std::int32_t kIMFnManagerTCPSendGeneralMessage = 1426;
inline constexpr std::int32_t kIMFnManagerNoNetworkVerifyExistingNode = 1442;

// fNativeFunction: the system calls of the transport's sender.
inline constexpr std::int32_t kIMNativeSocket = 1;
inline constexpr std::int32_t kIMNativeConnect = 2;
inline constexpr std::int32_t kIMNativeSend = 3;
inline constexpr std::int32_t kIMNativeRecv = 4;

inline constexpr IMError imMakeError(std::int32_t code, std::int32_t function) {
  return IMError{code, function, 0, 0};
}

// A system failure of call native with error number errno_value.
IMError imMakeSystemError(std::int32_t function, std::int32_t native, int errno_value);

// "%d-%d-%d-%d" of code, step, system call and system error number, cut to
// fit 31 characters and zero-terminated. The fourth number is printed only
// for kIMSystemError and is 0 for every other code.
std::array<char, 32> imConvertIMErrorToString(IMError const& error);
