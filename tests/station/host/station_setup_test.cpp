/*
 * Checks what a new station is given: a user name made from the login name, a drive C: and a
 * shared directory under one home, and the starter files in them. The files are compared byte for
 * byte, and a second creation on the same layout must leave an edited configuration alone. The
 * help text is checked against the program's own key and modifier functions, so a change to the
 * words on either side has to be matched on the other.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "scratch_directory.h"
#include "startup/configuration.h"
#include "station/host/station_setup.h"

namespace quillbox::station {
namespace {

// Binary mode brings CR LF and the 0x1A end mark back as stored. A missing file reads as an empty
// string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StationSetup, LoginNamesBecomeDosFileNames) {
  EXPECT_EQ(message_user_name("alice"), "ALICE");
  // The hyphen and the dot are dropped, leaving JEANLUCPICARD in capitals, which is cut to eight
  // characters.
  EXPECT_EQ(message_user_name("jean-luc.picard"), "JEANLUCP");
  EXPECT_EQ(message_user_name("../../etc"), "ETC");
  EXPECT_EQ(message_user_name("Ω"), "USER");
}

TEST(StationSetup, DefaultStationIsCreatedOnceAndNeverOverwritten) {
  const test::ScratchDirectory scratch("qx-setup");
  const auto home = scratch.path / "home";
  const StationLayout layout = default_layout(home, "BOB", std::nullopt);
  EXPECT_EQ(layout.drive_c, home / "station-bob");
  EXPECT_EQ(layout.shared, home / "shared");

  const auto created = create_station(layout);
  EXPECT_EQ(created.size(), 5u);
  EXPECT_EQ(slurp(layout.drive_c / "QX.DOC"), configuration_help_file());
  EXPECT_EQ(slurp(layout.drive_c / "QX.CFG"), "C:\\\r\nS:\\\r\n1\r\n0\r\nBOB\r\nALT\r\nQ\r\nY\r\n\x1a");
  EXPECT_EQ(slurp(layout.drive_c / "AUTOEXEC.BAT"), "QX\r\n\x1a");

  // Contents that creation would not write, so overwriting them would show.
  std::ofstream(layout.drive_c / "QX.CFG", std::ios::binary) << "mine";
  EXPECT_TRUE(create_station(layout).empty());
  EXPECT_EQ(slurp(layout.drive_c / "QX.CFG"), "mine");
}

// Whether `word` stands in `text` as a word of its own.
bool names_word(const std::string& text, const std::string& word) {
  // A hit inside a longer word does not end the search: ALT in SALT is passed over because S comes
  // before it, and the search goes on one character later.
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
    const std::size_t end = at + word.size();
    if (starts && (end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end])))) return true;
  }
  return false;
}

// QX.DOC is read with TYPE on the PC's 80-column screen and must tell the truth about the words
// the program takes.
TEST(StationSetup, QxDocIsDosTextThatNamesTheWordsTheProgramTakes) {
  const std::string doc = configuration_help_file();
  ASSERT_FALSE(doc.empty());
  EXPECT_EQ(doc.substr(doc.size() - 3), "\r\n\x1A");
  std::size_t start = 0;
  for (std::size_t end; (end = doc.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = doc.substr(start, end - start);
    EXPECT_LE(line.size(), 79u) << line;
    for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "in: " << line;
  }
  // After the last CR LF `start` is the index of the end mark; text left over without a line end
  // would leave it smaller.
  EXPECT_EQ(start, doc.size() - 1) << "every line ends with CR LF, then the end mark";
  for (const char* word : {"ALT", "CTR", "SHF", "alt", "Alt", "ctr", "Ctr", "shf", "Shf"}) {
    EXPECT_TRUE(names_word(doc, word)) << word;
    EXPECT_NE(program::shift_mask_for(program::normalise_modifier(word)), 0) << word;
  }
  EXPECT_NE(doc.find("(such as aLT) counts as no modifier"), std::string::npos);
  EXPECT_EQ(program::shift_mask_for(program::normalise_modifier("aLT")), 0);
  for (const char* key : {"F1", "F12", "f1", "f12"}) EXPECT_NE(program::hot_key_code_for("ALT", program::normalise_key(key)), 0);
  EXPECT_NE(doc.find("F1 to F12 (also f1 to f12), or one letter A to Z"), std::string::npos);
  EXPECT_NE(doc.find("quillbox config --dos-line-ends"), std::string::npos);
}

}  // namespace
}  // namespace quillbox::station
