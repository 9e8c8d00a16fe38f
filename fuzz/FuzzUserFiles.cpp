// The user parameter files, each loaded into the main window's blocks as
// the tools load them and applied: the kernels of the 3x3 filter and of the
// 7x7 convolution run over the open picture. A refused file leaves the
// blocks as they were; a loaded one, written back by us and reloaded twice,
// is the same block after both reloads.
#include "FuzzShell.h"
#include "shell/Userfiles.h"

namespace {

// The block(s) of a kind as the save writes them.
QByteArray BlockBytes(fuzz::Shell& shell, const UserFileKindInfo& kind) {
  const QString ext = kind.extension;
  fuzz::Require(SaveUserFile(shell.Path("blocks"), "saved", "", ext, shell.Form().Blocks()) == UserSaveResult::Saved,
                "a user file is saved");
  return fuzz::Shell::ReadFile(shell.Path("blocks/saved" + ext)).mid(kDescriptionBytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Shell::Get();
  return 0;
}

// Input: the kind (its row), then the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::Shell& shell = fuzz::Shell::Get();
  TBrevantForm& form = shell.Form();
  const UserFileKindInfo& kind = kUserFileKinds[data[0] % kUserFileKinds.size()];
  const QString ext = kind.extension;
  const QString path = shell.Path(QString("input") + ext);
  shell.WriteFile(path, data + 1, size - 1);

  const QByteArray before = BlockBytes(shell, kind);
  UserLoadStatus status;
  LoadUserFile(path, ext, true, form.Blocks(), &status);
  fuzz::Require(status != UserLoadStatus::Missing, "the file is there");
  const QByteArray loaded = BlockBytes(shell, kind);
  if (status == UserLoadStatus::Refused) {
    fuzz::Require(loaded == before, "a refused file leaves the blocks as they were");
    return 0;
  }
  switch (kind.kind) {
    case ufFilter3x3:
      form.LoadFilter3x3Preset(-1);
      form.ImgFlt3Click();
      break;
    case ufConvolution7x7:
      form.LoadConvolution7x7Preset(-1);
      form.ImgFlt7Click();
      break;
    default: break;
  }
  // The first reload may bring fields the input left out of range into
  // range; what that reload gives is then settled.
  LoadUserFile(shell.Path("blocks/saved" + ext), ext, true, form.Blocks(), &status);
  fuzz::Require(status == UserLoadStatus::Loaded, "a file we wrote loads");
  const QByteArray settled = BlockBytes(shell, kind);
  LoadUserFile(shell.Path("blocks/saved" + ext), ext, true, form.Blocks(), &status);
  fuzz::Require(status == UserLoadStatus::Loaded, "a file we wrote loads again");
  fuzz::Require(BlockBytes(shell, kind) == settled, "a second reload changes nothing");
  return 0;
}
