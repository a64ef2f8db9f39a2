/*
 * Drives showMessageBox in headless mode. Confirm and ConfirmWithCancel boxes take their answers
 * in order from the comma list in TSUMUGI_ANSWERS, and other boxes return IDOK at once. When the
 * list is unset or used up, a Confirm box answers No and a ConfirmWithCancel box answers Cancel,
 * as the first three cases show.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace tsumugi::platform {
namespace {

struct AnswerCase {
  const char* env;  // null: unset
  std::vector<BoxKind> questions;
  // One expected return per question, in the same order; the test indexes both by position.
  std::vector<int> expected;
};

// Lets the test framework name each case by its answer text.
void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << (c.env ? c.env : "(unset)");
}

class HeadlessBoxTest : public ::testing::TestWithParam<AnswerCase> {
 protected:
  void SetUp() override { setHeadlessBoxes(true); }
  // Clears the variable and the loaded list so the next test starts with neither.
  void TearDown() override {
    unsetenv("TSUMUGI_ANSWERS");
    resetScriptedAnswers();
    setHeadlessBoxes(false);
  }
};

TEST_P(HeadlessBoxTest, AnswersComeFromTheListInOrder) {
  const AnswerCase& c = GetParam();
  if (c.env != nullptr) {
    setenv("TSUMUGI_ANSWERS", c.env, 1);
  } else {
    unsetenv("TSUMUGI_ANSWERS");
  }
  // Called after the variable changes, so that the list for this case is the one used.
  resetScriptedAnswers();
  for (size_t i = 0; i < c.questions.size(); ++i) {
    BoxRequest r;
    r.kind = c.questions[i];
    r.caption = "Confirm";
    r.text = "question " + std::to_string(i);
    EXPECT_EQ(showMessageBox(r), c.expected[i]) << "question " << i;
  }
}

using K = BoxKind;
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessBoxTest,
    ::testing::Values(
        AnswerCase{nullptr, {K::Confirm, K::ConfirmWithCancel}, {IDNO, IDCANCEL}},
        AnswerCase{"yes,no", {K::Confirm, K::Confirm, K::Confirm}, {IDYES, IDNO, IDNO}},
        AnswerCase{"cancel,yes",
                   {K::ConfirmWithCancel, K::ConfirmWithCancel, K::ConfirmWithCancel},
                   {IDCANCEL, IDYES, IDCANCEL}},
        // A box without Cancel takes "cancel" as No; spaces and case do not matter.
        AnswerCase{" YES , cancel", {K::Confirm, K::Confirm}, {IDYES, IDNO}},
        // Error and information boxes never use up an answer.
        AnswerCase{"yes", {K::Error, K::Information, K::Confirm}, {IDOK, IDOK, IDYES}}));

TEST(HeadlessBox, PrintsToStderrWithoutBlocking) {
  setHeadlessBoxes(true);
  ::testing::internal::CaptureStderr();
  BoxRequest r{BoxKind::Error, "Error", "something failed", "", ""};
  EXPECT_EQ(showMessageBox(r), IDOK);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[Error] something failed\n");
  setHeadlessBoxes(false);
}

}  // namespace
}  // namespace tsumugi::platform
