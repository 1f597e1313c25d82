/*
 * Builds the cold-junction requests. The read decodes one field into the "CJC" variable located at
 * Build; the enable and offset requests keep the database and node and read their variable in
 * FillRequest, so each request carries the value current when it is sent.
 */
#include "groups/analog_in/cjc_commands.h"

#include <cstdio>

#include "framework/fixed_fields.h"
#include "framework/value_access.h"
#include "groups/analog_in/host_setting.h"

namespace rio {

CjcReadCommand::CjcReadCommand(bool checksum) : Command(checksum, 4, 61) {}

void CjcReadCommand::Build(std::uint16_t address, VariableDb* db, IoNode cjcNode) {
  SetText("$AA3", address);
  cjc_ = VariableRef(db, cjcNode);
}

std::uint32_t CjcReadCommand::Decode() {
  // The reply needs its first character plus seven field characters.
  if (PayloadLength() < 1 + kFieldWidth) return ReplyInvalid;
  if (cjc_.IsBound()) cjc_.SetFromFloat(DecimalFieldValue(Reply() + 1, kFieldWidth));
  return ReplyOk;
}

CjcEnableCommand::CjcEnableCommand(bool checksum) : Command(checksum, 5, 3) {}

void CjcEnableCommand::Build(std::uint16_t address, VariableDb* db, IoNode enableNode) {
  SetText("~AAC0", address);
  db_ = db;
  enableNode_ = enableNode;
}

// Character 4, after "~AAC", becomes the enable flag.
void CjcEnableCommand::FillRequest() { WriteAt(4, GetBool(db_, enableNode_) != 0 ? "1" : "0", 1); }

void EncodeCjcOffset(float value, CjcOffsetForm form, char (&text)[6]) {
  const bool channel = form == CjcOffsetForm::Channel;
  const std::int32_t limit = channel ? 127 : 65535;
  // The limits passed are plus or minus 127 for a channel, 65535 for the module; a scaled -127
  // gives "-007F", and zero gives "-0000".
  const std::int32_t scaled = ScaleSetting(value, channel ? 10.0f : 100.0f, -limit, limit);
  // At most 65535 after clamping; the mask tells the formatter so too.
  const unsigned magnitude = static_cast<unsigned>(scaled < 0 ? -scaled : scaled) & 0xFFFFU;
  // The sign, four digits and the terminator fill all six characters of text.
  std::snprintf(text, sizeof text, "%c%04X", scaled > 0 ? '+' : '-', magnitude);
}

CjcOffsetCommand::CjcOffsetCommand(bool checksum, CjcOffsetForm form)
    : Command(checksum, form == CjcOffsetForm::Channel ? 11 : 9, 3), form_(form) {}

void CjcOffsetCommand::Build(std::uint16_t address, std::uint32_t channel, VariableDb* db, IoNode offsetNode) {
  char text[16];
  if (form_ == CjcOffsetForm::Channel) {
    // Masking keeps the channel to one hex digit, so the text is always 11 characters, matching
    // the request size; "-0000" is overwritten in FillRequest.
    std::snprintf(text, sizeof text, "$AA9-0000C%X", channel & 0xFU);
  } else {
    std::snprintf(text, sizeof text, "$AA9-0000");
  }
  SetText(text, address);
  db_ = db;
  offsetNode_ = offsetNode;
}

void CjcOffsetCommand::FillRequest() {
  char digits[6];
  EncodeCjcOffset(GetFloat(db_, offsetNode_), form_, digits);
  // The five characters replace "-0000" at position 4, just after "$AA9".
  WriteAt(4, digits, 5);
}

}  // namespace rio
