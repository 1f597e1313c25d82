// iohost configure: the configuration write %AANNTTCCFF, only after a
// successful read of the module's configuration, changing only the fields
// asked, and verified by reading it back where the module answers now.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <tuple>

#include "commission.h"
#include "commission_args.h"
#include "module_line.h"

namespace iohost {
namespace {

// Records where the module answered: the rate and checksum setting that worked and the
// configuration it reported.
struct Located {
  unsigned baud = 0;
  bool checksum = false;
  ModuleConfiguration configuration;
};

// Tries each rate in order, and at each rate first without and then with checksum, returning the
// first configuration read. A failed SetBaud ends the whole search with no result. A timeout of 0
// means DefaultTimeoutMs for the rate being tried.
std::optional<Located> Locate(ModuleLine& line, unsigned address, const std::vector<unsigned>& rates,
                              unsigned timeoutMs) {
  for (unsigned baud : rates) {
    std::string error;
    if (!line.SetBaud(baud, &error)) return std::nullopt;
    for (bool checksum : {false, true}) {
      const unsigned timeout = timeoutMs != 0 ? timeoutMs : DefaultTimeoutMs(baud);
      if (auto configuration = line.ReadConfiguration(address, checksum, timeout)) {
        return Located{baud, checksum, *configuration};
      }
    }
  }
  return std::nullopt;
}

// When Baud() cannot turn the baud code into a rate it returns 0, and the raw low six bits of cc
// are shown instead.
std::string Describe(unsigned address, const ModuleConfiguration& c) {
  const unsigned baud = c.Baud();
  return "address " + std::to_string(address) + " (" + Hex2(address) + "), " +
         (baud != 0 ? std::to_string(baud) + " baud" : "baud code " + Hex2(c.cc & 0x3Fu)) + ", checksum " +
         (c.Checksum() ? "on" : "off") + ", type " + Hex2(c.type) + ", data format " + Hex2(c.DataFormat());
}

bool Confirm() {
  std::printf("Write this configuration? [y/N] ");
  std::fflush(stdout);
  std::string answer;
  // End of input counts as no; only "y", "Y" and "yes" confirm.
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace

int Configure(const Options& options) {
  std::string error;
  // Every failure path sets error first and then returns through fail with its exit status.
  auto fail = [&](int status) {
    std::cerr << "iohost configure: " << error << '\n';
    return status;
  };
  if (options.address.empty()) {
    error = "--address AA is required: the module's address now";
    return fail(1);
  }
  const auto address = ParseAddress(options.address, &error);
  if (!address) return fail(1);
  // Each new value stays empty unless its option is given; timeout starts at 0, meaning the
  // default for each rate, and only a valid --timeout replaces it.
  std::optional<unsigned> newAddress, newBaud, newFormat, newType, timeout = 0u;
  std::optional<bool> newChecksum;
  if (!options.newAddress.empty() && !(newAddress = ParseAddress(options.newAddress, &error))) return fail(1);
  // Here --baud is the rate to set, while --from-baud below only narrows the search for the
  // module's present rate.
  if (!options.baud.empty() && !(newBaud = ParseRate(options.baud, &error))) return fail(1);
  if (!options.format.empty() && !(newFormat = ParseHexByte(options.format, 3, "--format", &error))) return fail(1);
  if (!options.type.empty() && !(newType = ParseHexByte(options.type, 0xFF, "--type", &error))) return fail(1);
  if (!options.timeoutMs.empty() && !(timeout = ParseTimeout(options.timeoutMs, &error))) return fail(1);
  if (!options.checksum.empty()) {
    if (options.checksum != "on" && options.checksum != "off") {
      error = "--checksum \"" + options.checksum + "\": on or off";
      return fail(1);
    }
    newChecksum = options.checksum == "on";
  }
  std::vector<unsigned> rates = SearchRates();
  if (!options.fromBaud.empty()) {
    const auto from = ParseRate(options.fromBaud, &error);
    if (!from) return fail(1);
    rates = {*from};
  }
  // Checked before the line is opened, so a command that would change nothing never touches the
  // bus.
  if (!newAddress && !newBaud && !newFormat && !newType && !newChecksum) {
    error = "nothing to change: give --new-address, --baud, --checksum, --format or --type";
    return fail(1);
  }
  const bool interactive = isatty(STDIN_FILENO) != 0;
  // Without a terminal, Confirm could not ask, so writing needs --yes; this is decided before any
  // traffic on the line.
  if (!options.yes && !interactive) {
    error = "standard input is not a terminal to confirm on: add --yes to write without asking";
    return fail(kExitNotConfirmed);
  }

  auto line = ModuleLine::Open(options.station, rates.front(), &error);
  if (line == nullptr) return fail(1);
  const auto located = Locate(*line, *address, rates, *timeout);
  if (!located) {
    error = "no module answers at address " + std::to_string(*address) + " (" + Hex2(*address) +
            ") on " + options.station + " at " +
            (rates.size() == 1 ? std::to_string(rates.front()) + " baud" : "any rate") +
            ", with or without checksum; nothing was written";
    return fail(kExitNoModule);
  }
  const ModuleConfiguration now = located->configuration;
  // next starts as a copy of the configuration read, so every field not asked for keeps the
  // module's present value.
  ModuleConfiguration next = now;
  const unsigned target = newAddress.value_or(*address);
  if (newType) next.type = static_cast<std::uint8_t>(*newType);
  // The top two bits of cc are kept and only the low six, the baud code, are replaced; with cc
  // 0x86 the 0x80 bit survives.
  if (newBaud) next.cc = static_cast<std::uint8_t>((now.cc & 0xC0u) | BaudCodeOf(*newBaud));
  // Clears the two low format bits, which hold the data format, and sets the new one; format 1 on
  // 0x80 gives 0x81.
  if (newFormat) next.format = static_cast<std::uint8_t>((next.format & ~3u) | *newFormat);
  if (newChecksum) {
    // Clearing and then setting kChecksumBit leaves the other format bits as they were read.
    next.format = static_cast<std::uint8_t>((next.format & ~ModuleConfiguration::kChecksumBit) |
                                            (*newChecksum ? ModuleConfiguration::kChecksumBit : 0));
  }
  // Probes use the located rate, because the line is still set to it.
  const unsigned probeTimeout = *timeout != 0 ? *timeout : DefaultTimeoutMs(located->baud);
  const auto answersAt = [&](unsigned a) {
    // Another module at target may use either checksum setting, so both are tried before the
    // address is judged free.
    return line->ModuleCode(a, false, probeTimeout) || line->ModuleCode(a, true, probeTimeout);
  };
  // Refused before anything is written, so the write cannot give two modules the same address.
  if (target != *address && answersAt(target)) {
    error = "address " + std::to_string(target) + " (" + Hex2(target) +
            ") is taken by another module on this line; nothing was written";
    return fail(1);
  }
  const std::string request =
      "%" + Hex2(*address) + Hex2(target) + Hex2(next.type) + Hex2(next.cc) + Hex2(next.format);
  std::printf("now:     %s\n", Describe(*address, now).c_str());
  std::printf("new:     %s\n", Describe(target, next).c_str());
  std::printf("request: %s%s at %u baud\n", request.c_str(), located->checksum ? " (with checksum)" : "",
              located->baud);
  if (!options.yes && !Confirm()) {
    std::printf("nothing was written\n");
    return kExitNotConfirmed;
  }
  std::string reply;
  // Sent at the located rate and with the located checksum setting, the ones the module answers to
  // before the change.
  const ExchangeResult result = line->Exchange(request, located->checksum, probeTimeout, &reply);
  // A reply that starts with "?" is the module's refusal, and the configuration is left as it was.
  if (result == ExchangeResult::kReply && !reply.empty() && reply[0] == '?') {
    error = "the module refused the configuration (" + reply +
            "): a change of baud rate or checksum needs the module's own set-up switch, a new address must "
            "be free, and a type code or data format it does not know is refused; nothing was changed";
    return fail(kExitRefused);
  }
  // A missing reply does not count as failure here; the read-back below decides the outcome.
  if (result != ExchangeResult::kReply) {
    std::printf("no reply to the write; reading the configuration back\n");
  }
  // Reads back at the new rate when its code maps to one; otherwise the line stays at the rate
  // where the module was found.
  const unsigned baud = next.Baud() != 0 ? next.Baud() : located->baud;
  if (!line->SetBaud(baud, &error)) return fail(1);
  const unsigned verifyTimeout = *timeout != 0 ? *timeout : DefaultTimeoutMs(baud);
  // The read-back goes to the new address with the new checksum setting, so it succeeds only where
  // the module now answers.
  const auto readBack = line->ReadConfiguration(target, next.Checksum(), verifyTimeout);
  if (!readBack) {
    error = "no answer at " + Describe(target, next) + " after the write" +
            (baud != located->baud || next.Checksum() != located->checksum
                 ? ": a module may take a new rate or checksum setting only after it is switched off and on"
                 : "");
    return fail(kExitNotVerified);
  }
  // Only the type, the baud code bits of cc, and the data format and checksum bits of format are
  // compared; other bits may differ between what was sent and what reads back without failing the
  // check.
  const auto significant = [](const ModuleConfiguration& c) {
    return std::make_tuple(c.type, c.cc & 0x3Fu, c.format & (3u | ModuleConfiguration::kChecksumBit));
  };
  if (significant(*readBack) != significant(next)) {
    error = "the module answers at its new place, but reads back " + Describe(target, *readBack);
    return fail(kExitNotVerified);
  }
  std::printf("verified: %s\n", Describe(target, *readBack).c_str());
  return 0;
}

}  // namespace iohost
