// The seam through which the report engine opens a preview window: the
// program registers one preview interface at start-up, and every preview
// run asks it for a window. The engine itself has no window code.
#pragma once

class QWidget;

namespace tarnvik::report {

class TQRPrinter;

class TQRPreviewInterface {
 public:
  virtual ~TQRPreviewInterface() = default;
  // Opens a preview window for `printer` non-modally and answers it. The
  // window tells the printer (previewClosed) when it closes.
  virtual QWidget* Show(TQRPrinter* printer) = 0;
  // Opens it modally; answers when it has closed.
  virtual void ShowModal(TQRPrinter* printer) = 0;
};

// The registered interface (not owned); null when none is registered.
void registerPreviewInterface(TQRPreviewInterface* previewInterface);
TQRPreviewInterface* previewInterface();

}  // namespace tarnvik::report
