// mx43220 end to end: two analog outputs through the test host, start-up
// sequences, data formats, write rules per scan mode and retried writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "drivers/common/driver_rig.h"

namespace {

using drivertest::AnswerControlRequests;
using drivertest::Concat;
using drivertest::ControlRequests;
using host::ScanRunner;
using Requests = std::vector<std::string>;

// A Start flag; with it the start-up values (safe values, power-on values and their "~015x" and
// "$014x" requests) are not sent, as the test at 780 shows.
constexpr std::uint32_t kKeepDefaults = 2;

// An mx43220 at address 01 with two outputs, answering every request.
class Mx43220 : public ::testing::Test {
 protected:
  // By default AO 0 has limits 0 and 10, power-on 5 and safe 2; AO 1 has limits 0 and 10, power-on
  // 7.5 and safe 0. These appear in the start-up sequence as "#0102", "#0110", "#0105" and
  // "#0117.5".
  void Configure(const char* moduleParams, const char* ao0Params = "3,0,0,10,5,2",
                 const char* ao1Params = "4,1,0,10,7.5,0", std::uint16_t type = host::kTypeFloat32) {
    NewModule(moduleParams);
    ao0_ = rig_->tree.AddVariable("AO 0", type, ao0Params);
    ao1_ = rig_->tree.AddVariable("AO 1", type, ao1Params);
  }
  // A module node without variables.
  void NewModule(const char* moduleParams) {
    // The old rig is released before the new one is built, so at most one rig exists at a time.
    rig_.reset();
    // Every request of the three listed beginnings is answered with ">", so writes and start-up
    // requests succeed unless a test silences them.
    rig_ = std::make_unique<drivertest::Rig>(
        "mx43220", "MX-43220", "43220", moduleParams,
        std::vector<drivertest::Acknowledged>{{"#01", ">"}, {"$01", ">"}, {"~01", ">"}});
  }
  void Start(std::uint32_t flags, bool checksum = false) { rig_->Start(flags, checksum); }
  Requests Scan() { return rig_->ScanAnswered(); }
  // An empty result means the module found no scan due, as in continuous mode with nothing
  // changed.
  Requests ScanIfDue() { return rig_->ScanRequestsIfDue(); }

  std::unique_ptr<drivertest::Rig> rig_;
  host::Var ao0_, ao1_;
};

TEST_F(Mx43220, FirstScanSendsTypesStoredValuesThenEachWriteTwice) {
  // Each pass calls Configure, which rebuilds the rig, so the second pass starts from a fresh
  // module with the checksum on.
  for (bool checksum : {false, true}) {
    SCOPED_TRACE(checksum ? "checksum on" : "checksum off");
    Configure("00,Continuous,100,2");
    rig_->tree.Set<float>(ao0_, 1.5f);
    rig_->tree.Set<float>(ao1_, 2.0f);
    Start(0, checksum);
    // The order is: configuration write, the per-channel "$019" requests, safe values, "~015x",
    // power-on values, "$014x", then both live writes twice.
    EXPECT_EQ(Scan(), Concat(ControlRequests("%0101050600"),
                             {"$019030", "$019141", "#0102", "#0110", "~0150", "~0151", "#0105", "#0117.5", "$0140",
                              "$0141", "#01001.500", "#01102.000", "#01001.500", "#01102.000"}));
    EXPECT_EQ(ScanIfDue(), Requests{}) << "continuous and unchanged: no scan due";
  }
}

TEST_F(Mx43220, KeepDefaultsFlagLeavesTheStoredValuesAlone) {
  Configure("00,Continuous,100,2");
  rig_->tree.Set<float>(ao0_, 1.5f);
  Start(kKeepDefaults);
  EXPECT_EQ(Scan(), Concat(ControlRequests("%0101050600"),
                           {"$019030", "$019141", "#01001.500", "#01100.000", "#01001.500", "#01100.000"}));

  Configure("00,Periodic,0,0,100,2");
  rig_->tree.Set<float>(ao0_, 1.5f);
  // Combined with kStartOnline, neither the control requests nor the start-up values go out,
  // leaving just one write per output.
  Start(kKeepDefaults | drivertest::kStartOnline);
  EXPECT_EQ(Scan(), (Requests{"#01001.500", "#01100.000"}));
}

TEST_F(Mx43220, ContinuousModeScansAndWritesOnlyChangedOutputs) {
  Configure("00,Continuous,100,2");
  Start(drivertest::kStartOnline);
  EXPECT_EQ(ScanIfDue(), Requests{});
  rig_->tree.Set<float>(ao1_, 3.25f);
  // Only AO 1 changed, so only its write goes out: channel 1, value "03.250" with three decimals.
  EXPECT_EQ(ScanIfDue(), Requests{"#01103.250"});
  EXPECT_EQ(ScanIfDue(), Requests{});
}

TEST_F(Mx43220, PeriodicAndOnCallModesWriteEveryScan) {
  for (const char* params : {"00,Periodic,0,0,100,2", "00,On Call,100,2"}) {
    SCOPED_TRACE(params);
    Configure(params);
    rig_->tree.Set<float>(ao0_, 1.0f);
    Start(drivertest::kStartOnline);
    for (int scan = 0; scan < 3; ++scan) EXPECT_EQ(Scan(), (Requests{"#01001.000", "#01100.000"}));
  }
}

// Per data format: the configuration write, the stored start-up values and
// the live write of AO 0 (limits 0 and 10, power-on 5, safe 2).
TEST_F(Mx43220, DataFormatsChooseFormatsLimitsAndStartupCodes) {
  struct Case {
    const char* moduleParams;
    std::uint16_t type;
    double value;
    const char* configWrite;
    const char* safe;
    const char* powerOn;
    const char* write;
  };
  // The last digits of the configuration write follow the format code ("00" gives ...0600, "01"
  // gives ...0601). Values beyond the limits are clamped: 12.5 writes 10.000 and -3.0 writes
  // 0.000. Format 01 writes a sign and two decimals ("+005.00").
  const Case cases[] = {
      {"00,Continuous,100,2", host::kTypeFloat32, 5.0, "%0101050600", "#0102", "#0105", "#01005.000"},
      {"00,Continuous,100,2", host::kTypeFloat32, 12.5, "%0101050600", "#0102", "#0105", "#01010.000"},
      {"00,Continuous,100,2", host::kTypeFloat32, -3.0, "%0101050600", "#0102", "#0105", "#01000.000"},
      {"01,Continuous,100,2", host::kTypeFloat64, 5.0, "%0101050601", "#0102", "#0105", "#010+005.00"},
      {"01,Continuous,100,2", host::kTypeFloat64, 50.0, "%0101050601", "#0102", "#0105", "#010+010.00"},
      {"02,Continuous,100,2", host::kTypeUInt32, 1234, "%0101050602", "#010B333", "#010FFFF", "#0104D2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.moduleParams) + " " + std::to_string(c.value));
    NewModule(c.moduleParams);
    host::Var ao0 = rig_->tree.AddVariable("AO 0", c.type, "3,0,0,10,5,2");
    if (c.type == host::kTypeUInt32) {
      rig_->tree.Set<std::uint32_t>(ao0, static_cast<std::uint32_t>(c.value));
    } else if (c.type == host::kTypeFloat64) {
      rig_->tree.Set<double>(ao0, c.value);
    } else {
      rig_->tree.Set<float>(ao0, static_cast<float>(c.value));
    }
    Start(0);
    EXPECT_EQ(Scan(), Concat(ControlRequests(c.configWrite),
                             {"$019030", c.safe, "~0150", c.powerOn, "$0140", c.write, c.write}));
  }
}

TEST_F(Mx43220, ValueTextsOfEveryLengthAreFramedWithTheirChecksum) {
  Configure("00,Continuous,100,2", "3,0,0,100000,0,0");
  Start(drivertest::kStartOnline, true);
  struct Step {
    float value;
    const char* write;
  };
  // 12345.678 formats to 9 characters; the module gets the first 8.
  for (const Step& step : {Step{12345.678f, "#01012345.67"}, Step{5.0f, "#01005.000"}, Step{0.5f, "#01000.500"},
                           Step{99999.0f, "#01099999.00"}, Step{1.0f, "#01001.000"}}) {
    rig_->tree.Set<float>(ao0_, step.value);
    const auto exchanges = rig_->runner.Scan(*rig_->module, rig_->bus);  // the runner checks the framing
    ASSERT_EQ(exchanges.size(), 1U);
    // The expected frame is the request text, its checksum digits, then a carriage return.
    EXPECT_EQ(exchanges[0].framed, std::string(step.write) + host::Responder::ChecksumDigits(step.write) + "\r");
  }
}

TEST_F(Mx43220, HexadecimalTextsOfEveryLengthAreFramedWithTheirChecksum) {
  Configure("02,Continuous,100,2", "3,0,0,10,0,0", "3,0,0,10,0,0", host::kTypeUInt32);
  Start(drivertest::kStartOnline, true);
  // The written digits are the value in upper-case hexadecimal without padding (0x5 gives "#0105",
  // 0xFFFFFFFF gives "#010FFFFFFFF"); the limits 0 to 10 do not shrink them in this format.
  for (const std::uint32_t value : {0x1234U, 0xFFFU, 0x12345678U, 0x5U, 0xFFFFFFFFU, 0x10U}) {
    rig_->tree.Set<std::uint32_t>(ao0_, value);
    char write[16];
    std::snprintf(write, sizeof write, "#010%X", static_cast<unsigned>(value));
    const auto exchanges = rig_->runner.Scan(*rig_->module, rig_->bus);
    ASSERT_EQ(exchanges.size(), 1U);
    EXPECT_EQ(exchanges[0].framed, std::string(write) + host::Responder::ChecksumDigits(write) + "\r");
  }
}

// A write the module never answered is written again, even though the
// variable did not change since; the scan is due for it alone.
TEST_F(Mx43220, UnansweredWritesAreRepeatedUntilAnswered) {
  Configure("00,Continuous,100,2");
  Start(drivertest::kStartOnline, true);
  rig_->tree.Set<float>(ao0_, 1.0f);
  rig_->tree.Set<float>(ao1_, 2.0f);
  // AO 0's write times out while AO 1's is answered, hence the two statuses in order.
  rig_->bus.Silent("#01001.000");
  auto first = rig_->runner.ScanIfDue(*rig_->module, rig_->bus);
  EXPECT_EQ(ScanRunner::Statuses(first), (std::vector<std::uint32_t>{hostabi::kHostTimeout, hostabi::kReplyOk}));
  // Once the silence is lifted, the scan is due for AO 0's write alone, and it is not sent again
  // after a reply.
  rig_->bus.Forget("#01001.000");
  EXPECT_EQ(ScanIfDue(), Requests{"#01001.000"});
  EXPECT_EQ(ScanIfDue(), Requests{});
}

// A module lost while a write was queued gets the whole start-up sequence
// and its writes once it answers again.
TEST_F(Mx43220, LostModuleGetsTheStartupSequenceAgain) {
  Configure("00,Continuous,100,2");
  Start(drivertest::kStartOnline);
  // With nothing answering, each due scan sends just AO 0's pending write; the third failure marks
  // the module lost.
  rig_->bus.Clear();
  rig_->tree.Set<float>(ao0_, 1.0f);
  // Failure limit 2: the third failure in a row declares the module lost.
  for (int failure = 0; failure < 3; ++failure) EXPECT_EQ(ScanIfDue(), Requests{"#01001.000"});
  // AO 1 was never set, so its writes carry 0.000.
  rig_->Answer();
  EXPECT_EQ(Scan(), Concat(ControlRequests("%0101050600"),
                           {"$019030", "$019141", "#0102", "#0110", "~0150", "~0151", "#0105", "#0117.5", "$0140",
                            "$0141", "#01001.000", "#01100.000", "#01001.000", "#01100.000"}));
  EXPECT_EQ(ScanIfDue(), Requests{});
}

}  // namespace
