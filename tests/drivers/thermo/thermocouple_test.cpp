// The thermocouple drivers end to end: mx43120 (offsets per channel),
// mx43120h (type codes per channel, eight or ten channels by model) and
// mx43120t (one cold-junction compensation for the module).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "drivers/thermo/thermo_fixture.h"

namespace {

using drivertest::Concat;
using drivertest::ControlRequests;
using drivertest::kStartOnline;
using thermotest::Requests;
using thermotest::Rig;

// A read reply of count fields, each the same text.
std::string Fields(int count, const std::string& field) {
  // For example, Fields(2, "+01.000") gives ">+01.000+01.000".
  std::string reply = ">";
  for (int i = 0; i < count; ++i) reply += field;
  return reply;
}

// The usual reads of a module whose channels all use CJC and min/max.
void AnswerReads(host::Responder& bus, int channels = 8) {
  // Every channel reads 1.0, its max 9.0 and its min -9.0, and the module CJC reads 25.3.
  bus.On("#01", Fields(channels, "+01.000"));
  bus.On("$013", ">+025.30");
  bus.On("@01RH", Fields(channels, "+09.000"));
  bus.On("@01RL", Fields(channels, "-09.000"));
}

class Mx43120 : public ::testing::Test {
 protected:
  Rig rig_{"mx43120", "MX-43120", "43120", "00,08,Continuous,100,2"};
  host::HostTree& tree_ = rig_.tree;
};

TEST_F(Mx43120, FirstPassSendsSettingsInChannelOrderThenReads) {
  tree_.AddVariable("AI 0", host::kTypeFloat32, "E");  // CJC on, but no Set CJC 0
  // The first token switches on the CJC offset and the second the min/max functions, as the case
  // table below shows.
  host::Var ai2 = tree_.AddVariable("AI 2", host::kTypeFloat32, "E,E");
  tree_.AddVariable("Set CJC 2", host::kTypeFloat32);
  tree_.AddVariable("Clear Max 2", host::kTypeBool);
  host::Var cjc = tree_.AddVariable("CJC", host::kTypeFloat32);
  tree_.AddVariable("Enable CJC", host::kTypeBool);
  host::Var max2 = tree_.AddVariable("Max 2", host::kTypeFloat32);
  host::Var min2 = tree_.AddVariable("Min 2", host::kTypeFloat32);
  rig_.Start();
  AnswerReads(rig_.bus);

  // Channel 2's offset at 0 and its max clear precede the reads. AI 0 sends no offset because no
  // "Set CJC 0" exists. "~01C0" carries Enable CJC at its false start value after the CJC read.
  EXPECT_EQ(rig_.ScanRequests(), Concat(ControlRequests("%0101080600"), {"$019-0000C2", "@01CH2", "#01", "$013",
                                                                          "~01C0", "@01RH", "@01RL"}));
  // Later passes only read. Channel 2 takes the first field, and max and min come from their own
  // replies.
  EXPECT_EQ(rig_.ScanRequests(), (Requests{"#01", "$013", "@01RH", "@01RL"}));
  EXPECT_FLOAT_EQ(tree_.Get<float>(ai2), 1.0f);
  EXPECT_FLOAT_EQ(tree_.Get<float>(cjc), 25.3f);
  EXPECT_FLOAT_EQ(tree_.Get<float>(max2), 9.0f);
  EXPECT_FLOAT_EQ(tree_.Get<float>(min2), -9.0f);
}

TEST_F(Mx43120, ChannelTokensChooseTheFunctions) {
  struct Case {
    const char* params;
    Requests firstPass;
  };
  // "" and "D,D" keep both functions off. "D,E" gives the max clear and the extreme reads. "E"
  // gives the offset, the CJC read and the enable request.
  const Case cases[] = {
      {"", {"#01"}},
      {"D,D", {"#01"}},
      {"e,e", {"#01"}},  // only a capital E switches on
      {"D,E", {"@01CH0", "#01", "@01RH", "@01RL"}},
      {"E", {"$019-0000C0", "#01", "$013", "~01C0"}},
      {",,E", {"$019-0000C0", "#01", "$013", "~01C0"}},  // empty tokens vanish: E is the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Rig rig("mx43120", "MX-43120", "43120", "00,08,Continuous,100,2");
    rig.tree.AddVariable("AI 0", host::kTypeFloat32, c.params);
    rig.tree.AddVariable("Set CJC 0", host::kTypeFloat32);
    rig.tree.AddVariable("Clear Max 0", host::kTypeBool);
    rig.Start();
    AnswerReads(rig.bus);
    EXPECT_EQ(rig.ScanRequests(), Concat(ControlRequests("%0101080600"), c.firstPass));
  }
}

TEST_F(Mx43120, OffsetsGoOutOnChangeWithTheirEncoding) {
  tree_.AddVariable("AI 0", host::kTypeFloat32, "E");
  host::Var offset = tree_.AddVariable("Set CJC 0", host::kTypeFloat32);
  rig_.Start(kStartOnline);
  AnswerReads(rig_.bus);
  EXPECT_EQ(rig_.ScanRequests(), (Requests{"#01", "$013"})) << "0 is what was recorded at start";
  // Offsets go out in tenths as hex, truncated, with the magnitude clamped to 127. For example,
  // 1.45 gives 14 (000E), 12.75 gives 127 (007F), and -20 gives 7F with "-". Zero and -0.05 are
  // both written "-0000".
  const std::pair<float, const char*> cases[] = {
      {1.45f, "$019+000EC0"}, {12.75f, "$019+007FC0"}, {-20.0f, "$019-007FC0"},  {0.0f, "$019-0000C0"},
      {0.7f, "$019+0007C0"},  {-0.05f, "$019-0000C0"}, {1e30f, "$019+007FC0"},
  };
  for (const auto& [value, request] : cases) {
    tree_.Set<float>(offset, value);
    EXPECT_EQ(rig_.ScanRequests(), (Requests{"#01", "$013", request})) << value;
    // Each value is sent once; the next pass with the same value sends nothing.
    EXPECT_EQ(rig_.ScanRequests(), (Requests{"#01", "$013"})) << "unchanged: " << value;
  }
}

// A setting the module never received goes out again at the next pass; one
// it refused waits for a new value.
TEST_F(Mx43120, UnconfirmedSettingsStayPending) {
  tree_.AddVariable("AI 0", host::kTypeFloat32, "E");
  host::Var offset = tree_.AddVariable("Set CJC 0", host::kTypeFloat32);
  host::Var enable = tree_.AddVariable("Enable CJC", host::kTypeBool);
  rig_.Start(kStartOnline, true);
  host::Responder& bus = rig_.bus;
  AnswerReads(bus);
  struct Case {
    const char* what;
    std::string reply;  // exact bytes; "" for no reply
    bool retried;
  };
  // Silence, a reply without a carriage return, a reply for address 02 and a checksum error all
  // leave the settings pending. Only the "?01" refusal drops them.
  const Case cases[] = {
      {"no reply", "", true},
      {"no carriage return", "!0185", true},
      {"wrong address echo", bus.Frame("!02"), true},
      {"checksum error", "!0100\r", true},
      {"refused", bus.Frame("?01"), false},
  };
  float value = 1.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The value grows by one each case, so the offset always changes. For example, 2.0 gives 20
    // tenths, written "$019+0014C0".
    value += 1.0f;
    tree_.Set<float>(offset, value);
    // Enable CJC is toggled so that it changes in every case as well.
    tree_.Set<bool>(enable, !tree_.Get<bool>(enable));
    char offsetText[16];
    std::snprintf(offsetText, sizeof offsetText, "$019+%04XC0", static_cast<unsigned>(value * 10));
    const std::string enableText = tree_.Get<bool>(enable) ? "~01C1" : "~01C0";
    // Both setting requests get the same reply rule for this case.
    for (const std::string& request : {std::string(offsetText), enableText}) {
      if (c.reply.empty()) {
        bus.Silent(request);
      } else {
        bus.OnRaw(request, c.reply);
      }
    }
    // The enable request goes out before the offset in the same pass.
    EXPECT_EQ(rig_.ScanRequests(), (Requests{"#01", "$013", enableText, offsetText}));
    bus.Forget(offsetText);
    bus.Forget(enableText);
    // Pending settings are sent once more after the rules are forgotten; refused ones are not.
    const Requests again = c.retried ? Requests{"#01", "$013", enableText, offsetText} : Requests{"#01", "$013"};
    EXPECT_EQ(rig_.ScanRequests(), again);
    // After that, only the reads remain, whether the settings were retried or refused.
    EXPECT_EQ(rig_.ScanRequests(), (Requests{"#01", "$013"}));
  }
}

TEST_F(Mx43120, SettingLostWithTheQueueIsSentOnceByTheOfflinePass) {
  tree_.AddVariable("AI 0", host::kTypeFloat32, "E,E");
  host::Var offset = tree_.AddVariable("Set CJC 0", host::kTypeFloat32);
  rig_.Start(kStartOnline);
  host::Responder& bus = rig_.bus;
  AnswerReads(bus);
  rig_.Scan();
  // Three failures in a row (limit 2) declare the module lost while the
  // offset still waits in the queue.
  tree_.Set<float>(offset, 1.0f);
  // Three silent reads in one scan give three failures. "@01RL" is never sent and the queued
  // offset does not go out.
  for (const char* read : {"#01", "$013", "@01RH"}) bus.Silent(read);
  EXPECT_EQ(rig_.ScanRequests(), (Requests{"#01", "$013", "@01RH"}));
  AnswerReads(bus);
  // The next pass is an offline pass again. It repeats the control requests and sends the offset
  // 1.0 once, as 10 tenths "000A", among the channel settings.
  EXPECT_EQ(rig_.ScanRequests(), Concat(ControlRequests("%0101080600"),
                                        {"$019+000AC0", "#01", "$013", "~01C0", "@01RH", "@01RL"}));
  // The offset is not sent again afterwards.
  EXPECT_EQ(rig_.ScanRequests(), (Requests{"#01", "$013", "@01RH", "@01RL"}));
}

TEST_F(Mx43120, ClearsFollowRisingEdgesOnly) {
  tree_.AddVariable("AI 0", host::kTypeFloat32, "D,E");
  host::Var clearMax = tree_.AddVariable("Clear Max 0", host::kTypeBool);
  host::Var clearMin = tree_.AddVariable("Clear Min 0", host::kTypeBool);
  rig_.Start(kStartOnline);
  AnswerReads(rig_.bus);
  const Requests reads{"#01", "@01RH", "@01RL"};
  const Requests withClear{"#01", "@01RH", "@01RL", "@01CH0"};
  // The max clear goes out only on the second and fifth entries, the false-to-true transitions; a
  // level held true sends nothing.
  for (const auto& [level, expected] : {std::pair{false, reads}, std::pair{true, withClear}, std::pair{true, reads},
                                        std::pair{false, reads}, std::pair{true, withClear}}) {
    tree_.Set<bool>(clearMax, level);
    EXPECT_EQ(rig_.ScanRequests(), expected) << level;
  }
  // A clear that got no reply is not repeated: the user asks again.
  rig_.bus.Silent("@01CL0");
  tree_.Set<bool>(clearMin, true);
  EXPECT_EQ(rig_.ScanRequests(), (Requests{"#01", "@01RH", "@01RL", "@01CL0"}));
  // The unanswered min clear is dropped, leaving only the reads.
  EXPECT_EQ(rig_.ScanRequests(), reads);
}

class Mx43120Hex : public ::testing::Test {
 protected:
  // Differs from Mx43120 only in the first parameter token, 02.
  Rig rig_{"mx43120", "MX-43120", "43120", "02,08,Continuous,100,2"};
  host::HostTree& tree_ = rig_.tree;
};

TEST_F(Mx43120Hex, ExtremesAreWrittenAsIntegersAndShortRepliesWriteNothing) {
  tree_.AddVariable("AI 0", host::kTypeFloat32, "E,E");
  host::Var max0 = tree_.AddVariable("Max 0", host::kTypeInt32);
  host::Var min7 = tree_.AddVariable("Min 7", host::kTypeUInt16);
  host::Var cjc = tree_.AddVariable("CJC", host::kTypeFloat32);
  rig_.Start(kStartOnline);
  host::Responder& bus = rig_.bus;
  bus.On("#01", Fields(8, "0000"));
  bus.On("$013", ">-001.50");
  // substr(1) drops the second ">", so the reply is ">8000" followed by seven "0001" fields. Max 0
  // gets 0x8000, which is 32768.
  bus.On("@01RH", ">8000" + Fields(7, "0001").substr(1));
  // The eighth field "FFFF" gives Min 7 the value 65535.
  bus.On("@01RL", Fields(7, "0000") + "FFFF");
  auto scan = rig_.Scan();
  for (const auto& exchange : scan) EXPECT_EQ(exchange.status, hostabi::kReplyOk) << exchange.request;
  EXPECT_EQ(tree_.Get<std::int32_t>(max0), 32768);
  EXPECT_EQ(tree_.Get<std::uint16_t>(min7), 65535);
  EXPECT_FLOAT_EQ(tree_.Get<float>(cjc), -1.5f);

  // The CJC reply is one character short, the max reply has seven fields and the min reply has
  // none. Each is invalid, and the variables keep their earlier values.
  bus.On("$013", ">-001.5");
  bus.On("@01RH", Fields(7, "0002"));
  bus.On("@01RL", ">");
  scan = rig_.Scan();
  EXPECT_EQ(Rig::StatusOf(scan, "$013"), hostabi::kReplyInvalid);
  EXPECT_EQ(Rig::StatusOf(scan, "@01RH"), hostabi::kReplyInvalid);
  EXPECT_EQ(Rig::StatusOf(scan, "@01RL"), hostabi::kReplyInvalid);
  EXPECT_EQ(tree_.Get<std::int32_t>(max0), 32768);
  EXPECT_EQ(tree_.Get<std::uint16_t>(min7), 65535);
  EXPECT_FLOAT_EQ(tree_.Get<float>(cjc), -1.5f);
}

TEST(Mx43120h, TenChannelModelReadsTenFieldsOfEveryReply) {
  // The "MX-43120N" model reads ten channels.
  Rig rig("mx43120h", "MX-43120N", "43120N", "00,Continuous,100,2");
  host::HostTree& tree = rig.tree;
  // The tokens are the type code, the CJC offset and the min/max functions.
  host::Var ai9 = tree.AddVariable("AI 9", host::kTypeFloat32, "0E,E,E");
  tree.AddVariable("Set CJC 9", host::kTypeFloat32);
  tree.AddVariable("Clear Min 9", host::kTypeBool);
  host::Var max9 = tree.AddVariable("Max 9", host::kTypeFloat32);
  host::Var min9 = tree.AddVariable("Min 9", host::kTypeFloat32);
  // AI 10 lies beyond the ten channels and stays 0.
  host::Var ignored = tree.AddVariable("AI 10", host::kTypeFloat32);
  rig.Start(0, true);
  host::Responder& bus = rig.bus;
  // Seventy-one characters before the checksum.
  bus.On("#01", Fields(9, "+00.000") + "+10.000");
  bus.On("$013", ">+025.30");
  bus.On("@01RH", Fields(9, "+00.000") + "+99.500");
  bus.On("@01RL", Fields(9, "+00.000") + "-99.500");
  auto scan = rig.Scan();
  // Channel 9 sends its type, its offset at 0 and a min clear from Clear Min 9 before the reads.
  EXPECT_EQ(host::ScanRunner::Requests(scan),
            Concat(ControlRequests("%0101050600"),
                   {"$017C9R0E", "$019-0000C9", "@01CL9", "#01", "$013", "~01C0", "@01RH", "@01RL"}));
  for (const auto& exchange : scan) EXPECT_EQ(exchange.status, hostabi::kReplyOk) << exchange.request;
  EXPECT_FLOAT_EQ(tree.Get<float>(ai9), 10.0f);
  EXPECT_FLOAT_EQ(tree.Get<float>(max9), 99.5f);
  EXPECT_FLOAT_EQ(tree.Get<float>(min9), -99.5f);
  EXPECT_FLOAT_EQ(tree.Get<float>(ignored), 0.0f);

  // With eight max fields the reply is rejected.
  bus.On("@01RH", Fields(8, "+00.000"));
  EXPECT_EQ(Rig::StatusOf(rig.Scan(), "@01RH"), hostabi::kReplyInvalid) << "ten fields are needed";
}

TEST(Mx43120h, OtherModelsHaveEightChannels) {
  // Both the "H" model and an unknown model read eight channels, so AI 9 stays 0 even though
  // eight-field replies are valid.
  for (const char* model : {"MX-43120H", "MX-99999"}) {
    SCOPED_TRACE(model);
    Rig rig("mx43120h", model, "43120H", "00,Continuous,100,2");
    rig.tree.AddVariable("AI 7", host::kTypeFloat32, "0E,D,E");
    host::Var ai9 = rig.tree.AddVariable("AI 9", host::kTypeFloat32, "0E,D,E");
    rig.Start(kStartOnline);
    AnswerReads(rig.bus);
    auto scan = rig.Scan();
    // The online start sends no type requests. AI 7's "D" leaves CJC off, so no "$013" is sent.
    EXPECT_EQ(host::ScanRunner::Requests(scan), (Requests{"#01", "@01RH", "@01RL"}));
    for (const auto& exchange : scan) EXPECT_EQ(exchange.status, hostabi::kReplyOk) << exchange.request;
    EXPECT_FLOAT_EQ(rig.tree.Get<float>(ai9), 0.0f);
  }
}

TEST(Mx43120h, ChannelsWithoutATypeCodeSendNoTypeRequest) {
  Rig rig("mx43120h", "MX-43120H", "43120H", "00,Continuous,100,2");
  // AI 0 has no token and AI 1 only the one-character "1", so neither sends a type request. For AI
  // 2, "1B9" is sent as its first two characters, "1B".
  rig.tree.AddVariable("AI 0", host::kTypeFloat32);
  rig.tree.AddVariable("AI 1", host::kTypeFloat32, "1");
  rig.tree.AddVariable("AI 2", host::kTypeFloat32, "1B9,E");
  rig.tree.AddVariable("Set CJC 2", host::kTypeFloat32);
  rig.Start();
  AnswerReads(rig.bus);
  EXPECT_EQ(rig.ScanRequests(), Concat(ControlRequests("%0101050600"), {"$017C2R1B", "$019-0000C2", "#01", "$013",
                                                                         "~01C0"}));
}

class Mx43120t : public ::testing::Test {
 protected:
  void Build(const char* params) {
    // Each call replaces rig_, so every parameter set in a loop starts from a new rig with the
    // same five variables.
    rig_ = std::make_unique<Rig>("mx43120t", "MX-43120T", "43120T", params);
    rig_->tree.AddVariable("AI 0", host::kTypeFloat32, "E");
    rig_->tree.AddVariable("Clear Max 0", host::kTypeBool);
    cjc_ = rig_->tree.AddVariable("CJC Temperature", host::kTypeFloat32);
    offset_ = rig_->tree.AddVariable("Set CJC", host::kTypeFloat32);
    rig_->tree.AddVariable("Enable CJC", host::kTypeBool);
  }
  std::unique_ptr<Rig> rig_;
  host::Var cjc_;
  host::Var offset_;
};

TEST_F(Mx43120t, FinalETokenPutsTheModuleCjcInTheControlGroup) {
  Build("00,08,Continuous,100,2,E");
  rig_->Start();
  AnswerReads(rig_->bus);
  // The module-wide CJC group comes first: offset 0 as "$019-0000" with no channel, the enable
  // request and the CJC read. The max clear, the channel read and the extremes follow.
  EXPECT_EQ(rig_->ScanRequests(), Concat(ControlRequests("%0101080600"),
                                         {"$019-0000", "~01C0", "$013", "@01CH0", "#01", "@01RH", "@01RL"}));
  EXPECT_FLOAT_EQ(rig_->tree.Get<float>(cjc_), 25.3f) << "bound by its leading characters";
  // Later passes keep "$013" ahead of the channel read.
  EXPECT_EQ(rig_->ScanRequests(), (Requests{"$013", "#01", "@01RH", "@01RL"}));

  // The module offset goes out in hundredths as four hex digits. For example, 300 gives 30000
  // (7530), -1.5 gives 150 (0096), and 1e6 is clamped to FFFF.
  const std::pair<float, const char*> offsets[] = {{300.0f, "$019+7530"}, {-1.5f, "$019-0096"}, {1e6f, "$019+FFFF"}};
  for (const auto& [value, request] : offsets) {
    rig_->tree.Set<float>(offset_, value);
    EXPECT_EQ(rig_->ScanRequests(), (Requests{"$013", request, "#01", "@01RH", "@01RL"})) << value;
  }
  rig_->tree.Set<float>(offset_, 2.0f);
  // 2.0 is 200 hundredths (00C8). The bus gives no reply, so the write stays pending for the next
  // pass.
  rig_->bus.Silent("$019+00C8");
  rig_->Scan();
  rig_->bus.Forget("$019+00C8");
  EXPECT_EQ(rig_->ScanRequests(), (Requests{"$013", "$019+00C8", "#01", "@01RH", "@01RL"})) << "pending";
  EXPECT_EQ(rig_->ScanRequests(), (Requests{"$013", "#01", "@01RH", "@01RL"}));
}

TEST_F(Mx43120t, WithoutTheFinalETokenNoCjcRequestIsEverSent) {
  // No final token, a final "D", and only five tokens all leave module CJC off.
  for (const char* params : {"00,08,Continuous,100,2", "00,08,Continuous,100,2,D", "00,08,Continuous,100"}) {
    SCOPED_TRACE(params);
    Build(params);
    rig_->Start();
    AnswerReads(rig_->bus);
    EXPECT_EQ(rig_->ScanRequests(), Concat(ControlRequests("%0101080600"), {"@01CH0", "#01", "@01RH", "@01RL"}));
    rig_->tree.Set<float>(offset_, 5.0f);
    // Even a changed "Set CJC" sends nothing.
    EXPECT_EQ(rig_->ScanRequests(), (Requests{"#01", "@01RH", "@01RL"}));
  }
}

}  // namespace
