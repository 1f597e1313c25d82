// The plug-ins' framework and the host's own declarations are written
// apart on purpose; what both must say alike is checked when this compiles.
#include <cstdint>

#include "framework/control_group.h"
#include "framework/module.h"
#include "host/abi.h"

namespace {

// Compared as numbers: the two sides' enumerations are distinct types.
constexpr bool Same(std::uint32_t plugin, std::uint32_t host) { return plugin == host; }

}  // namespace

static_assert(Same(rio::ReplyOk, hostabi::kReplyOk));
static_assert(Same(rio::ReplyHostReserved, hostabi::kReplyHostReserved));
static_assert(Same(rio::ReplyChecksumError, hostabi::kReplyChecksumError));
static_assert(Same(rio::ReplyWrongModule, hostabi::kReplyWrongModule));
static_assert(Same(rio::ReplyInvalid, hostabi::kReplyInvalid));
static_assert(Same(rio::HostResponseTimeout, hostabi::kHostTimeout));
static_assert(Same(rio::HostPortError, hostabi::kHostPortError));
static_assert(Same(rio::HostReplyOverflow, hostabi::kHostReplyOverflow));
static_assert(Same(rio::HostIncompleteReply, hostabi::kHostIncompleteReply));

static_assert(Same(rio::ScanOnCall, hostabi::kScanOnCall));
static_assert(Same(rio::ScanContinuous, hostabi::kScanContinuous));
static_assert(Same(rio::ScanPeriodic, hostabi::kScanPeriodic));
