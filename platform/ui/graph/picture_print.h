// Pictures of panels and controls (".bmp" files) and printing through Qt's
// print support, to a printer or to a PDF file.
#pragma once

#include <QImage>
#include <QWidget>
#include <filesystem>

namespace ui_graph {

enum PictureStatus : int {
  kPictureOk = 0,
  kPrintCancelled = 1,     // the user closed the print dialog
  kPictureWriteError = -1, // the file could not be written
  kNoPrinter = -2,         // no printer is installed and no PDF file was named
};

// What the widget shows now, at its own size.
QImage WidgetPicture(QWidget& widget);
int SaveImageBmp(const QImage& image, const std::filesystem::path& file);
int SaveWidgetBmp(QWidget& widget, const std::filesystem::path& file);

struct PrintRequest {
  bool show_dialog = false;          // ask with the print dialog first
  std::filesystem::path pdf_file;    // non-empty: print into this PDF file
};
bool PrinterAvailable();
// Prints the widget on one page, scaled to fit the page and centred.
int PrintWidget(QWidget& widget, const PrintRequest& request);
int PrintImage(const QImage& image, QWidget* dialog_parent, const PrintRequest& request);

}  // namespace ui_graph
