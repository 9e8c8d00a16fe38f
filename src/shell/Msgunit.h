// The numbered messages: one table of text, kind and buttons, and the sink
// that shows them (a message box, or a scripted answerer in tests).
#pragma once

#include <cstdint>
#include <functional>

#include <QString>

enum MessageCode : int {
  msgNoDirectory = 0, msgConfirmExit, msgConfirmRevert, msgPrinterFault, msgConfirmClose,
  msgConfirmDefaults, msgWrongFormat, msgScanError, msgNothingToSave, msgSaveChanges,
  msgIplVersion, msgWarpFailed, msgPasteAsNew, msgNoCloneSource, msgResultSize,
  msgPrintTerminated, msgNoPrinter, msgPlugInError, msgNoImage, msgConfirmCloseSequence,
  msgNoSequence, msgEqualDelay, msgCellsToForeground, msgCellsToBrush, msgRenderObjects,
  msgDeleteSelectedObjects, msgDeleteAllObjects, msgCount
};

enum class MessageKind { Error, Warning, Information, Confirmation };
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

struct MessageEntry {
  const char* name;
  MessageKind kind;
  MessageButtons buttons;
  const char* text;  // message 14 is a pattern, see MessageText
};

// The table, indexed by MessageCode.
const MessageEntry& MessageInfo(MessageCode code);
bool IsMessageCode(int code);
// The text shown for code; width and height fill message 14.
QString MessageText(MessageCode code, int width = 0, int height = 0);
// What a failed write says beside the numbered messages: what + " error: "
// + the file + " was not written (" + the reason + ")." ("Save", "Print").
QString NotWrittenText(const QString& what, const QString& file, const QString& reason);

// What any command says when the memory for a picture of width x height
// could not be had; shown as an error (TBrevantForm::ShowNotEnoughMemory).
QString NotEnoughMemoryText(int64_t width, int64_t height);
// What an open says when a picture's renderer was ended at its time limit
// of `seconds`.
QString RenderTooSlowText(double seconds);
// What an open says when a picture's renderer was ended at its memory limit.
QString RenderNoMemoryText();
// OK and Yes are true, No and Cancel false.
constexpr bool AnswerIsYes(MessageAnswer a) { return a == MessageAnswer::Ok || a == MessageAnswer::Yes; }

// Who answers messages: a real message box unless a test installs its own.
struct MessageRequest {
  MessageCode code;
  QString text;
  MessageKind kind;
  MessageButtons buttons;
};
using MessageSink = std::function<MessageAnswer(const MessageRequest&)>;
