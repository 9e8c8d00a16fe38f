// The numbered messages: exact text, kind, buttons, and what each answer returns.
#include "ShellFixture.h"

namespace {

// One row of the expected-message table; the test looks up each code and compares what the shown
// box carries against these three fields.
struct MessageCase {
  MessageCode code;
  MessageKind kind;
  MessageButtons buttons;
  const char* text;
};

using K = MessageKind;
using B = MessageButtons;

// The rows need not follow code order, because each one names its own code, but there must be
// exactly one row per code. The size check at the start of the first test enforces the count.
const MessageCase kCases[] = {
    {msgNoDirectory, K::Error, B::Ok, "Nonexisting directory specified under Preferences->Directories!"},
    {msgConfirmExit, K::Warning, B::OkCancel, "Press OK to exit Calvorine 24. All changes since your last save will be lost!"},
    {msgConfirmRevert, K::Warning, B::OkCancel, "Press OK to lose all changes since your last save!"},
    {msgPrinterFault, K::Error, B::Ok, "Printer not installed, off-line or corrupted!"},
    {msgConfirmClose, K::Warning, B::OkCancel, "Press OK to close current image. All changes since your last save will be lost!"},
    {msgConfirmDefaults, K::Warning, B::OkCancel, "Press OK to set all parameters to default!"},
    {msgWrongFormat, K::Error, B::Ok, "Image error: Wrong image format!"},
    {msgScanError, K::Error, B::Ok, "Scan error: image not acquired!"},
    {msgNothingToSave, K::Error, B::Ok, "Save error: Nothing loaded, nothing to save!"},
    {msgSaveChanges, K::Confirmation, B::YesNo, "Save all changes made on current image?"},
    {msgIplVersion, K::Error, B::Ok, "This action requires new IPL library version!"},
    {msgWarpFailed, K::Error, B::Ok, "Qudrangle concave, or degradation to line/point occured.\nWarping not performed!"},
    {msgPasteAsNew, K::Confirmation, B::YesNo, "Do you want to paste clipboard/buffer content as new image?"},
    {msgNoCloneSource, K::Error, B::Ok, "You must specify a clone source by ctrl+shift+left_click on some image!"},
    {msgResultSize, K::Warning, B::YesNo, "Resulting image size is: 1200 X 800! Press OK if you want to proceed!"},
    {msgPrintTerminated, K::Information, B::Ok, "Current printing job terminated by user or because of some printer error!"},
    {msgNoPrinter, K::Error, B::Ok, "Printer error!\nThere is no printer installed on your system, image printing suspended!"},
    {msgPlugInError, K::Error, B::Ok, "Plug-in error, operation canceled!"},
    {msgNoImage, K::Error, B::Ok, "No image loaded/created, action disabled!"},
    {msgConfirmCloseSequence, K::Warning, B::OkCancel,
     "Press OK to close current video/animation sequence.\nAll changes since your last save will be lost!"},
    {msgNoSequence, K::Error, B::Ok, "There is no V/A sequence loaded/created, action disabled!"},
    {msgEqualDelay, K::Confirmation, B::YesNo, "Set equal delay vaule for all frames?"},
    {msgCellsToForeground, K::Confirmation, B::YesNo, "Reset all cells to foreground color?"},
    {msgCellsToBrush, K::Confirmation, B::YesNo, "Reset all cells to current brush?"},
    {msgRenderObjects, K::Confirmation, B::YesNo,
     "Render/rasterize vectorial objects over current image?\nNote: all objects will be deleted after rendering!"},
    {msgDeleteSelectedObjects, K::Confirmation, B::YesNo, "Delete selected vectorial objects?"},
    {msgDeleteAllObjects, K::Confirmation, B::YesNo, "Delete all vectorial objects?"},
};

}  // namespace

// Passes 1200 and 800 with every code. Only msgResultSize uses them, which is why its expected
// text reads "1200 X 800"; every other message must ignore the extra numbers.
TEST_F(ShellTest, EveryMessageHasItsTextKindAndButtons) {
  // Fails at once if a code is added or removed without a matching row here. The loop below would
  // otherwise check only the rows present.
  ASSERT_EQ(std::size(kCases), size_t(msgCount));
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "message " << int(c.code));
    // Cleared before each call so that exactly one box is recorded per code. A call that showed
    // two boxes, or none, fails the size check below.
    shown.clear();
    form->ShowMessageBox(c.code, 1200, 800);
    ASSERT_EQ(shown.size(), 1u);
    // The expected texts are plain ASCII literals, so a Latin-1 conversion yields the same QString
    // that the form builds.
    EXPECT_EQ(shown[0].text, QString::fromLatin1(c.text));
    EXPECT_EQ(shown[0].kind, c.kind);
    EXPECT_EQ(shown[0].buttons, c.buttons);
  }
}

TEST_F(ShellTest, OkAndYesAreTrueNoAndCancelFalse) {
  const std::pair<MessageAnswer, bool> table[] = {
      {MessageAnswer::Ok, true}, {MessageAnswer::Yes, true}, {MessageAnswer::No, false}, {MessageAnswer::Cancel, false}};
  // Queues a single answer for the next box. msgSaveChanges is a Yes/No box, and Ok and Cancel are
  // fed to it too: the result depends only on which answer comes back, not on the buttons offered.
  for (auto [answer, expected] : table) {
    answers = {answer};
    EXPECT_EQ(form->ShowMessageBox(msgSaveChanges), expected) << int(answer);
  }
  // With Cancel queued, the Ok/Cancel exit confirmation returns false. The Ok-only error that
  // follows still returns true.
  answers = {MessageAnswer::Cancel};
  EXPECT_FALSE(form->ShowMessageBox(msgConfirmExit));
  EXPECT_TRUE(form->ShowMessageBox(msgWrongFormat));  // OK: the caller goes on regardless
}

TEST_F(ShellTest, CodesOutsideTheTablesDoNothing) {
  shown.clear();
  // The table above has 27 rows, which is also msgCount. Both 27 and -1 therefore lie outside it,
  // and they must return false without recording any box.
  EXPECT_FALSE(form->ShowMessageBox(MessageCode(27)));
  EXPECT_FALSE(form->ShowMessageBox(MessageCode(-1)));
  EXPECT_TRUE(shown.empty());
  // Dialog codes have their own range. Both 11 and 27 are expected to fall outside it and return
  // false.
  EXPECT_FALSE(form->ShowDialog(DialogCode(11)));
  EXPECT_FALSE(form->ShowDialog(DialogCode(27)));
}
