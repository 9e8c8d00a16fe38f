// The settings stored as plain values: one row per value, so that reading
// and writing go through the same name, field and range.
#pragma once

#include <vector>

class TBrevantForm;

// The default of a row whose `prior` is set is what its field holds when it
// is read. A value outside lo..hi gives the default, except that an IntCapped
// value above hi is taken as hi.
struct SettingRow {
  enum Kind { Int, IntCapped, Bool, Percent, Str };
  const char* section;
  const char* name;
  Kind kind;
  void* field;
  bool prior;
  int def;
  int lo, hi;  // Int, IntCapped and Percent: the range its dialog or its use allows
  const char* defText = "";
};

// The rows of the window's fields, in the order they are read and written.
std::vector<SettingRow> PlainSettings(TBrevantForm& f);
