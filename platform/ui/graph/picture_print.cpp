/*
 * Takes a picture of a widget and writes it to a BMP file, a printer or a PDF file, reporting the
 * outcome as a status code.
 */
#include "platform/ui/graph/picture_print.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace ui_graph {

// The grab includes child widgets but not siblings, so a legend beside a graph appears only in a
// picture of their panel.
QImage WidgetPicture(QWidget& widget) { return widget.grab().toImage(); }

int SaveImageBmp(const QImage& image, const std::filesystem::path& file) {
  return image.save(QString::fromStdString(file.string()), "BMP") ? kPictureOk : kPictureWriteError;
}

int SaveWidgetBmp(QWidget& widget, const std::filesystem::path& file) {
  return SaveImageBmp(WidgetPicture(widget), file);
}

bool PrinterAvailable() { return !QPrinterInfo::availablePrinters().isEmpty(); }

int PrintImage(const QImage& image, QWidget* dialog_parent, const PrintRequest& request) {
  QPrinter printer(QPrinter::HighResolution);
  // Output to PDF needs no printer, so availability is checked only without a file name.
  if (!request.pdf_file.empty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(request.pdf_file.string()));
  } else if (!PrinterAvailable()) {
    return kNoPrinter;
  }
  if (request.show_dialog) {
    QPrintDialog dialog(&printer, dialog_parent);
    if (dialog.exec() != QDialog::Accepted) return kPrintCancelled;
  }
  QPainter painter;
  if (!painter.begin(&printer)) return kPictureWriteError;
  const QRect page = painter.viewport();
  QSize size = image.size();
  size.scale(page.size(), Qt::KeepAspectRatio);
  // Centred across the page and set at its top: a 400 by 800 image on a 4000 by 6000 page becomes
  // 3000 by 6000, starting 500 in.
  const QRect target(page.x() + (page.width() - size.width()) / 2, page.y(), size.width(), size.height());
  painter.drawImage(target, image);
  return painter.end() ? kPictureOk : kPictureWriteError;
}

int PrintWidget(QWidget& widget, const PrintRequest& request) {
  return PrintImage(WidgetPicture(widget), widget.window(), request);
}

}  // namespace ui_graph
