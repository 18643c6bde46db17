// The phone-message form's fixed geometry, texts and colours.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/program_data.h"

namespace quillbox::compose {

struct Position {
  int row;
  int column;
};

// The window and its layout table: one text per row from 4 to 24, each shown from column 16.
constexpr int kWindowTop = 3, kWindowLeft = 14, kWindowBottom = 24, kWindowRight = 58;
constexpr int kFrameStyleDouble = 2;
constexpr std::int16_t kShadowCharacter = 0xB0;
constexpr std::string_view kWindowTitle = "Quillbox";
constexpr int kFirstLayoutRow = 4;
constexpr int kLastLayoutRow = 24;
constexpr std::array<std::string_view, kLastLayoutRow - kFirstLayoutRow + 1> kLayoutTable = {
    "Date:                    Time:",
    "",
    "From:",
    "  Of:",
    "",
    "Phone #:                 URGENT (Y/N)?:",
    "",
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4",
    "",
    "Telephoned    [ ]  Will Call Again    [ ]",
    "",
    "Returned Call [ ]  Came By to See You [ ]",
    "",
    "Please Call   [ ]  Wants to See You   [ ]",
    "",
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4",
    "",
    "Send message to:",
    "",
    "",
    "",
};

// The own-message key labels and the hint line.
constexpr std::array<std::string_view, 3> kOwnKeyLabels = {"F1= Read Mine", "F5=Erase Mine", "F6=Print Mine"};
constexpr Position kFirstLabel{20, 44};  // one label per row from here
constexpr int kLabelWidth = 13;
constexpr std::string_view kHintLine = "Esc to QUIT           F10 to SEND MESSAGE";
constexpr Position kHintPosition{23, 16};
constexpr Position kSendKeyLabel{23, 38};  // where "F10 to SEND MESSAGE" stands on the hint line
// The notices the form shows over the send key's label, each as wide as the label.
constexpr std::string_view kSendingNotice = "SENDING MESSAGE... ";
constexpr std::string_view kNotSentNotice = "MESSAGE NOT SENT!  ";
constexpr std::string_view kBadRecipientNotice = "BAD RECIPIENT NAME!";
constexpr std::string_view kSendKeyText = "F10 to SEND MESSAGE";
// Why a send failed, where the program knows, over "Esc to QUIT" before the send key's label.
constexpr std::size_t kReasonWidth = 22;
constexpr std::string_view kDriveFullReason = "THE DRIVE IS FULL";
constexpr std::string_view kNotReadyReason = "DRIVE NOT READY";
constexpr std::string_view kNoRightToWriteReason = "NO RIGHT TO WRITE";
constexpr std::string_view kFileInUseReason = "FILE IN USE ELSEWHERE";

constexpr Position kDatePosition{4, 22};
constexpr Position kTimePosition{4, 47};
constexpr std::size_t kTimeTextLength = 5;  // "hh:mm" of "hh:mm:ss"

// The field ring, in the order the focus goes round it; the number is what the program's data
// keeps as the current field.
enum class Field : std::int16_t {
  From = 1,
  Of,
  Phone,
  Urgent,
  Telephoned,
  ReturnedCall,
  PleaseCall,
  WillCallAgain,
  CameBy,
  WantsToSee,
  SendTo,
};
constexpr Field kFirstField = Field::From;
constexpr Field kLastField = Field::SendTo;
constexpr Field kFirstBoxField = Field::Telephoned;
using program::kBoxCount;

constexpr Position kFromPosition{6, 22};
constexpr Position kOfPosition{7, 22};
constexpr Position kPhonePosition{9, 25};
constexpr Position kUrgentPosition{9, 56};
constexpr std::array<Position, kBoxCount> kBoxPositions = {
    Position{13, 31}, Position{15, 31}, Position{17, 31}, Position{13, 55}, Position{15, 55}, Position{17, 55}};
constexpr Position kRecipientPosition{21, 33};

constexpr std::size_t kFromWidth = 34;
constexpr std::size_t kOfWidth = 34;
constexpr std::size_t kRecipientWidth = 9;

// Colours.
constexpr int kLabelColour = 12;
constexpr int kValueColour = 14;
constexpr int kMarkColour = 28;  // light red, blinking
constexpr int kRepaintForeground = 14, kRepaintBackground = 2;
constexpr std::string_view kEditCursorMark = "\xFE ";
constexpr std::string_view kUrgentMark = "\xFE";
using program::kBoxClear;
using program::kBoxTicked;

// Reset values: what each value holds before anything is confirmed.
using program::kFromResetBlanks, program::kOfResetBlanks, program::kPhoneResetBlanks;
using program::kRecipientResetBlanks, program::kUrgentResetBlanks;

}  // namespace quillbox::compose

namespace quillbox::compose {
static_assert(kLayoutTable[7].size() == 41 && kLayoutTable[15].size() == 41, "the two rules are 41 characters");
static_assert(kHintLine.size() == 41 && kHintLine.substr(22) == kSendKeyText);
static_assert(kHintPosition.column + static_cast<int>(kReasonWidth) == kSendKeyLabel.column);
}  // namespace quillbox::compose
