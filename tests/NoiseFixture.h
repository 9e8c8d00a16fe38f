// The noise action's tests: "13. Noise" current with its defaults, and a
// picture made from a byte function with nothing selected.
#pragma once

#include <functional>

#include "PixelActionFixture.h"
#include "platform/view/PageView.h"

class NoiseActionTest : public FilterActionTest {
protected:
  void SetUp() override {
    FilterActionTest::SetUp();
    form->EngineSpec.CurrentAction = amNoise;
    form->PanelState.ApplyAllowed = true;
    form->SetToolDefaults(12, true);
  }

  void Picture(int w, int h, const std::function<int(int, int, int)>& byte) {
    ReusePage(w, h);
    form->CurDoc->View->SelectNone();
    FillBytes(Image(), byte);
    form->CommitImage();
  }
};
