/*
 * Checks that the backlog, the message window and the window geometry survive being written to
 * snapshot text and read back. Each test resets the game settings, backlog and message window
 * before and after it runs, so values cannot leak between tests. write() and restore() handle the
 * same two sections in the same order: backlog and message first, then window geometry. The first
 * test then compares the restored fields, and the text written a second time, against the
 * originals. The second test feeds short and damaged lines and counts the problems the restore
 * reports.
 */
#include "text/message_snapshot.h"

#include <gtest/gtest.h>

#include "settings/game_settings.h"
#include "text/backlog.h"
#include "text/message_window.h"

namespace tsumugi::text {
namespace {

// Fixture whose helpers wrap one snapshot write or restore, so a test can work from the snapshot
// text alone.
class MessageSnapshot : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Resets the settings, the backlog and the message window, so a restored value can only have
  // come from the snapshot text.
  static void reset() {
    settings::resetGameSettings();
    resetBacklog();
    resetMessageWindow();
  }
  // Both sections go into one writer, and finish() returns the whole snapshot as text.
  static std::string write() {
    core::SnapshotWriter out;
    writeBacklogAndMessage(out);
    writeWindowGeometry(out);
    return out.finish();
  }
  // Problems found while restoring are collected in the returned context rather than ending the
  // restore, so a test can count them.
  static core::RestoreContext restore(const std::string& text) {
    core::RestoreContext context;
    auto parsed = core::Snapshot::parse(text);
    EXPECT_TRUE(static_cast<bool>(parsed));
    restoreBacklogAndMessage(*parsed, context);
    restoreWindowGeometry(*parsed, context);
    return context;
  }
};

TEST_F(MessageSnapshot, BacklogAndWindowRoundTrip) {
  Backlog& log = backlog();
  log.current().text = "first, page\fsecond line";
  log.current().tag = "Alice,smiling";
  log.current().scriptKey = 0xAD1680EBAEB5758Full;
  log.current().scriptLine = 41;
  log.current().viewX = -3;
  log.current().viewW = 1280;
  BacklogImage image;
  image.fileName = "bg/room, night.png";
  image.x = -20;
  image.rotZ = -90;
  image.clipX = -1;
  image.colour = 0xFF8000;
  image.adjust[4] = 0x80000001u;
  image.rotY = 15;
  log.current().images = {image, image};
  // Closing the page moves the backlog to entry 1, which becomes the current entry that "now" is
  // written into.
  log.closePage(false);
  log.current().text = "now";
  MessageWindow& w = messageWindow();
  // The speed is set apart from the setting so the test can show that the Massage line starts with
  // the window's own speed, 35.
  w.speed = 35;  // the TextSpeed setting stays 20
  w.x = 40;
  w.layout.geometry().charsPerLine = 30;
  w.layout.rules().blankValue = 4;
  backlogGeometry().spacing = 3;

  const std::string text = write();
  EXPECT_NE(text.find("tagBuffer0=\"Alice,smiling\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("msgBuffer0=\"first, page\fsecond line\"\n"), std::string::npos);
  EXPECT_NE(text.find("msgImage0=\"bg/room, night.png||0|-20|0|0|FF|0|0|FF8000|"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("msgHash=AQ5K0TENBATCF,0,"), std::string::npos);
  EXPECT_NE(text.find("msgScreenX=-3,0,"), std::string::npos);
  EXPECT_NE(text.find("msgScreenW=500,0,"), std::string::npos);
  EXPECT_NE(text.find("Massage=35,65536,0,4,0,0,1,2,0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Window=40,16,0,26,26,0,2,30,16,26,26,3,2,23,16\n"), std::string::npos)
      << text;

  // Clearing everything between the write and the restore makes every check below depend on the
  // text alone.
  reset();
  core::RestoreContext context = restore(text);
  // front() is only evaluated when the expectation fails, which is when the list is not empty.
  EXPECT_TRUE(context.problems.empty()) << context.problems.front();
  EXPECT_EQ(log.index(), 1);
  EXPECT_EQ(log.count(), 2);
  const BacklogEntry& e = log.entry(0);
  EXPECT_EQ(e.text, "first, page\fsecond line");
  EXPECT_EQ(e.tag, "Alice,smiling");
  EXPECT_EQ(e.scriptKey, 0xAD1680EBAEB5758Full);
  EXPECT_EQ(e.scriptLine, 41);
  EXPECT_EQ(e.viewX, -3);
  EXPECT_EQ(e.viewW, 1280);
  ASSERT_EQ(e.images.size(), 2u);
  EXPECT_EQ(e.images[1].fileName, "bg/room, night.png");
  EXPECT_EQ(e.images[1].x, -20);
  EXPECT_EQ(e.images[1].rotZ, -90);
  EXPECT_EQ(e.images[1].clipX, -1);
  EXPECT_EQ(e.images[1].colour, 0xFF8000u);
  EXPECT_EQ(e.images[1].adjust[4], 0x80000001u);
  EXPECT_EQ(e.images[1].rotY, 15);
  EXPECT_EQ(log.entry(1).text, "now");
  // The restore sets the saved flag of the current entry to 1.
  EXPECT_EQ(log.entry(1).saveFlag, 1);
  EXPECT_EQ(w.speed, 35);
  EXPECT_EQ(w.autoWait, 500);
  EXPECT_EQ(w.x, 40);
  EXPECT_EQ(w.layout.geometry().charsPerLine, 30);
  EXPECT_EQ(w.layout.rules().blankValue, 4);
  EXPECT_EQ(backlogGeometry().spacing, 3);
  // Written again, the same text (a restore marks the current entry as saved).
  log.entry(1).saveFlag = 0;
  EXPECT_EQ(write(), text);
}

TEST_F(MessageSnapshot, OlderAndDamagedLinesKeepWhatTheyCannotGive) {
  // A record with 27 fields keeps the last four at 0; a damaged record ends the entry's list.
  std::string fields27 = "a.png|m.png|4|1|2|3|FF|0|0|0|0|0|64|64|0|0|0|0|0|0|0|0|0|0|0|0|0";
  // The record is followed by a second, unreadable record in the same line, and the counts list
  // has an unreadable second item.
  core::RestoreContext context =
      restore("msgImage3=" + fields27 + ",bad|record,\nmsgCounts=2,zz,\nMassage=65536\n");
  const BacklogEntry& e = backlog().entry(3);
  ASSERT_EQ(e.images.size(), 1u);
  EXPECT_EQ(e.images[0].fileName, "a.png");
  EXPECT_EQ(e.images[0].kindAndBlend, 4);
  // The record holds no field written as 100, so this scale comes from how the restore reads the
  // shorter record.
  EXPECT_EQ(e.images[0].scaleX, 100);
  EXPECT_EQ(e.images[0].rotY, 0);
  EXPECT_EQ(backlog().entry(0).lineCount, 2);
  // The record and the list item; a short Massage line (an older writer) is no problem.
  EXPECT_EQ(context.problems.size(), 2u);
}

}  // namespace
}  // namespace tsumugi::text
