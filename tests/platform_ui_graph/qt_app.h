// One QApplication for the whole test program (the offscreen platform is
// chosen by the test environment).
#pragma once

#include <QApplication>

// fontconfig keeps a cache for the life of the process that the leak checker
// would report when Qt first loads fonts; it is not ours to free. The checker
// asks the program for this list; "used" makes every test file emit it.
extern "C" [[gnu::used]] inline const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

inline QApplication& EnsureQtApp() {
  static int argc = 1;
  static char name[] = "test_platform_ui_graph";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's input devices must outlive every widget, and
  // static destruction order at exit does not guarantee that.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}
