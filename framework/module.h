// The per-module object the host drives: twelve operations in the host's
// fixed slot order. The destructor comes after them so no slot moves.
//
// The contract between a host and a plug-in, in one place (hostlib's
// host/abi.h says the same from the host's side).
//
// Call order. The host loads the library, resolves _CreateModule, _GetName
// and _GetVersion by name, and may call the last two at any time. Per
// configured module:
//   1. _CreateModule: a new Module, or null when memory ran out.
//   2. SetWatchdogTimeout (optional; only before Initialize does it reach
//      the watchdog request).
//   3. Initialize, once. Its result is 1 when every group was bound and
//      every command created; 0 when memory ran out part-way: the host
//      shows the module as failed and does not scan it (only Destroy may
//      follow).
//   4. Repeatedly, one scan: IsScanDue; when it is 1, ScheduleCommands,
//      then for each Command at the front of GetRequestQueue(): Prepare,
//      send GetRequestLength characters of GetRequest, store the reply
//      from position 0 of GetReplyBuffer (at most GetReplyBufferSize - 1
//      characters, the last one stays NUL) asking IsReplyComplete after
//      each, ParseReply, pop the Command, ReportResult with the status
//      (ParseReply's, or a host code when the exchange failed). Then
//      RecordScan once.
//   5. Destroy. No Command pointer of the Module is used afterwards.
// GetModuleAddress, GetScanMode, GetHostValue and ClearModuleAddress may
// be called at any time after Initialize.
//
// Every scan runs IsScanDue, ScheduleCommands, the Command operations,
// ReportResult and RecordScan. They allocate nothing once the module is
// online and its commands have been scheduled once: the queue keeps its
// storage, texts are rebuilt in place.
//
// Threads. The plug-ins start no threads and take no locks. The host calls
// the operations of one Module, its Commands and its queue from one thread
// at a time; Modules share no state, so different Modules may be driven
// from different threads.
//
// Failures. No exception crosses the boundary: every operation catches
// what it can raise. Memory that cannot be had shows as a null Module from
// _CreateModule, as 0 from Initialize, or as a scan that queues nothing
// (ScheduleCommands drops it; the next scan tries again). Missing nodes,
// unsupported types and locked variables are skipped; what a user sees of
// failures is "Connect State".
//
// Status codes, as ReportResult takes them and "Connect State" shows them:
//   0  reply accepted                                           plug-in
//   1  neither success nor failure; reserved, never sent        host
//   2  response timeout: no reply byte in time                  host
//   3  port error: the port is missing, unplugged or fails      host
//   4  checksum error in the reply                              plug-in
//   5  wrong module: the module code does not match the model   plug-in
//   6  invalid reply: framing, address echo or fields wrong     plug-in
//   7  reply overflow: no carriage return within the buffer     host
//   8  incomplete reply: no carriage return before a timeout    host
// Any code other than 0 and 1 counts as a failed exchange.
#pragma once

#include <cstdint>

#include "framework/command.h"
#include "framework/host_records.h"

namespace rio {

// What a host reports on its own when an exchange failed before a reply
// could be judged (the plug-ins' own codes are ReplyStatus).
enum HostStatus : std::uint32_t {
  HostResponseTimeout = 2,
  HostPortError = 3,
  HostReplyOverflow = 7,
  HostIncompleteReply = 8,
};

class Module {
 public:
  virtual std::uint8_t Initialize(VariableDb* db, IoNode node, std::uint32_t flags, std::uint8_t checksum) = 0;
  virtual void Destroy() = 0;
  virtual std::uint8_t IsScanDue() = 0;
  virtual void ScheduleCommands() = 0;
  virtual RequestQueue* GetRequestQueue() = 0;
  virtual void ClearModuleAddress(std::uint8_t clear) = 0;
  virtual void SetWatchdogTimeout(std::uint32_t value) = 0;
  virtual void ReportResult(std::uint32_t status) = 0;
  virtual void RecordScan() = 0;
  virtual std::uint16_t GetModuleAddress() = 0;
  virtual std::uint32_t GetScanMode() = 0;
  virtual std::int32_t GetHostValue() = 0;

 protected:
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  virtual ~Module() = default;
};

}  // namespace rio
