/*
 * Starts, finds and shuts down the export sinks, which their own classes hold as single instances.
 * Callers borrow the pointers from FindVideoExportSink and must not delete them.
 */
#include "formats/foreign/VideoExportSinks.h"

#include "formats/foreign/AVIEXPFILT.h"
#include "formats/foreign/LongGopMpegExportDataSource.h"
#include "formats/foreign/MxfWrappedMpegExportSink.h"
#include "formats/foreign/QTExportDataSource.h"
#include "formats/foreign/SequentialBitmapExporter.h"
#include "formats/foreign/VmuExporter.h"

void StartVideoExportSinks() {
  AVIEXPFILT::Instance();
  D10ExportDataSource::Instance();
  LongGopMpegExportDataSource::Instance();
  SequentialBitmapExporter::Instance();
  VmuExporter::Instance();
}

void StopVideoExportSinks() {
  AVIEXPFILT& avi = AVIEXPFILT::Instance();
  // A running AVI export is aborted before the sink is closed.
  if (avi.IsBusy()) avi.Abort();
  avi.close();
  D10ExportDataSource::Instance().close();
  LongGopMpegExportDataSource::Instance().close();
  // Deletes the QuickTime sink, so a pointer found under "mov" is invalid afterwards.
  QTExportDataSource::DeleteInstance();
}

VAVExportDataSink* FindVideoExportSink(std::string_view name) {
  if (name == "avi") return &AVIEXPFILT::Instance();
  // Passing false asks for the existing instance only, so the answer may be null.
  if (name == "mov") return QTExportDataSource::GetInstance(false);
  if (name == "mxf-d10") return &D10ExportDataSource::Instance();
  if (name == "mxf-longgop") return &LongGopMpegExportDataSource::Instance();
  if (name == "bmp") return &SequentialBitmapExporter::Instance();
  if (name == "vmu" || name == "dv") return &VmuExporter::Instance();
  return nullptr;
}
