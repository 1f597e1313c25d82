// The alarm input group on its own: start-up requests per channel, clear
// edges, shared coefficient sets, read formats, and parameter strings that
// lack tokens or carry limits that do not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime_RemoteIO/mx43150/mx43150_variants.h"
#include "Runtime_RemoteIO/mx43610/mx43610_variants.h"
#include "groups/analog_in/alarm_input_group.h"
#include "host/host_tree.h"

namespace rio {
namespace {

class AlarmInputs : public ::testing::Test {
 protected:
  // Each test's tree has model MX-43610H and the module parameters given. AlarmInputsFormat03
  // passes a string of form 03.
  explicit AlarmInputs(const char* moduleParams = "00,Continuous,0,3") : tree_(1, "MX-43610H", moduleParams) {}

  // Replaces any group from an earlier call, so one test can run several variants over the same
  // tree variables.
  void Start(const AlarmInputVariant& variant) {
    group_ = std::make_unique<AlarmInputGroup>(variant);
    group_->Bind(reinterpret_cast<VariableDb*>(tree_.Db()), tree_.ModuleNode(), 0);
    group_->CreateCommands(0);
  }
  // The request texts of one scheduling pass, without carriage returns.
  std::vector<std::string> Pass(bool offline) {
    RequestQueue queue;
    // writeAll stays 0. An offline pass sends every channel's settings, while an online pass holds
    // the read and any clear requests.
    group_->ScheduleCommands(offline ? 1 : 0, 0, queue);
    std::vector<std::string> texts;
    for (Command* command : queue) {
      // Each command is prepared before its request text and length are read, as the reply test
      // also does before filling a reply buffer.
      command->Prepare();
      std::string text(command->GetRequest(), command->GetRequestLength());
      if (!text.empty() && text.back() == '\r') text.pop_back();
      texts.push_back(text);
    }
    // Kept so a test can reach the commands of the latest pass, for example to feed the read
    // command a reply.
    last_ = queue;
    return texts;
  }

  host::HostTree tree_;
  std::unique_ptr<AlarmInputGroup> group_;
  RequestQueue last_;
};

TEST_F(AlarmInputs, ChannelSettingsAndClearEdges) {
  tree_.AddVariable("AI 2", host::kTypeFloat32, "08,M,+05.000,1,D");
  host::Var clearHigh = tree_.AddVariable("Clear High 2", host::kTypeBool);
  host::Var clearLow = tree_.AddVariable("Clear Low 2", host::kTypeBool);
  Start(kMx43610AlarmInputs);
  const std::vector<std::string> disabled = {"@01DHC", "@01DLC"};
  std::vector<std::string> expected;
  for (int channel : {0, 1}) {
    for (const auto& d : disabled) expected.push_back(d + std::to_string(channel));
  }
  // AI 2's string "08,M,+05.000,1,D" gives $017C2R08, a high request carrying +05.000 and 1, and a
  // low disable. Every other channel from 0 to 5 has no variable and gets both alarms disabled,
  // and the pass ends with the read #01.
  expected.insert(expected.end(), {"$017C2R08", "@01HI+05.000C2MO1", "@01DLC2"});
  for (int channel : {3, 4, 5}) {
    for (const auto& d : disabled) expected.push_back(d + std::to_string(channel));
  }
  expected.push_back("#01");
  EXPECT_EQ(Pass(true), expected);

  // Clear High 2 at 0, 1, 1, 0, 1: cleared in the second and fifth pass.
  const bool levels[] = {false, true, true, false, true};
  std::vector<std::size_t> sizes;
  // Online passes hold the read alone, plus @01CHC2 after it on a rising edge of Clear High 2.
  // Levels 0,1,1,0,1 give sizes 1,2,1,1,2.
  for (bool level : levels) {
    tree_.Set<bool>(clearHigh, level);
    tree_.Set<bool>(clearLow, level);  // the low alarm is disabled: never cleared
    auto pass = Pass(false);
    sizes.push_back(pass.size());
    if (pass.size() == 2) {
      EXPECT_EQ(pass[1], "@01CHC2");
    }
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2, 1, 1, 2}));
}

TEST_F(AlarmInputs, AbsentChannelsAreDisabledOnlyOnTheMixedModule) {
  for (int channel = 0; channel < 4; ++channel) {
    tree_.AddVariable("AI " + std::to_string(channel), host::kTypeFloat32, "08,D,D");
  }
  Start(kMx43610AlarmInputs);
  auto mixed = Pass(true);
  // Four channels with three requests each, then disables for the absent channels 4 and 5 (four
  // requests), then the read: 17.
  ASSERT_EQ(mixed.size(), 4U * 3 + 4 + 1);
  EXPECT_EQ(std::vector<std::string>(mixed.end() - 5, mixed.end()),
            (std::vector<std::string>{"@01DHC4", "@01DLC4", "@01DHC5", "@01DLC5", "#01"}));
  Start(kMx43150AlarmInputs);
  // The MX-43150 variant adds no disables, so its pass is 4 × 3 + 1 = 13.
  EXPECT_EQ(Pass(true).size(), 4U * 3 + 1);
}

TEST_F(AlarmInputs, ChannelsOfOneCoefficientTypeShareOneSetWithTheLastTexts) {
  tree_.AddVariable("AI 0", host::kTypeFloat32, "71,1.0,2.0,3.0,D,D");
  tree_.AddVariable("AI 1", host::kTypeFloat32, "71,+1.2345678,-0.5,9,D,D");
  tree_.AddVariable("AI 2", host::kTypeFloat32, "70,1,2");  // coefficients incomplete: not sent
  Start(kMx43150AlarmInputs);
  auto pass = Pass(true);
  // Channels 0 and 1 each send three requests. Channel 2 sends only $017C2R70, since its
  // coefficients are incomplete. Then come one coefficient set for type 71 with channel 1's texts,
  // the last of that type, and the read: 11 requests. +1.2345678 arrives cut to its first eight
  // characters.
  ASSERT_EQ(pass.size(), 3U + 3 + 1 + 3 + 1);
  EXPECT_EQ(pass[6], "$017C2R70");
  EXPECT_EQ(std::vector<std::string>(pass.begin() + 7, pass.end()),
            (std::vector<std::string>{"@01SAT71C+1.23456", "@01SBT71C-0.5", "@01SCT71C9", "#01"}));
}

TEST_F(AlarmInputs, MissingTokensAndOverlongLimitsSendNoAlarm) {
  const std::string limit22(22, '1');
  tree_.AddVariable("AI 0", host::kTypeFloat32, "");                          // nothing at all
  tree_.AddVariable("AI 1", host::kTypeFloat32, "08");                        // no alarm tokens
  tree_.AddVariable("AI 2", host::kTypeFloat32, "08,M,+05.000");              // high output missing
  tree_.AddVariable("AI 3", host::kTypeFloat32, "08,M," + limit22 + "1,1,D"); // limit of 23 characters
  tree_.AddVariable("AI 4", host::kTypeFloat32, "08,D,L," + limit22 + ",0");  // limit of 22 characters
  host::Var clear = tree_.AddVariable("Clear High 3", host::kTypeBool);
  Start(kMx43610AlarmInputs);
  // AI 0, with an empty string, sends nothing at all. AI 1 and AI 2 send only their $017C request.
  // AI 3 loses its 23-character high limit but keeps its low disable, and AI 4's 22-character low
  // limit fits. Channel 5 has no variable and is disabled.
  EXPECT_EQ(Pass(true), (std::vector<std::string>{"$017C1R08", "$017C2R08", "$017C3R08", "@01DLC3", "$017C4R08",
                                                  "@01DHC4", "@01LO" + limit22 + "C4LO0", "@01DHC5", "@01DLC5",
                                                  "#01"}));
  tree_.Set<bool>(clear, true);
  EXPECT_EQ(Pass(false).size(), 1U) << "an alarm that was never set has no clear request";
}

class AlarmInputsFormat03 : public AlarmInputs {
 protected:
  AlarmInputsFormat03() : AlarmInputs("03,Continuous,0,3") {}
};

TEST_F(AlarmInputsFormat03, FieldWidthDependsOnTheVariant) {
  host::Var ai0 = tree_.AddVariable("AI 0", host::kTypeFloat32, "08,D,D");
  host::Var ai5 = tree_.AddVariable("AI 5", host::kTypeFloat32, "08,D,D");
  struct Case {
    const AlarmInputVariant* variant;
    std::string reply;
    float ai5;
  };
  // Each reply is '>' then one field per channel. MX-43610 sends six seven-character fields and
  // MX-43150 eight nine-character fields; in both, AI 5 is the sixth field, and the zeros fill the
  // channels between and after.
  const Case cases[] = {
      {&kMx43610AlarmInputs, ">+01.500" + std::string(28, '0') + "-02.250\r", -2.25f},
      {&kMx43150AlarmInputs, ">+0001.500" + std::string(36, '0') + "-0002.250" + std::string(18, '0') + "\r", -2.25f},
  };
  for (const Case& c : cases) {
    Start(*c.variant);
    Pass(false);
    // The online pass queues only the read, so it is the first command.
    Command* read = last_.front();
    read->Prepare();
    std::copy(c.reply.begin(), c.reply.end(), read->GetReplyBuffer());
    EXPECT_EQ(read->ParseReply(), ReplyOk) << c.reply;
    EXPECT_FLOAT_EQ(tree_.Get<float>(ai0), 1.5f);
    EXPECT_FLOAT_EQ(tree_.Get<float>(ai5), c.ai5);
  }
}

}  // namespace
}  // namespace rio
