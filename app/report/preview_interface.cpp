/*
 * Holds the one registered preview interface in a file-scope pointer; registering again replaces
 * it.
 */
#include "app/report/preview_interface.h"

namespace tarnvik::report {
namespace {

TQRPreviewInterface* registered = nullptr;

}  // namespace

void registerPreviewInterface(TQRPreviewInterface* previewInterface) {
  registered = previewInterface;
}

TQRPreviewInterface* previewInterface() { return registered; }

}  // namespace tarnvik::report
